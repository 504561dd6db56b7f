// The logon dialog's description through DbFetchLogonUIInfo.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dialogengines.h"
#include "tamlib/strconv.h"

using TamLib500::FromUtf8;
using vxtest::ENUMERATED_DESCRIPTION;
using vxtest::ODBC_DESCRIPTION;
using vxtest::SQLITE_DESCRIPTION;
using TamLib500::ToUtf8;
using vxtest::Description;
using vxtest::Meta;
using vxtest::NumberOf;

namespace {

using DescriptionTest = vxtest::DialogEngines;

// Each refusal must both return 12 and clear the out pointer, so that a caller who looks at the
// pointer alone never takes leftover contents for a record.
TEST_F(DescriptionTest, MissingArgumentsAreRefused)
{
    // A missing logon info, collection or out pointer gives 12 and no record.
    DbLogonInfo* bare = new DbLogonInfo();
    // Deleting and nulling the collection builds the "missing collection" case. Without the null,
    // the calls below and the final DbFreeLogonInfo would receive a dangling pointer.
    delete bare->logonProperties;
    bare->logonProperties = nullptr;
    // The address 1 is just a non-null marker and is never dereferenced. It is set again before
    // the second call because the first one has already reset it to null.
    DbLogonInfo* stale = reinterpret_cast<DbLogonInfo*>(1);
    EXPECT_EQ(DbFetchLogonUIInfo(nullptr, nullptr, u"/", u"", &stale), 12u);
    EXPECT_EQ(stale, nullptr);
    stale = reinterpret_cast<DbLogonInfo*>(1);
    EXPECT_EQ(DbFetchLogonUIInfo(nullptr, bare, nullptr, nullptr, &stale), 12u);
    EXPECT_EQ(stale, nullptr);
    EXPECT_EQ(DbFetchLogonUIInfo(nullptr, bare, u"/", u"", nullptr), 12u);
    DbFreeLogonInfo(bare);
}

TEST_F(DescriptionTest, EntriesInOrderWithThePagesAndTheirMarkers)
{
    // The host reads the description by position and by the page markers.
    Description d({});
    ASSERT_EQ(d.status, 0u);
    // Six entries are the caption, four pages and the trailing "Use DSN Default Properties". Both
    // checks assert, since the code below indexes items up to 5.
    ASSERT_EQ(d.entries()->count, 6u);
    EXPECT_EQ(vxtest::NameOf(d.entries()->items[0]), u"PropInfo_DialogCaption");
    EXPECT_EQ(vxtest::TextOf(d.entries()->items[0]), u"OLE DB (ADO)");
    const char16_t* names[] = {u"OLE DB Provider", u"ODBC Data Source", u"Connection Information",
                               u"Advanced Information"};
    // Handler codes are not page indexes: the second page carries 6 and the third 4. A page added
    // or moved here needs its name and its code changed at the same position.
    const uint32_t codes[] = {0, 6, 4, 5};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(vxtest::NameOf(d.page(i)), names[i]);
        EXPECT_EQ(d.page(i)->type, 255u);
        EXPECT_EQ(NumberOf(Meta(d.page(i), u"PropInfo_RequestHandler")), codes[i]) << i;
        EXPECT_NE(Meta(d.page(i), u"PropInfo_TabProperties"), nullptr) << i;
    }
    EXPECT_EQ(std::u16string(d.page(0)->description), u"Select a provider from the list or select a data link file.");
    EXPECT_TRUE(vxtest::FlagOf(Meta(d.page(0), u"PropInfo_Tab")));
    EXPECT_TRUE(vxtest::FlagOf(Meta(d.page(3), u"PropInfo_AdvanceTab")));
    EXPECT_EQ(vxtest::NameOf(d.entries()->items[5]), u"Use DSN Default Properties");
    EXPECT_EQ(d.entries()->items[5]->type, static_cast<uint32_t>(booleanValue));
    // No provider: the dialog opens on the provider page.
    EXPECT_EQ(d.top(u"PropInfo_ActivePage"), nullptr);
}

