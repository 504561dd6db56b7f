/*
 * Tests the driver's start-up and shutdown counting, the host mode taken from the caller's record,
 * the database type name, the string table lookups and a few helpers. Most of this hangs on state
 * global to the process: g_resManager is null until the first DbInitialize and null again after
 * the matching last DbTerminate. The fixture binds a logger before a test and unwinds the driver
 * after it, so a test may end or fail while the driver is still started.
 */
#include <gtest/gtest.h>

#include <string>

#include "ado/ado.h"
#include "dbcommon/resdllmgr.h"
#include "support/settings.h"
#include "vxdb_shared/dbapi.h"

using TamLib500::SWCharString;

namespace {

class FrameTest : public ::testing::Test {
protected:
    // A logger that binds: a failed binding would be final for this process
    // and silence the logger tests run after these.
    void SetUp() override { settings_.bindLogger(vxtest::TestSettings::BinDir(), 0, false); }
    // Drops however many starts a test left behind, two after
    // LaterInitializeDoesNotRereadTheRecord. The loop ends only when DbTerminate clears
    // g_resManager.
    void TearDown() override
    {
        while (g_resManager) DbTerminate();
    }

    static std::u16string DatabaseType(const WCHAR* locale, uint32_t expected = DbErr_NoError)
    {
        WCHAR* name = nullptr;
        EXPECT_EQ(DbFetchDatabaseType(locale, &name, nullptr), expected);
        std::u16string text = name ? name : u"<none>";
        DbFreeString(name);
        return text;
    }

    vxtest::TestSettings settings_;
};

// The size is whatever the caller claims, not the struct's real size, so a test can pose as a host
// with a shorter or longer record.
DbInitializeInfo Record(uint32_t size, uint32_t hostMode, const WCHAR* searchPath = nullptr)
{
    DbInitializeInfo info{};
    info.size = size;
    info.hostMode = hostMode;
    info.searchPath = searchPath;
    return info;
}

}  // namespace

TEST_F(FrameTest, ReferenceCountKeepsStateUntilLastTerminate)
{
    EXPECT_EQ(IsThreadSafe(), 1);  // before any DbInitialize
    EXPECT_EQ(DbInitialize(nullptr, nullptr, nullptr), DbErr_NoError);
    // The same address later on shows that the manager was kept, not rebuilt, while the count went
    // 1, 2, 1.
    ResDllManager* manager = g_resManager;
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(DbInitialize(nullptr, nullptr, nullptr), DbErr_NoError);
    EXPECT_EQ(g_resManager, manager);
    EXPECT_EQ(DbTerminate(), DbErr_NoError);
    EXPECT_EQ(g_resManager, manager);
    EXPECT_EQ(DatabaseType(nullptr), u"OLE DB (ADO)");
    EXPECT_EQ(DbTerminate(), DbErr_NoError);
    EXPECT_EQ(g_resManager, nullptr);
    EXPECT_EQ(IsThreadSafe(), 1);
}

TEST_F(FrameTest, TerminateWithoutInitializeChangesNothing)
{
    EXPECT_EQ(DbTerminate(), DbErr_NoError);
    EXPECT_EQ(DbTerminate(), DbErr_NoError);
    // Had the count wrapped, this DbInitialize would not start the driver.
    EXPECT_EQ(DbInitialize(nullptr, nullptr, nullptr), DbErr_NoError);
    EXPECT_NE(g_resManager, nullptr);
    EXPECT_EQ(DbTerminate(), DbErr_NoError);
    EXPECT_EQ(g_resManager, nullptr);
}

TEST_F(FrameTest, HostModeComesFromRecordsLongEnough)
{
    struct Case {
        bool withRecord;
        uint32_t size;
        uint32_t hostMode;
        uint32_t expected;
    } cases[] = {
        {false, 0, 0, 0}, {true, 16, 2, 0}, {true, 19, 2, 0}, {true, 20, 2, 2}, {true, 32, 1, 1}, {true, 20, 7, 7},
        {true, 0, 2, 0},  // a later start-up without a mode starts from 0 again
    };
    // Each case starts and stops the driver completely, because only the first DbInitialize reads
    // the record. The order matters too: the last case expects 0 right after a case that set 7.
    for (const auto& c : cases) {
        const DbInitializeInfo info = Record(c.size, c.hostMode, u"/ignored/");
        EXPECT_EQ(DbInitialize(c.withRecord ? &info : nullptr, nullptr, nullptr), DbErr_NoError);
        EXPECT_EQ(GetHostMode(), c.expected) << "size " << c.size;
        EXPECT_EQ(DbTerminate(), DbErr_NoError);
    }
}

