/*
 * Tests QueryBuilderDll, which looks for a querybuilder.so along a search path, loads it on first
 * use and forwards calls to its entry points. Each subfolder of qbfixtures under VX_BIN_DIR holds
 * a module with its own behaviour, such as a refused start, reported errors or absent entry
 * points. The tests open the same file again without loading it, and so read the counters of the
 * very object the loader holds or learn that it is gone. The loader must therefore be alive when
 * counters are read, and destroyed before a test expects the module to be unloaded.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "dbcommon/querybuilderdll.h"
#include "dbcommon/searchpath.h"
#include "tamlib/strconv.h"
#include "vxdb_shared/dbapi.h"

using TamLib500::SIArray;
using TamLib500::SWCharString;

namespace {

// Stand-ins: the loader only passes these records through.
struct FakeRecord {
    uint32_t size = 8;
} g_definition, g_tree, g_value;
const auto* DEFINITION = reinterpret_cast<const DbQueryDefinition*>(&g_definition);
const auto* TREE = reinterpret_cast<const DbSelectionNode*>(&g_tree);
const auto* VALUE = reinterpret_cast<const DbValue*>(&g_value);

SWCharString BinDir()
{
    const char* dir = std::getenv("VX_BIN_DIR");
    return SWCharString::fromMBCS(dir ? dir : "");
}

struct Stats {
    int initCalls = 0, terminateCalls = 0, live = 0;
    std::u16string lastLocale;
    uint32_t lastFlag = 0;
};

// Reads the counters of the fixture loaded from `folder` (the loader's copy
// when it holds one: the loader shares the same loaded object).
Stats FixtureStats(const std::string& folder)
{
    // A module that is not loaded answers with these defaults. A live count of 0 therefore proves
    // something only while a loader still holds the module.
    Stats stats;
    const std::string path = BinDir().toUtf8() + "/qbfixtures/" + folder + "/querybuilder.so";
    // RTLD_NOLOAD answers a handle only when the object is already in memory. That handle still
    // adds a reference, so without the dlclose below the module would stay loaded after its loader
    // is gone.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!module) return stats;
    using StatsFn = uint32_t (*)(int*, int*, int*, const WCHAR**);
    auto fn = reinterpret_cast<StatsFn>(dlsym(module, "QbFixtureStats"));
    const WCHAR* locale = nullptr;
    stats.lastFlag = fn(&stats.initCalls, &stats.terminateCalls, &stats.live, &locale);
    // Copied into the string before dlclose, because the pointer comes from the module.
    stats.lastLocale = locale;
    dlclose(module);
    return stats;
}

bool IsLoaded(const std::string& folder)
{
    const std::string path = BinDir().toUtf8() + "/qbfixtures/" + folder + "/querybuilder.so";
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    // Gives back the reference just taken; otherwise the check itself would keep the module
    // loaded.
    if (module) dlclose(module);
    return module != nullptr;
}

// Lists the codes from the head of the chain on, so that order and length can be compared in one
// step.
std::vector<uint32_t> Codes(const DbErrorInfo* chain)
{
    std::vector<uint32_t> codes;
    for (; chain; chain = chain->next) codes.push_back(chain->code);
    return codes;
}

// Starts the library before each test and ends it after. Tests pass errors_ to the loader, and
// whatever chain is left there is freed before DbTerminate.
class QueryBuilderLoader : public ::testing::Test {
protected:
    // Started, so that the loader's messages have their texts.
    void SetUp() override { ASSERT_EQ(DbInitialize(nullptr, nullptr, nullptr), 0u); }
    void TearDown() override
    {
        DbFreeErrorInfo(errors_);
        DbTerminate();
    }
    // Only builds the loader. Relative directories are later read against BinDir(), and no module
    // is touched until the first call that needs one.
    static std::unique_ptr<QueryBuilderDll> Loader(const std::u16string& searchPath, const std::u16string& locale = u"de-DE")
    {
        return std::make_unique<QueryBuilderDll>(locale, searchPath, SWCharString(), BinDir());
    }
    DbErrorInfo* errors_ = nullptr;
};

}  // namespace

TEST_F(QueryBuilderLoader, LoadsFromARelativeDirectoryOfTheDriversFolder)
{
    {
        auto loader = Loader(u"qbfixtures/full");
        EXPECT_FALSE(IsLoaded("full"));  // nothing happens before the first use
        EXPECT_EQ(loader->ensureLoaded(&errors_), 0u);
        // The second call must reuse the first load, which the count of 1 below confirms.
        EXPECT_EQ(loader->ensureLoaded(&errors_), 0u);
        EXPECT_EQ(errors_, nullptr);
        const Stats stats = FixtureStats("full");
        EXPECT_EQ(stats.initCalls, 1);
        EXPECT_EQ(stats.lastLocale, u"de-DE");
    }
    EXPECT_FALSE(IsLoaded("full"));  // unloaded with the loader
}

// QbTerminate at unload was counted inside the module that the unload
// removed, so no test could see whether it was called.
TEST_F(QueryBuilderLoader, UnloadTerminatesTheModuleOnce)
{
    // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the
    // X's.
    char folder[] = "/tmp/vxqbXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string events = std::string(folder) + "/events";
    // A file outlives the module, so it can still be read after the unload has taken the counters
    // away.
    setenv("VXT_QB_EVENTS", events.c_str(), 1);
    {
        auto loader = Loader(u"qbfixtures/full");
        EXPECT_EQ(loader->ensureLoaded(&errors_), 0u);
        // Still zero here, so the event read below must come from the loader's destruction at the
        // end of this block.
        EXPECT_EQ(FixtureStats("full").terminateCalls, 0);
    }
    EXPECT_FALSE(IsLoaded("full"));
    {
        auto never = Loader(u"qbfixtures/full");  // never loaded: nothing to terminate
    }
    unsetenv("VXT_QB_EVENTS");
    std::ifstream in(events);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, "terminate\n");
    // The file goes first, since rmdir removes only an empty folder.
    std::remove(events.c_str());
    rmdir(folder);
}

TEST_F(QueryBuilderLoader, SearchesTheDirectoriesInOrder)
{
    setenv("VXT_QB_DIR", "qbfixtures/init13", 1);
    // A missing directory, an empty entry and a folder that yields no module are passed over
    // before the variable's directory is reached.
    auto loader = Loader(u"/no/such/dir;;qbfixtures/none;%VXT_QB_DIR%");
    EXPECT_EQ(loader->ensureLoaded(&errors_), 0u);  // QbInitialize answering 13 is success
    EXPECT_TRUE(IsLoaded("init13"));
    unsetenv("VXT_QB_DIR");
}

TEST_F(QueryBuilderLoader, AbsoluteDirectory)
{
    auto loader = Loader((BinDir() + u"/qbfixtures/full/").str());
    EXPECT_EQ(loader->ensureLoaded(&errors_), 0u);
}

TEST_F(QueryBuilderLoader, EmptySearchPathLooksInTheDriversFolderOnly)
{
    // qbfixtures/ holds no querybuilder.so of its own, only its subfolders do.
    QueryBuilderDll none(u"", u"", SWCharString(), BinDir() + u"/qbfixtures");
    EXPECT_EQ(none.ensureLoaded(&errors_), 700u);
    // Here the driver's folder itself holds the module, so the same empty search path succeeds.
    QueryBuilderDll elsewhere(u"", u"", SWCharString(), BinDir() + u"/qbfixtures/full");
    EXPECT_EQ(elsewhere.ensureLoaded(&errors_), 0u);
}

TEST_F(QueryBuilderLoader, AFailedLoadIsFinalAndReplacesAnOldChain)
{
    auto loader = Loader(u"qbfixtures/none", u"");
    // Allocated with new because the loader takes over the old chain and frees it.
    errors_ = new DbErrorInfo(11, u"old");
    errors_->next = new DbErrorInfo(12, u"older");
    // The second round starts with the record left by the first. It must still end with exactly
    // one, so the chain is replaced and not extended.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(loader->ensureLoaded(&errors_), 700u);
        ASSERT_NE(errors_, nullptr);
        EXPECT_EQ(Codes(errors_), std::vector<uint32_t>{700});
        EXPECT_EQ(std::u16string(errors_->message), u"Unable to load Query Builder component.");
    }
    EXPECT_EQ(loader->ensureLoaded(nullptr), 700u);
}

// Not started: the message text cannot be loaded, yet the failure still
// replaces an old chain with its own record.
TEST(QueryBuilderLoaderWithoutTexts, AFailedLoadStillReportsItsRecord)
{
    QueryBuilderDll loader(u"", u"qbfixtures/none", SWCharString(), BinDir());
    // This test has no fixture to clean up after it, so it frees the chain itself.
    DbErrorInfo* errors = new DbErrorInfo(11, u"old");
    EXPECT_EQ(loader.ensureLoaded(&errors), 700u);
    ASSERT_NE(errors, nullptr);
    EXPECT_EQ(Codes(errors), std::vector<uint32_t>{700});
    DbFreeErrorInfo(errors);
}

// The module's refusal, 5, is handed on once without an error record. The failed load is final, so
// later calls answer 700 with a record, and generateQuery does so without producing clauses.
TEST_F(QueryBuilderLoader, InitialisationRefusedUnloadsTheModule)
{
    auto loader = Loader(u"qbfixtures/init5");
    EXPECT_EQ(loader->ensureLoaded(&errors_), 5u);
    EXPECT_EQ(errors_, nullptr);
    EXPECT_FALSE(IsLoaded("init5"));
    EXPECT_EQ(loader->ensureLoaded(&errors_), 700u);
    EXPECT_EQ(Codes(errors_), std::vector<uint32_t>{700});
    DbSqlClauses* clauses = nullptr;
    EXPECT_EQ(loader->generateQuery(u"d", u"p", DEFINITION, nullptr, nullptr, &clauses, &errors_, nullptr), 700u);
    EXPECT_EQ(clauses, nullptr);
}

TEST_F(QueryBuilderLoader, ConcurrentFirstUseLoadsOnce)
{
    auto loader = Loader(u"qbfixtures/full");
    std::vector<std::thread> threads;
    // Filled with 99, so a thread that never stored its answer fails the check below.
    std::vector<uint32_t> answers(8, 99);
    for (size_t i = 0; i < answers.size(); ++i) {
        // The index is captured by value because the loop goes on changing it, and each thread
        // writes only its own element. Null is passed since the threads cannot share one error
        // chain.
        threads.emplace_back([&, i] { answers[i] = loader->ensureLoaded(nullptr); });
    }
    for (auto& t : threads) t.join();
    for (uint32_t a : answers) EXPECT_EQ(a, 0u);
    EXPECT_EQ(FixtureStats("full").initCalls, 1);
}

TEST_F(QueryBuilderLoader, GenerateQueryCopiesTheClausesAndFreesTheResult)
{
    auto loader = Loader(u"qbfixtures/full");
    const SWCharString locale = u"fr-FR";
    DbSqlClauses* clauses = nullptr;
    ASSERT_EQ(loader->generateQuery(u"drv", u"prof", DEFINITION, nullptr, nullptr, &clauses, &errors_, &locale), 0u);
    ASSERT_NE(clauses, nullptr);
    WCHAR* statement = nullptr;
    ASSERT_EQ(clauses->buildStatement(&statement, 0), 0u);
    // The names in "drv.prof" show that both text arguments reached the module.
    EXPECT_EQ(std::u16string(statement), u" SELECT drv.prof FROM   t WHERE  x = 1");
    DbFreeString(statement);
    delete clauses;
    const Stats stats = FixtureStats("full");
    // The clauses handed out are a copy. The module's own result has already been given back to
    // it, which leaves nothing alive there.
    EXPECT_EQ(stats.live, 0);
    EXPECT_EQ(stats.lastLocale, u"fr-FR");  // the locale form is preferred

    ASSERT_EQ(loader->generateQuery(u"drv", u"prof", DEFINITION, nullptr, nullptr, &clauses, &errors_, nullptr), 0u);
    delete clauses;
    EXPECT_EQ(FixtureStats("full").lastLocale, u"de-DE");  // no locale given: the loader's
}

TEST_F(QueryBuilderLoader, ModuleErrorsAreCopiedAndFreedByTheModule)
{
    auto loader = Loader(u"qbfixtures/errors");
    // An old chain that must be gone afterwards: the codes below hold only the module's two
    // records.
    errors_ = new DbErrorInfo(1, u"stale");
    DbSqlClauses* clauses = nullptr;
    EXPECT_EQ(loader->generateQuery(u"d", u"p", DEFINITION, nullptr, nullptr, &clauses, &errors_, nullptr), 303u);
    EXPECT_EQ(clauses, nullptr);
    ASSERT_EQ(Codes(errors_), (std::vector<uint32_t>{303, 11}));
    EXPECT_EQ(std::u16string(errors_->message), u"outer");
    EXPECT_EQ(errors_->nativeCode, 7);
    EXPECT_EQ(std::u16string(errors_->next->message), u"inner");
    EXPECT_EQ(errors_->next->nativeCode, 42);
    EXPECT_EQ(FixtureStats("errors").live, 0);

    WCHAR* filter = nullptr;
    EXPECT_EQ(loader->buildFilterString(u"d", u"p", TREE, nullptr, &filter, &errors_, nullptr), 303u);
    // Filled beforehand, as are name and parts below, to show that a failed call leaves its
    // outputs as they were.
    SWCharString text = u"kept";
    EXPECT_EQ(loader->convertValueToString(u"d", u"p", VALUE, 1, 2, true, text, &errors_, nullptr), 303u);
    EXPECT_EQ(text.str(), u"kept");
    SWCharString name = u"n";
    SIArray<SWCharString> parts = {u"kept"};
    EXPECT_EQ(loader->extractTableQualifiers(u"d", u"p", u"a.b", name, nullptr, parts, &errors_, nullptr), 303u);
    EXPECT_EQ(parts.size(), 1u);
    EXPECT_EQ(name.str(), u"n");
    EXPECT_EQ(Codes(errors_), (std::vector<uint32_t>{303, 11}));
    EXPECT_EQ(FixtureStats("errors").live, 0);

    // Without an out-parameter the module's chain is still freed.
    EXPECT_EQ(loader->buildFilterString(u"d", u"p", TREE, nullptr, &filter, nullptr, nullptr), 303u);
    EXPECT_EQ(FixtureStats("errors").live, 0);
}

TEST_F(QueryBuilderLoader, OtherWrappersHandTheResultsOver)
{
    auto loader = Loader(u"qbfixtures/full");
    DbSqlBuildOptions options;
    // The bracket comes back in the filter text, which shows that the options reached the module.
    options.quotePrefix = u'[';
    WCHAR* filter = nullptr;
    ASSERT_EQ(loader->buildFilterString(u"d", u"p", TREE, &options, &filter, &errors_, nullptr), 0u);
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(std::u16string(filter), u"[a] = 1");
    delete[] filter;

    SWCharString text;
    ASSERT_EQ(loader->convertValueToString(u"d", u"p", VALUE, 1, 2, true, text, &errors_, nullptr), 0u);
    EXPECT_EQ(text.str(), u"'12'");
    // The flag the module saw is checked for both true and false, so a constant in its place would
    // be noticed.
    EXPECT_EQ(FixtureStats("full").lastFlag, 1u);
    ASSERT_EQ(loader->convertValueToString(u"d", u"p", VALUE, 3, 4, false, text, &errors_, nullptr), 0u);
    EXPECT_EQ(FixtureStats("full").lastFlag, 0u);

    // Whatever name goes in, the last part of the qualified text comes out. For "sch.tab" with
    // "other" the name becomes "tab" and the parts become "sch" and "tab".
    const struct {
        std::u16string qualified, nameIn, nameOut;
        std::vector<std::u16string> parts;
    } cases[] = {
        {u"cat.sch.tab", u"tab", u"tab", {u"cat", u"sch", u"tab"}},
        {u"sch.tab", u"", u"tab", {u"sch", u"tab"}},
        {u"sch.tab", u"other", u"tab", {u"sch", u"tab"}},
    };
    for (const auto& c : cases) {
        SWCharString name = c.nameIn;
        // The old entry must disappear: unlike the split of a search path, this call replaces the
        // list.
        SIArray<SWCharString> parts = {u"stale"};
        ASSERT_EQ(loader->extractTableQualifiers(u"d", u"p", c.qualified.c_str(), name, nullptr, parts, &errors_, nullptr), 0u);
        EXPECT_EQ(name.str(), c.nameOut);
        ASSERT_EQ(parts.size(), c.parts.size());
        for (size_t i = 0; i < parts.size(); ++i) EXPECT_EQ(parts[i].str(), c.parts[i]);
    }
    EXPECT_EQ(FixtureStats("full").live, 0);
    EXPECT_EQ(errors_, nullptr);
}

TEST_F(QueryBuilderLoader, MissingEntryPointsAndArguments)
{
    auto loader = Loader(u"qbfixtures/partial");
    // A non-null address that must never be deleted; the successful call below overwrites it
    // before the delete.
    DbSqlClauses* clauses = reinterpret_cast<DbSqlClauses*>(&g_definition);
    EXPECT_EQ(loader->generateQuery(u"d", u"p", nullptr, nullptr, nullptr, &clauses, &errors_, nullptr), 12u);
    EXPECT_FALSE(IsLoaded("partial"));  // argument checks come before loading
    ASSERT_EQ(loader->generateQuery(u"d", u"p", DEFINITION, nullptr, nullptr, &clauses, &errors_, nullptr), 0u);
    ASSERT_NE(clauses, nullptr);
    delete clauses;
    EXPECT_EQ(FixtureStats("partial").lastLocale, u"<plain>");  // no locale form: the plain one

    WCHAR* filter = nullptr;
    // A null argument answers 12, while the same call with a tree answers 13 because the module
    // lacks that entry point. Neither leaves an error record, as the last check shows.
    EXPECT_EQ(loader->buildFilterString(u"d", u"p", nullptr, nullptr, &filter, &errors_, nullptr), 12u);
    EXPECT_EQ(loader->buildFilterString(u"d", u"p", TREE, nullptr, &filter, &errors_, nullptr), 13u);
    SWCharString text;
    EXPECT_EQ(loader->convertValueToString(u"d", u"p", VALUE, 0, 0, false, text, &errors_, nullptr), 13u);
    SWCharString name;
    SIArray<SWCharString> parts;
    EXPECT_EQ(loader->extractTableQualifiers(u"d", u"p", u"a.b", name, nullptr, parts, &errors_, nullptr), 13u);
    EXPECT_EQ(errors_, nullptr);
}