TEST_F(DescriptionTest, ProviderPageListsTheCatalogue)
{
    // The provider list is the platform's catalogue; the record's provider shows by its description.
    Description d({{u"Provider", u"SQLite"}, {u"Data Source", u"/x.db"}});
    // The record names the provider as "SQLite", but the control shows the catalogue description.
    // That is the same string the list below holds, so the shown value can be found among the
    // choices.
    const DbProperty* provider = d.control(0, u"Provider");
    ASSERT_NE(provider, nullptr);
    EXPECT_EQ(provider->flags, 32u);
    EXPECT_EQ(vxtest::TextOf(provider), SQLITE_DESCRIPTION);
    EXPECT_EQ(NumberOf(Meta(provider, u"PropInfo_UiControlType")), 3u);
    EXPECT_EQ(NumberOf(Meta(provider, u"PropInfo_RequestHandler")), 1u);
    const auto list = vxtest::ListOf(Meta(provider, u"PropInfo_ListValues"));
    // Membership is tested instead of the whole list, because the catalogue also holds providers
    // that the fixture registers and may differ between machines.
    EXPECT_NE(std::find(list.begin(), list.end(), SQLITE_DESCRIPTION), list.end());
    EXPECT_NE(std::find(list.begin(), list.end(), ODBC_DESCRIPTION), list.end());
    EXPECT_EQ(vxtest::ControlNames(d.page(0)),
              (std::vector<std::u16string>{u"Provider", u"Use Data Link File", u"Microsoft Data Link File"}));
    // With no data link file in the record, the check box is off and the file control exists
    // without a value.
    EXPECT_FALSE(vxtest::FlagOf(d.control(0, u"Use Data Link File")));
    const DbProperty* file = d.control(0, u"Microsoft Data Link File");
    EXPECT_EQ(NumberOf(Meta(file, u"PropInfo_UiControlType")), 7u);
    EXPECT_EQ(vxtest::TextOf(Meta(file, u"PropInfo_FileBrowseFilter")), u"Microsoft Data Link Files|*.udl|All Files|*.*|");
    EXPECT_FALSE(vxtest::HasValue(file));
}

TEST_F(DescriptionTest, OpeningPage)
{
    // The page to open on follows the provider and whether its data source is a listed DSN.
    struct Case {
        const char16_t* provider;
        const char16_t* dataSource;
        uint32_t page;  // 0: no "PropInfo_ActivePage"
    };
    // Page numbers count from 0 as in d.page(), so 1 is the ODBC page and 2 the connection page.
    // The fixture lists [sales] as a system DSN: "SALES" finds it regardless of case and opens
    // page 2, while "nosuchdsn" stays on page 1 to have a DSN chosen. SQLOLEDB is registered by
    // the fixture, so it opens page 2, but "Nothing.Known" is in no catalogue and gets no entry.
    const Case cases[] = {
        {u"MSDASQL", u"nosuchdsn", 1}, {u"MSDASQL", u"SALES", 2},  {u"msdasql.1", u"sales", 2},
        {u"SQLOLEDB", u"box", 2},      {u"SQLite", u"/x.db", 2},   {u"Nothing.Known", u"x", 0},
        {u"", u"", 0},
    };
    for (const Case& c : cases) {
        Description d({{u"Provider", c.provider}, {u"Data Source", c.dataSource}});
        ASSERT_EQ(d.status, 0u);
        const DbProperty* active = d.top(u"PropInfo_ActivePage");
        // A missing entry is read as 0, which is how the table writes "no active page".
        EXPECT_EQ(active ? NumberOf(active) : 0u, c.page) << ToUtf8(c.provider) << " " << ToUtf8(c.dataSource);
        // The ODBC page is a tab only for the ODBC provider.
        EXPECT_EQ(vxtest::FlagOf(Meta(d.page(1), u"PropInfo_Tab")), std::u16string(c.provider).rfind(u"msdasql", 0) == 0 ||
                                                                         std::u16string(c.provider).rfind(u"MSDASQL", 0) == 0)
            << ToUtf8(c.provider);
        // The first description leaves the DSN list unfilled.
        EXPECT_EQ(Meta(d.control(1, u"ODBC DSN"), u"PropInfo_ListValues"), nullptr);
    }
}

TEST_F(DescriptionTest, RelativeDataLinkFileIsLookedUpInTheStartDirectory)
{
    // dataLinkFileFound comes from the start directory; the control keeps the name as given.
    writeDataLinkFile("conn.udl", u"Provider=SQLite.1;Data Source=" + FromUtf8(database_));
    // Both rounds use the same record and the same file on disk; only the start directory differs.
    // In the first, conn.udl resolves inside the settings directory where it was just written; in
    // the second, the directory does not exist and the file is not found.
    for (const bool present : {true, false}) {
        const std::u16string start = present ? start_ : u"/nonexistent-start";
        Description d({{u"Microsoft Data Link File", u"conn.udl"},
                       {u"Use DSN Default Properties", u"1"},
                       {u"Provider", u"SQLite"},
                       {u"Data Source", u"/x.db"},
                       {u"Initial Catalog", u"main"}},
                      start);
        ASSERT_EQ(d.status, 0u);
        EXPECT_EQ(vxtest::TextOf(d.control(0, u"Microsoft Data Link File")), u"conn.udl");
        // The check box follows the name in the record, not the file, so it stays on in the round
        // where the lookup fails.
        EXPECT_TRUE(vxtest::FlagOf(d.control(0, u"Use Data Link File")));
        // Flag 1 on the data source and "Database" only with defaults and a found file.
        EXPECT_EQ(d.control(2, u"Data Source")->flags, present ? 1u : 0u);
        ASSERT_NE(d.control(2, u"Database"), nullptr);
        EXPECT_EQ(d.control(2, u"Database")->flags, present ? 1u : 0u);
    }
}

