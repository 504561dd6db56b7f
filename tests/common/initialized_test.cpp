// What needs the driver started: resource texts and the query-builder loader
// that DbInitialize makes.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ado/ado.h"
#include "dbcommon/dbdllcommon.h"
#include "dbcommon/querybuilderdll.h"
#include "vxdb_shared/dbapi.h"

namespace {

// Flattens the chain from front to back, so one comparison checks codes, order and length
// together. A null chain gives an empty vector.
std::vector<uint32_t> Codes(const DbErrorInfo* chain)
{
    std::vector<uint32_t> codes;
    for (; chain; chain = chain->next) codes.push_back(chain->code);
    return codes;
}

bool FixtureLoaded(const char* folder)
{
    // An unset VX_BIN_DIR counts as an empty prefix, which makes the path start at the root.
    const char* bin = std::getenv("VX_BIN_DIR");
    const std::string path = std::string(bin ? bin : "") + "/qbfixtures/" + folder + "/querybuilder.so";
    // RTLD_NOLOAD yields a handle only if the library is already in the process, so the probe
    // cannot load it itself. That handle adds a reference, and dlclose has to give it back or the
    // module would outlive its loader.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (module) dlclose(module);
    return module != nullptr;
}

class Started : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(DbInitialize(nullptr, nullptr, nullptr), 0u); }
    void TearDown() override
    {
        DbFreeErrorInfo(errors_);
        DbTerminate();
    }
    DbErrorInfo* errors_ = nullptr;
};

}  // namespace

TEST_F(Started, SetDbErrorInfoMakesARecordFromAString)
{
    EXPECT_EQ(SetDbErrorInfo(221, 67, u"", nullptr, &errors_), 221u);
    ASSERT_EQ(Codes(errors_), std::vector<uint32_t>{221});
    EXPECT_EQ(std::u16string(errors_->message), u"Failed to open temporary file");
    EXPECT_EQ(errors_->nativeCode, 0);
}

TEST_F(Started, SetDbErrorInfoPutsTheNestedChainBehind)
{
    // The head is on the stack while errors_ is later freed as a chain of its own, so the records
    // behind 202 have to be copies.
    DbErrorInfo nested(11, u"a");
    nested.next = new DbErrorInfo(303, u"b");
    EXPECT_EQ(SetDbErrorInfo(202, 63, u"en-US", &nested, &errors_), 202u);
    EXPECT_EQ(Codes(errors_), (std::vector<uint32_t>{202, 11, 303}));
    EXPECT_EQ(std::u16string(errors_->message).rfind(u"Use Integrated Security", 0), 0u);
    EXPECT_EQ(Codes(&nested), (std::vector<uint32_t>{11, 303}));  // still the caller's
}

TEST_F(Started, SetDbErrorInfoTakesPartOfTheChainItReplaces)
{
    SetDbErrorInfo(11, 67, u"", nullptr, &errors_);
    SetDbErrorInfo(303, 67, u"", errors_, &errors_);
    // The chain is now 303, 11 and the argument points at 11 inside it. The old chain may only be
    // freed after that part is copied; 303 then drops out and 202, 11 remains.
    SetDbErrorInfo(202, 67, u"", errors_->next, &errors_);
    EXPECT_EQ(Codes(errors_), (std::vector<uint32_t>{202, 11}));
}

TEST_F(Started, SetDbErrorInfoWithoutOutParameterAnswersTheCode)
{
    EXPECT_EQ(SetDbErrorInfo(12, 67, u"", nullptr, nullptr), 12u);
}

TEST_F(Started, TheLoaderExistsAndNeedsNoModuleYet)
{
    ASSERT_NE(g_queryBuilder, nullptr);
    // Starts are counted: SetUp made one and this is the second, so the single DbTerminate below
    // still leaves the loader in place.
    EXPECT_EQ(DbInitialize(nullptr, nullptr, nullptr), 0u);  // a second start keeps it
    EXPECT_EQ(DbTerminate(), 0u);
    EXPECT_NE(g_queryBuilder, nullptr);
}

TEST(Startup, TheRecordsSearchPathReachesTheLoader)
{
    // The first value is the size the record claims. 32 reaches as far as the search path, while
    // the 20 used in the next test stops short of it.
    const DbInitializeInfo info{32, {}, 0, 0, u"qbfixtures/full"};
    ASSERT_EQ(DbInitialize(&info, u"de-DE", nullptr), 0u);
    ASSERT_NE(g_queryBuilder, nullptr);
    EXPECT_FALSE(FixtureLoaded("full"));
    EXPECT_EQ(g_queryBuilder->ensureLoaded(nullptr), 0u);
    EXPECT_TRUE(FixtureLoaded("full"));
    EXPECT_EQ(DbTerminate(), 0u);
    EXPECT_EQ(g_queryBuilder, nullptr);
    EXPECT_FALSE(FixtureLoaded("full"));  // the last DbTerminate unloads it
}

TEST(Startup, ARecordTooShortForASearchPathLeavesItEmpty)
{
    const DbInitializeInfo info{20, {}, 0, 0, u"qbfixtures/full"};
    ASSERT_EQ(DbInitialize(&info, nullptr, nullptr), 0u);
    DbErrorInfo* errors = nullptr;
    // The answer goes unchecked because it depends on what the driver's folder holds; only the
    // fixture must stay unloaded.
    g_queryBuilder->ensureLoaded(&errors);  // from the driver's own folder, if it has one
    EXPECT_FALSE(FixtureLoaded("full"));
    DbFreeErrorInfo(errors);
    EXPECT_EQ(DbTerminate(), 0u);
}