TEST_F(FrameTest, LaterInitializeDoesNotRereadTheRecord)
{
    const DbInitializeInfo first = Record(20, 2);
    const DbInitializeInfo second = Record(20, 1);
    ASSERT_EQ(DbInitialize(&first, u"en-US", nullptr), DbErr_NoError);
    ASSERT_EQ(DbInitialize(&second, u"de-DE", nullptr), DbErr_NoError);
    // Both records are long enough to carry a mode, so 2 rather than 1 shows that the second was
    // ignored.
    EXPECT_EQ(GetHostMode(), 2u);
}

TEST_F(FrameTest, DatabaseTypeInEveryLocale)
{
    ASSERT_EQ(DbInitialize(nullptr, nullptr, nullptr), DbErr_NoError);
    const WCHAR* locales[] = {nullptr, u"", u"en-US", u"en", u"de-DE", u"ja-JP", u"xx-YY"};
    for (const WCHAR* locale : locales) EXPECT_EQ(DatabaseType(locale), u"OLE DB (ADO)");
}

TEST_F(FrameTest, DatabaseTypeFailures)
{
    WCHAR sentinel[] = u"unchanged";
    // Compared by address below: a failed call must leave the caller's pointer untouched.
    WCHAR* name = sentinel;
    EXPECT_EQ(DbFetchDatabaseType(nullptr, &name, nullptr), DbErr_GeneralFailure);  // not initialised: no texts
    EXPECT_EQ(name, sentinel);
    ASSERT_EQ(DbInitialize(nullptr, nullptr, nullptr), DbErr_NoError);
    // The driver is started by now, so this status comes from the null out pointer.
    EXPECT_EQ(DbFetchDatabaseType(nullptr, nullptr, nullptr), DbErr_InvalidArgument);
}

TEST_F(FrameTest, StringTableLookups)
{
    EXPECT_TRUE(loadResString(g_resManager, 1, u"").isEmpty());  // no manager yet
    ASSERT_EQ(DbInitialize(nullptr, nullptr, nullptr), DbErr_NoError);
    struct Case {
        uint32_t id;
        const WCHAR* locale;
        const WCHAR* text;
    } cases[] = {
        {72, u"", u"ADO Error Code"},
        {76, u"ja-JP", u"Native Error"},
        {32, u"en-US",
         u"Update the property value by double clicking the property, or select the property and press the \"Edit Value\" button."},
        {46, u"",
         u"Data Files|*.mdb;*.mde;*.xls;*.xlw;*.wk?;*.html;*.htm|Microsoft Access Databases|*.mdb;*.mde|Microsoft Excel "
         u"Files|*.xls;*.xlw|Lotus 1-2-3 Files|*.wk?|HTML Files|*.html;*.htm|All Files|*.*|"},
        {61, u"", u"Failed to switch security context.  %1"},
        {2, u"", u""},  // not in the table
        {77, u"", u""},
    };
    // An id without an entry gives an empty text, as 2 and 77 do. Placeholders come back unfilled,
    // like the %1 in 61.
    for (const auto& c : cases) EXPECT_EQ(loadResString(g_resManager, c.id, c.locale), SWCharString(c.text)) << c.id;
}

TEST_F(FrameTest, ModuleStateMadeAtLoad)
{
    // VT_ERROR with DISP_E_PARAMNOTFOUND is how COM automation marks an omitted optional argument.
    // No DbInitialize runs in this test.
    EXPECT_EQ(g_vtMissing.vt, VT_ERROR);
    EXPECT_EQ(g_vtMissing.scode, DISP_E_PARAMNOTFOUND);
    EXPECT_EQ(g_queryBuilder, nullptr);
    ASSERT_NE(DriverModuleHandle(), nullptr);
    SWCharString folder;
    ASSERT_EQ(GetModuleFolder(DriverModuleHandle(), folder), S_OK);
    // Linked statically here, the driver's code is part of this program.
    EXPECT_EQ(folder.toUtf8(), vxtest::TestSettings::BinDir() + "/");
}

TEST(FrameRoutines, SmallHelpers)
{
    EXPECT_EQ(isWin9xPlatform(), 0);
    // A mask tells nothing of the length of what it hides.
    EXPECT_EQ(makeAsteriskString(u"pass"), SWCharString(u"********"));
    EXPECT_EQ(makeAsteriskString(u""), SWCharString(u""));
    EXPECT_EQ(makeAsteriskString(u"p\u00e4ss w and more"), SWCharString(u"********"));
    // Starts non-empty to show that the call replaces the text instead of appending to it.
    SWCharString folder = u"stale";
    EXPECT_EQ(GetModuleFolder(nullptr, folder), S_OK);  // the program itself
    EXPECT_EQ(folder.toUtf8(), vxtest::TestSettings::BinDir() + "/");
}