TEST_F(DescriptionTest, GermanDisplayNamesOverEnglishNames)
{
    // Names are the keys the host sends back, so they stay English in every locale.
    Description d({{u"Provider", u"MSDASQL"}, {u"Data Source", u"sales"}, {u"User ID", u"ann"}}, u"/", u"de-DE");
    ASSERT_EQ(d.status, 0u);
    // Lookups by English name, such as "User ID" below, must keep working under de-DE. Only the
    // display name changes, here to "Benutzer-ID"; translating the name itself would break the
    // match with what the host returns.
    EXPECT_EQ(vxtest::NameOf(d.page(2)), u"Connection Information");
    EXPECT_EQ(vxtest::DisplayNameOf(d.page(2)), u"Verbindungsinformationen");
    const DbProperty* user = d.control(2, u"User ID");
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(vxtest::DisplayNameOf(user), u"Benutzer-ID");
    EXPECT_EQ(vxtest::DisplayNameOf(d.control(2, u"Password")), u"Kennwort");
    EXPECT_EQ(vxtest::DisplayNameOf(d.entries()->items[5]), u"DSN-Standardeigenschaften verwenden");
    // A text the locale lacks is the English one.
    EXPECT_EQ(vxtest::TextOf(d.entries()->items[0]), u"OLE DB (ADO)");
}

TEST_F(DescriptionTest, DataSourceLabelsAndKinds)
{
    // The label and kind of the data-source control follow the provider.
    struct Case {
        const char16_t* provider;
        const char16_t* label;
        uint32_t kind;
        uint32_t flags;
    };
    // SQLNCLI11 is the provider for which the fixture registers a source enumerator, and it alone
    // has kind 5; SQLNCLI10 shares its label but stays at kind 1. MSDASQL is the one row with flag
    // 1, since no data link file is involved here. A version suffix, as in MSDAORA.1, changes
    // nothing.
    const Case cases[] = {
        {u"MSDAORA", u"Service", 1, 0},         {u"MSDAORA.1", u"Service", 1, 0},
        {u"SQLNCLI10", u"Server", 1, 0},        {u"SQLOLEDB", u"Server", 1, 0},
        {u"SQLNCLI11", u"Server", 5, 0},        {u"Microsoft.Jet.OLEDB.4.0", u"Database Name", 7, 0},
        {u"Microsoft.ACE.OLEDB.12.0", u"Data Source", 7, 0}, {u"SampProv", u"Data Source", 9, 0},
        {u"SQLite", u"Data Source", 1, 0},      {u"MSDASQL", u"Data Source", 1, 1},
    };
    for (const Case& c : cases) {
        Description d({{u"Provider", c.provider}, {u"Data Source", u"here"}});
        const auto controls = vxtest::ControlsOf(d.page(2));
        // The data-source control is expected first on the connection page, so an empty page must
        // end the test before controls[0] is read.
        ASSERT_FALSE(controls.empty()) << ToUtf8(c.provider);
        EXPECT_EQ(vxtest::NameOf(controls[0]), c.label) << ToUtf8(c.provider);
        EXPECT_EQ(NumberOf(Meta(controls[0], u"PropInfo_UiControlType")), c.kind) << ToUtf8(c.provider);
        EXPECT_EQ(controls[0]->flags, c.flags) << ToUtf8(c.provider);
        EXPECT_EQ(vxtest::TextOf(controls[0]), u"here");
        // Kind 5 goes together with request handler 1001; the other kinds must read as 0.
        EXPECT_EQ(NumberOf(Meta(controls[0], u"PropInfo_RequestHandler")), c.kind == 5 ? 1001u : 0u);
    }
    Description jet({{u"Provider", u"Microsoft.Jet.OLEDB.4.0"}, {u"Database Type", u"excel 8.0"}});
    // Eleven characters are exactly the length of "Data Files|", so the test fixes the first
    // filter's label and leaves its file patterns free to change.
    EXPECT_EQ(vxtest::TextOf(Meta(jet.control(2, u"Database Name"), u"PropInfo_FileBrowseFilter")).substr(0, 11),
              u"Data Files|");
    const DbProperty* type = jet.control(2, u"Database Type");
    ASSERT_NE(type, nullptr);
    // The record says "excel 8.0" and the control shows "Excel 8.0": the stored value is
    // recognised regardless of case and is not echoed as typed.
    EXPECT_EQ(vxtest::TextOf(type), u"Excel 8.0");
    EXPECT_EQ(NumberOf(Meta(type, u"PropInfo_UiControlType")), 4u);
    EXPECT_EQ(vxtest::ListOf(Meta(type, u"PropInfo_ListValues")).size(), 16u);
    Description ace({{u"Provider", u"Microsoft.ACE.OLEDB.12.0"}});
    // The ACE provider has its own control name and a list of two, compared in order, where Jet's
    // "Database Type" offers sixteen.
    EXPECT_EQ(vxtest::ListOf(Meta(ace.control(2, u"Office Database Type"), u"PropInfo_ListValues")),
              (std::vector<std::u16string>{u"Access", u"Excel"}));
}

