/*
 * Checks DbLogonServer from the host's side: the status, the handle, the logon handed back, the
 * error records, and what is left behind after a failure. Status 0 is a finished logon and 300 a
 * pending one, which is polled by repeating the call with the same handle. The fixtures share one
 * base that makes a database and runs a logon. The derived ones put a delayed provider, a sign-on
 * backend or a repository backend in place before the logon and take it out before the base
 * teardown, so that the next test does not meet it.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ado/serverh.h"
#include "hostlogon.h"
#include "providers/started.h"
#include "repository/repository.h"
#include "sso/ssosession.h"
#include "support/testprovider.h"
#include "tamlib/SFile.h"
#include "tamlib/strconv.h"
#include "vxdb_shared/dbapi.h"

using Pellibsecurity400::SessionManagerException;
using TamLib500::FromUtf8;
using TamLib500::SWCharString;
using TamLib500::ToUtf8;
using vxtest::HostLogon;
using vxtest::NewLogon;

namespace {

// Used as the extra text of failed checks; a null chain gives an empty string.
std::string Messages(const DbErrorInfo* chain)
{
    std::string text;
    for (; chain; chain = chain->next) text += std::to_string(chain->code) + ": " + ToUtf8(chain->message) + "\n";
    return text;
}

// The value of a handed-back logon property, or "<absent>".
std::u16string UsedProperty(const DbLogonInfo* used, const char16_t* name)
{
    // A null logon, one without a collection and one lacking the name all give the same marker.
    // Unlike an empty string, it cannot be mistaken for a property that is there but empty.
    if (!used || !used->logonProperties) return u"<absent>";
    const DbValue* value = used->logonProperties->findPropertyValue(name, 0);
    return value ? value->getStringValue().str() : u"<absent>";
}

// Gives bare names in no set order. A directory that does not exist makes the iterator throw, so
// an empty result means a directory that is there and holds nothing.
std::vector<std::string> FilesIn(const SWCharString& directory)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(ToUtf8(directory.str())))
        names.push_back(entry.path().filename().string());
    return names;
}

// Tests own both the logon info and the HostLogon they pass in. The HostLogon logs off when it is
// destroyed, so its scope decides how long the handle lives.
class LogonServer : public vxtest::Started {
protected:
    std::string makeDatabase(const std::string& name = "sales.db")
    {
        const std::string path = settings_.dir().file(name);
        sqlite3* db = nullptr;
        // EXPECT and not ASSERT, since an ASSERT can be used only in a function that returns void.
        EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        // The single row with 7 lets a test tell by content that it reached this very database.
        EXPECT_EQ(sqlite3_exec(db, "CREATE TABLE t(a INTEGER); INSERT INTO t VALUES(7)", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
        return path;
    }
    std::u16string start() const { return FromUtf8(settings_.dir().path().string()); }

    // Runs the logon to its end, polling if it is asynchronous, and leaves the outcome in the
    // caller's HostLogon.
    void logOn(HostLogon& logon, const DbLogonInfo* info, bool asynchronous = false, const char16_t* locale = u"en-US")
    {
        vxtest::LogOn(logon, info, asynchronous, start(), locale);
        EXPECT_EQ(logon.pollsWithLogonInfo, 0);
    }
    // A logon that must fail: no handle, its status on the first error record.
    void expectFailure(const DbLogonInfo* info, bool asynchronous, uint32_t status = 0)
    {
        HostLogon logon;
        logOn(logon, info, asynchronous);
        EXPECT_NE(logon.status, 0u) << asynchronous;
        EXPECT_NE(logon.status, 300u) << asynchronous;
        // The default 0 means that the caller accepts any failure code.
        if (status) {
            EXPECT_EQ(logon.status, status) << Messages(logon.errors);
        }
        EXPECT_EQ(logon.handle, nullptr) << asynchronous;
        // Leaves the helper here if there is no record, since the next checks read through the
        // pointer.
        ASSERT_NE(logon.errors, nullptr) << asynchronous;
        EXPECT_EQ(logon.errors->code, logon.status) << Messages(logon.errors);
        EXPECT_NE(logon.errors->message, nullptr);
    }
};

TEST_F(LogonServer, SqliteFileThroughItsProvider)
{
    const std::string path = makeDatabase();
    DbLogonInfo* info = NewLogon({{u"Provider", u"SQLite"}, {u"Data Source", FromUtf8(path).c_str()}});
    HostLogon logon;
    logOn(logon, info);
    ASSERT_EQ(logon.status, 0u) << Messages(logon.errors);
    ASSERT_NE(logon.handle, nullptr);
    // A successful logon leaves no error record, even though the host offered a place for one.
    EXPECT_EQ(logon.errors, nullptr);
    EXPECT_EQ(logon.handle->providerName.str(), u"SQLite.1");
    EXPECT_EQ(logon.handle->adoConnection->GetState(), adStateOpen);
    // Literals are read after the open.
    EXPECT_FALSE(logon.handle->quotePrefix.isEmpty());
    ASSERT_NE(logon.used, nullptr);
    // The logon handed back names the data source just as the host gave it.
    EXPECT_EQ(UsedProperty(logon.used, u"Data Source"), FromUtf8(path));
    _RecordsetPtr rows = logon.handle->adoConnection->Execute(_bstr_t(u"SELECT a FROM t"), nullptr, adCmdText);
    EXPECT_EQ(_variant_t(rows->GetFields()->GetItem(_variant_t(int32_t{0}))->GetValue()).lVal, 7);
    DbFreeLogonInfo(info);
}

// Leaves out one required argument at a time: the logon info, its properties, the place for the
// used logon, the place for the handle. Each must give 12.
TEST_F(LogonServer, MissingArguments)
{
    DbLogonInfo* bare = new DbLogonInfo();
    delete bare->logonProperties;
    // The collection made by the constructor is gone, so the pointer is cleared; otherwise
    // DbFreeLogonInfo below would meet a dangling one.
    bare->logonProperties = nullptr;
    DbLogonInfo* info = NewLogon({{u"Provider", u"SQLite"}});
    struct Case {
        const DbLogonInfo* info;
        bool usedGiven;
        bool handleGiven;
    };
    const Case cases[] = {{nullptr, true, true}, {bare, true, true}, {info, false, true}, {info, true, false}};
    for (const Case& c : cases) {
        // Any non-null value would do and it is never followed. It shows that the call clears the
        // output even when it refuses the arguments.
        DbLogonInfo* used = reinterpret_cast<DbLogonInfo*>(1);
        DbServerHandle* handle = nullptr;
        DbErrorInfo* errors = nullptr;
        EXPECT_EQ(DbLogonServer(c.info, c.usedGiven ? &used : nullptr, nullptr, u"/", u"", c.handleGiven ? &handle : nullptr,
                                &errors),
                  12u);
        if (c.usedGiven) {
            EXPECT_EQ(used, nullptr);
        }
        EXPECT_EQ(handle, nullptr);
        // This kind of failure is told by the status alone; no record is made although a place for
        // it was given.
        EXPECT_EQ(errors, nullptr);
    }
    DbFreeLogonInfo(bare);
    DbFreeLogonInfo(info);
}

TEST_F(LogonServer, MissingFileIsAnErrorNotANewDatabase)
{
    const std::string path = settings_.dir().file("absent.db");
    DbLogonInfo* info = NewLogon({{u"Provider", u"SQLite"}, {u"Data Source", FromUtf8(path).c_str()}});
    for (const bool asynchronous : {false, true}) {
        expectFailure(info, asynchronous);
        // Checked in each round, because a file left by the synchronous logon could let the
        // asynchronous one succeed.
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    DbFreeLogonInfo(info);
}

TEST_F(LogonServer, UnknownProviderFails)
{
    DbLogonInfo* info = NewLogon({{u"Provider", u"NoSuchProvider"}, {u"Data Source", u"x"}});
    for (const bool asynchronous : {false, true}) expectFailure(info, asynchronous);
    // A host that takes no error records still learns of the failure.
    DbServerHandle* handle = nullptr;
    DbLogonInfo* used = nullptr;
    EXPECT_NE(DbLogonServer(info, &used, nullptr, u"/", u"", &handle, nullptr), 0u);
    EXPECT_EQ(handle, nullptr);
    // A failed logon may still hand back the logon it used, and that belongs to the host to free.
    DbFreeLogonInfo(used);
    DbFreeLogonInfo(info);
}

// Wraps the SQLite provider and holds each open back by 150 ms, so that the first asynchronous
// call returns while the open is still running.
class SlowProvider : public LogonServer {
protected:
    void SetUp() override
    {
        LogonServer::SetUp();
        vxtest::TestProviderOptions options;
        options.name = u"SlowSQLite";
        options.progId = u"SlowSQLite.1";
        options.inner = u"SQLite";
        options.openDelayMs = 150;
        vxtest::RegisterTestProvider(std::move(options));
    }
    void TearDown() override
    {
        // Takes the provider out under the name it was registered with, before the base teardown.
        dbprov::UnregisterProvider(u"SlowSQLite");
        LogonServer::TearDown();
    }
};

TEST_F(SlowProvider, AsynchronousLogonKeepsItsHandleWhilePending)
{
    const std::string path = makeDatabase();
    DbLogonInfo* info = NewLogon({{u"Provider", u"SlowSQLite"}, {u"Data Source", FromUtf8(path).c_str()}});
    DbLogonOptions options;
    options.asyncExecution = 1;
    HostLogon logon;
    // Calls the export directly, because the logOn helper would poll to the end and hide the
    // pending state examined here.
    logon.status = DbLogonServer(info, &logon.used, &options, start().c_str(), u"", &logon.handle, &logon.errors);
    ASSERT_EQ(logon.status, 300u) << Messages(logon.errors);
    ASSERT_NE(logon.handle, nullptr);
    EXPECT_NE(logon.used, nullptr);  // the logon as made is handed back at once
    // The quote characters are read from the opened connection, so there are none yet.
    EXPECT_TRUE(logon.handle->quotePrefix.isEmpty());
    DbServerHandle* const pending = logon.handle;
    // The limit keeps a hanging logon from blocking the run: 4000 polls of at least 2 ms are 8
    // seconds or more, while the delay of 150 ms takes about 75 polls.
    for (int i = 0; logon.status == 300 && i < 4000; ++i) {
        usleep(2000);
        DbLogonInfo* polled = nullptr;
        // Passing the same handle back in is what makes the call a poll of the pending logon and
        // not a new one.
        logon.status = DbLogonServer(info, &polled, &options, start().c_str(), u"", &logon.handle, &logon.errors);
        EXPECT_EQ(polled, nullptr);
        // Holds for the last poll too: the host's pointer stays the same from the first call to
        // the finished logon.
        ASSERT_EQ(logon.handle, pending);
    }
    ASSERT_EQ(logon.status, 0u) << Messages(logon.errors);
    EXPECT_EQ(logon.handle->adoConnection->GetState(), adStateOpen);
    EXPECT_FALSE(logon.handle->quotePrefix.isEmpty());  // read once the open completed
    DbFreeLogonInfo(info);
}

// The open fails only after the first call has returned 300, so the failure has to arrive through
// a poll.
TEST_F(SlowProvider, AsynchronousLogonPolledToAFailure)
{
    DbLogonInfo* info = NewLogon({{u"Provider", u"SlowSQLite"},
                                  {u"Data Source", FromUtf8(settings_.dir().file("absent.db")).c_str()}});
    DbLogonOptions options;
    options.asyncExecution = 1;
    HostLogon logon;
    logon.status = DbLogonServer(info, &logon.used, &options, start().c_str(), u"", &logon.handle, &logon.errors);
    ASSERT_EQ(logon.status, 300u);
    ASSERT_NE(logon.handle, nullptr);
    for (int i = 0; logon.status == 300 && i < 4000; ++i) {
        usleep(2000);
        DbLogonInfo* polled = nullptr;
        logon.status = DbLogonServer(info, &polled, &options, start().c_str(), u"", &logon.handle, &logon.errors);
    }
    EXPECT_NE(logon.status, 0u);
    // The handle given out while the logon was pending is withdrawn by the failing poll, so a copy
    // kept by the host would be of no use afterwards.
    EXPECT_EQ(logon.handle, nullptr);
    ASSERT_NE(logon.errors, nullptr);
    EXPECT_EQ(logon.errors->code, logon.status);
    DbFreeLogonInfo(info);
}

TEST_F(LogonServer, FetchLimitsByTheirValueType)
{
    const std::string path = makeDatabase();
    const int32_t rows = 250;
    const int32_t negative = -5;
    const double seconds = 30.0;
    const uint16_t flag = 1;
    struct Case {
        uint32_t type;
        const void* data;
        uint32_t expected;
    };
    // The limit follows the type of the value: 250 stays 250, 30.0 gives 30 and the text "1200" is
    // parsed to 1200. Text that is no number, a negative number and a boolean give 0, even though
    // the flag is 1. The last text is 2 to the power of 32, one more than a uint32_t holds, and
    // gives 0 and not the largest value.
    const Case cases[] = {
        {int32sValue, &rows, 250},     {numberValue, &seconds, 30},  {stringValue, u"1200", 1200},
        {stringValue, u"many", 0},     {int32sValue, &negative, 0},  {booleanValue, &flag, 0},
        {stringValue, u"4294967296", 0},
    };
    for (const Case& c : cases) {
        DbLogonInfo* info = NewLogon({{u"Provider", u"SQLite"}, {u"Data Source", FromUtf8(path).c_str()}});
        vxtest::AddProperty(*info, vxtest::TypedProperty(u"MaxRowFetchLimit", c.type, c.data));
        vxtest::AddProperty(*info, vxtest::TypedProperty(u"MaxTimeFetchLimit", c.type, c.data));
        HostLogon logon;
        logOn(logon, info);
        ASSERT_EQ(logon.status, 0u) << Messages(logon.errors);
        // Both limits got the same value, so one table checks that they are converted alike.
        EXPECT_EQ(logon.handle->maxRowFetchLimit, c.expected) << c.type;
        EXPECT_EQ(logon.handle->maxTimeFetchLimit, c.expected) << c.type;
        DbFreeLogonInfo(info);
    }
}

// ---- single sign-on ------------------------------------------------------------

class TestSso : public Pellibsecurity400::SSOBackend {
public:
    // The counters go up before failIf can throw, so a step that fails still counts as tried.
    int opens = 0;
    int impersonations = 0;
    int reverts = 0;
    std::u16string lastKey;
    // A failure kind to raise from that step; -1 none, 99 an exception that
    // is no session failure.
    int openFails = -1;
    int impersonateFails = -1;
    int revertFails = -1;

    std::u16string openSession(std::u16string_view key) override
    {
        ++opens;
        lastKey = key;
        failIf(openFails);
        // The session name contains the key, so the name kept on the handle shows which key opened
        // it.
        return u"session:" + std::u16string(key);
    }
    void impersonate(std::u16string_view) override
    {
        ++impersonations;
        failIf(impersonateFails);
    }
    void revert(std::u16string_view) override
    {
        ++reverts;
        failIf(revertFails);
    }

private:
    // Turns a configured kind into an exception; -1 passes both tests and returns.
    static void failIf(int kind)
    {
        // Has to come before the test for >= 0, which would also match 99 and raise a session
        // failure.
        if (kind == 99) throw std::runtime_error("backend broke");
        // Carries an English text and a German one filed under 1031, the Windows identifier of the
        // German locale, so a test can see which one reaches the host.
        if (kind >= 0) throw SessionManagerException(kind, u"sign-on refused", {{1031, u"Anmeldung abgelehnt"}});
    }
};

class SingleSignOn : public LogonServer {
protected:
    void SetUp() override
    {
        LogonServer::SetUp();
        path_ = makeDatabase();
    }
    void TearDown() override
    {
        // Without this the next test would find a backend, and the one that expects none would not
        // fail its logon as it should.
        Pellibsecurity400::SetSSOBackend(nullptr);
        LogonServer::TearDown();
    }
    // The test and the library share the backend, so the test can read its counters after the
    // logon. Calling it again puts a new backend with zero counts in place of the old one.
    std::shared_ptr<TestSso> install()
    {
        auto backend = std::make_shared<TestSso>();
        Pellibsecurity400::SetSSOBackend(backend);
        return backend;
    }
    // An empty dataSource stands for the fixture's own database.
    DbLogonInfo* logonWithKey(const char16_t* key, const std::string& dataSource = {})
    {
        return NewLogon({{u"Provider", u"SQLite"},
                         {u"Data Source", FromUtf8(dataSource.empty() ? path_ : dataSource).c_str()},
                         {u"SSOKEY", key}});
    }
    std::string path_;
};

TEST_F(SingleSignOn, WithoutABackendAKeyedLogonFails)
{
    DbLogonInfo* info = logonWithKey(u"key-1");
    HostLogon logon;
    logOn(logon, info);
    EXPECT_EQ(logon.status, 1000u);
    EXPECT_EQ(logon.handle, nullptr);
    ASSERT_NE(logon.errors, nullptr);
    EXPECT_EQ(logon.errors->code, 1000u);
    EXPECT_NE(ToUtf8(logon.errors->message).find("not available"), std::string::npos) << Messages(logon.errors);
    // Unlike a failed open, a logon stopped at this point hands back no used logon.
    EXPECT_EQ(logon.used, nullptr);
    DbFreeLogonInfo(info);
}

// A key property that is there but empty counts as no key, so the backend must not be called for
// either logon.
TEST_F(SingleSignOn, ALogonWithoutAKeyNeverTouchesTheLibrary)
{
    const auto backend = install();
    DbLogonInfo* without = NewLogon({{u"Provider", u"SQLite"}, {u"Data Source", FromUtf8(path_).c_str()}});
    DbLogonInfo* emptyKey = logonWithKey(u"");
    for (const DbLogonInfo* info : {without, emptyKey}) {
        HostLogon logon;
        logOn(logon, info);
        EXPECT_EQ(logon.status, 0u) << Messages(logon.errors);
        EXPECT_EQ(logon.handle->SSOImpersonateEnabled, 0);
    }
    // The counters only go up, so a sum of 0 means that each of them is 0.
    EXPECT_EQ(backend->opens + backend->impersonations + backend->reverts, 0);
    DbFreeLogonInfo(without);
    DbFreeLogonInfo(emptyKey);
}

TEST_F(SingleSignOn, LogonRunsInsideTheSessionAndMarksTheHandle)
{
    const auto backend = install();
    // The key may sit in a property's sub-collection.
    DbLogonInfo* info = NewLogon({{u"Provider", u"SQLite"}, {u"Data Source", FromUtf8(path_).c_str()}});
    DbProperty* group = vxtest::StringProperty(u"Security", u"");
    group->subProperties = new DbPropertyCollection();
    DbProperty* key = vxtest::StringProperty(u"SSOKEY", u"key-2");
    group->subProperties->addProperty(key);
    // The collection keeps a copy of its own, so the original is freed here.
    delete key;
    vxtest::AddProperty(*info, group);
    HostLogon logon;
    logOn(logon, info);
    ASSERT_EQ(logon.status, 0u) << Messages(logon.errors);
    EXPECT_EQ(backend->lastKey, u"key-2");
    EXPECT_EQ(backend->opens, 1);
    EXPECT_EQ(backend->impersonations, 1);
    // The impersonation is ended once during the logon itself; the handle goes on without it and
    // keeps just the mark and the session name.
    EXPECT_EQ(backend->reverts, 1);
    EXPECT_EQ(logon.handle->SSOImpersonateEnabled, 1);
    EXPECT_EQ(std::u16string(logon.handle->ssoSession.c_str()), u"session:key-2");
    DbFreeLogonInfo(info);
}

TEST_F(SingleSignOn, FailuresEndTheLogonAndRevertWhatBegan)
{
    struct Case {
        int openFails, impersonateFails, revertFails;
        const char* dataSource;  // empty: the database
        uint32_t status;
        int reverts;
    };
    // A session failure of kind k gives status 1000 + k, so kind 2 gives 1002, while any other
    // exception gives 11. A revert is due only once impersonate has returned without an error.
    // Status 0 in the last row means that any failure code will do.
    const Case cases[] = {
        {2, -1, -1, "", 1002, 0},          // no session
        {99, -1, -1, "", 11, 0},
        {-1, 3, -1, "", 1003, 0},          // impersonation never began
        {-1, -1, 4, "", 1004, 1},          // reverted once, not retried
        {-1, -1, 99, "", 11, 1},
        {-1, -1, -1, "absent.db", 0, 1},   // a failed open still reverts
    };
    for (const Case& c : cases) {
        // A new backend for each case, so the counters start at 0 and no failure setting is
        // carried over.
        const auto backend = install();
        backend->openFails = c.openFails;
        backend->impersonateFails = c.impersonateFails;
        backend->revertFails = c.revertFails;
        DbLogonInfo* info = logonWithKey(u"key-3", *c.dataSource ? settings_.dir().file(c.dataSource) : "");
        HostLogon logon;
        logOn(logon, info, false, u"de-DE");
        if (c.status) {
            EXPECT_EQ(logon.status, c.status) << Messages(logon.errors);
        }
        EXPECT_NE(logon.status, 0u);
        EXPECT_EQ(logon.handle, nullptr);
        EXPECT_EQ(backend->reverts, c.reverts) << c.status;
        // Only session failures carry the backend's own text, so the records of the other cases
        // are not compared.
        if (c.status >= 1000) {
            ASSERT_NE(logon.errors, nullptr);
            EXPECT_EQ(logon.errors->code, c.status);
            EXPECT_EQ(ToUtf8(logon.errors->message), "Anmeldung abgelehnt");  // in the locale's language
        }
        DbFreeLogonInfo(info);
    }
}

// ---- repository data files -------------------------------------------------------

class TestRepository : public repository::RepositoryBackend {
public:
    // The bytes handed out for any file; the fixture fills them with a real database.
    std::string content;
    void setInteractive(bool) override {}
    HRESULT currentSession(std::u16string& token) override
    {
        token = u"token";
        return S_OK;
    }
    HRESULT findService(std::u16string_view, std::u16string_view) override { return S_OK; }
    HRESULT query(std::u16string_view, std::u16string_view text, std::vector<std::u16string>& found) override
    {
        // Only a query for "sales" finds an object. Any other succeeds with nothing found, so the
        // location "unknown" fails by an empty result and not by an error code.
        if (text.ends_with(u"= 'sales'")) found = {u"object"};
        return S_OK;
    }
    HRESULT objectFiles(std::u16string_view, std::vector<std::u16string>& files) override
    {
        files = {u"file"};
        return S_OK;
    }
    HRESULT readFile(std::u16string_view, std::string& out) override
    {
        out = content;
        return S_OK;
    }
};

// The repository serves the bytes of a working SQLite file, so a copy made by the logon can be
// opened and queried like the original.
class RepositoryDataFile : public LogonServer {
protected:
    void SetUp() override
    {
        LogonServer::SetUp();
        // makeDatabase has closed the file by the time it is read, so the bytes are complete.
        backend_->content = vxtest::ReadText(makeDatabase());
        repository::SetRepositoryBackend(backend_);
        directory_ = TamLib500::SFileSys::getTempDirname();
        ASSERT_FALSE(directory_.isEmpty());
        // The directory starts empty, so whatever the tests find in it later was put there by a
        // logon.
        ASSERT_TRUE(FilesIn(directory_).empty());
    }
    void TearDown() override
    {
        repository::SetRepositoryBackend(nullptr);
        LogonServer::TearDown();
    }
    std::shared_ptr<TestRepository> backend_ = std::make_shared<TestRepository>();
    SWCharString directory_;
};

TEST_F(RepositoryDataFile, TheCopyIsTheDataSourceUntilLogoff)
{
    DbLogonInfo* info = NewLogon({{u"Provider", u"SQLite"}, {u"Repository File Location", u"sales"}});
    // On the heap, so that the test can log off at a moment of its choosing and look at the
    // directory afterwards.
    auto* logon = new HostLogon;
    logOn(*logon, info);
    ASSERT_EQ(logon->status, 0u) << Messages(logon->errors);
    const std::vector<std::string> files = FilesIn(directory_);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(ToUtf8(logon->handle->dataFileName.str()), files[0]);  // relative to the directory
    EXPECT_EQ(UsedProperty(logon->used, u"Repository File Location"), u"sales");
    // The location is kept as the host gave it, and the path of the copy is added as the data
    // source. The plain joining works because directory_ ends with a separator.
    EXPECT_EQ(UsedProperty(logon->used, u"Data Source"), directory_.str() + FromUtf8(files[0]));
    _RecordsetPtr rows = logon->handle->adoConnection->Execute(_bstr_t(u"SELECT a FROM t"), nullptr, adCmdText);
    EXPECT_FALSE(rows->GetEOF());
    // Closed before the logoff, so that no rows are open on the database when its copy is removed.
    rows->Close();
    delete logon;  // logs off
    EXPECT_TRUE(FilesIn(directory_).empty());
    DbFreeLogonInfo(info);
}

// The three cases stop at different points: before there is a copy, after it at an unknown
// provider, and after it at a provider that cannot open what it is given.
TEST_F(RepositoryDataFile, AFailedLogonLeavesNoFile)
{
    struct Case {
        const char16_t* provider;
        const char16_t* location;
        const char16_t* databaseType;
    };
    const Case cases[] = {
        {u"SQLite", u"unknown", u"Access"},         // the copy fails
        {u"NoSuchProvider", u"sales", u"Access"},   // the open fails after the copy
        {u"SQLite", u"sales", u"Text"},             // a folder is no SQLite database
    };
    for (const Case& c : cases) {
        DbLogonInfo* info = NewLogon(
            {{u"Provider", c.provider}, {u"Repository File Location", c.location}, {u"Database Type", c.databaseType}});
        HostLogon logon;
        logOn(logon, info);
        EXPECT_NE(logon.status, 0u);
        EXPECT_EQ(logon.handle, nullptr);
        // The HostLogon is still alive here, so the copy must have been removed by the failing
        // logon itself and not by a logoff.
        EXPECT_TRUE(FilesIn(directory_).empty()) << ToUtf8(c.provider) << " " << ToUtf8(c.location);
        // A text data source is the folder of its file.
        if (std::u16string_view(c.databaseType) == u"Text") {
            // The used logon is handed back although the open failed, and it still names the
            // folder after the file in it has gone.
            EXPECT_EQ(UsedProperty(logon.used, u"Data Source"), directory_.str());
        }
        DbFreeLogonInfo(info);
    }
}

}  // namespace