TEST_F(DescriptionTest, OdbcRecordIsCompletedFromItsDataSource)
{
    // An empty "Database" of an ODBC logon shows the DSN's database.
    Description d({{u"Provider", u"MSDASQL"}, {u"Data Source", u"sales"}, {u"Initial Catalog", u""}});
    // The record's "Initial Catalog" feeds the control called "Database". It is empty here, so the
    // path comes from the Database line that the fixture wrote under [sales].
    ASSERT_NE(d.control(2, u"Database"), nullptr);
    EXPECT_EQ(vxtest::TextOf(d.control(2, u"Database")), FromUtf8(database_));
    // As with an enumerated server, kind 5 comes with a request handler, but the database control
    // has its own number, 1002 instead of 1001.
    EXPECT_EQ(NumberOf(Meta(d.control(2, u"Database"), u"PropInfo_RequestHandler")), 1002u);
    EXPECT_EQ(NumberOf(Meta(d.control(2, u"Database"), u"PropInfo_UiControlType")), 5u);
}

TEST_F(DescriptionTest, SecretsNeverShow)
{
    // Password controls and secret extra properties carry flag 8 and never a value.
    Description d({{u"Provider", u"MSDASQL"},
                   {u"Data Source", u"sales"},
                   {u"User ID", u"ann"},
                   {u"Password", u"pw-main-1"},
                   {u"Jet OLEDB:System database", u"/sys.mdw"},
                   {u"Jet Database Password", u"pw-jet-2"},
                   {u"PASSWD", u"pw-passwd-3"},
                   {u"Api Token", u"pw-token-4"},
                   {u"Integrated Security", u"0"},
                   {u"Application Role", u"reports"}});
    ASSERT_EQ(d.status, 0u);
    const DbProperty* password = d.control(2, u"Password");
    ASSERT_NE(password, nullptr);
    // The password control must carry exactly flag 8, while the extra properties further down are
    // tested by mask because they may have other bits set as well.
    EXPECT_EQ(password->flags, 8u);
    EXPECT_FALSE(vxtest::HasValue(password));
    EXPECT_EQ(d.control(2, u"Jet Database Password")->flags, 8u);
    EXPECT_EQ(vxtest::TextOf(d.control(2, u"User ID")), u"ann");
    // These two names have no control of their own on the connection page and appear among the
    // extras on page 3. They must still be recognised as secret, although neither is spelled
    // "Password".
    for (const char16_t* name : {u"PASSWD", u"Api Token"}) {
        const DbProperty* extra = d.control(3, name);
        ASSERT_NE(extra, nullptr) << ToUtf8(name);
        EXPECT_EQ(extra->flags & 8u, 8u) << ToUtf8(name);
        EXPECT_FALSE(vxtest::HasValue(extra)) << ToUtf8(name);
    }
    // The counterpart: an ordinary extra property keeps its value and has no flags, so hiding must
    // not spread to the whole page.
    EXPECT_EQ(d.control(3, u"Application Role")->flags, 0u);
    EXPECT_EQ(vxtest::TextOf(d.control(3, u"Application Role")), u"reports");
    // Each secret in the record has a distinct text, so a failure names the one that leaked. The
    // search takes the whole entry collection and therefore also covers places the checks above do
    // not look at, including the value behind "Jet Database Password".
    for (const char16_t* secret : {u"pw-main-1", u"pw-jet-2", u"pw-passwd-3", u"pw-token-4"})
        EXPECT_FALSE(vxtest::HoldsText(d.entries(), secret)) << ToUtf8(secret);
    // Integrated security shows as its check box.
    EXPECT_EQ(NumberOf(Meta(d.control(2, u"Integrated Security"), u"PropInfo_RequestHandler")), 1000u);
}

}  // namespace
