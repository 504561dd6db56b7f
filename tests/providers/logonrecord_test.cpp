/*
 * Follows the logon record, DbAdoLogonInfo, on the ways in and out of it. It is filled from
 * property collections, connection strings, ODBC data source entries and a live connection, and it
 * is written back as a connection string or as properties. Several tests hold the two directions
 * against each other, with MatchAdoLogonInfo as the judge of whether two records mean the same
 * logon. The list of ODBC names is kept in a cache shared by the whole process, so the test for it
 * clears the cache before and after.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ado/logon/adologon.h"
#include "ado/logon/connectstring.h"
#include "dbcommon/dbdllcommon.h"
#include "started.h"
#include "tamlib/strconv.h"
#include "vxdb_shared/product.h"

using TamLib500::SIArray;
using TamLib500::SWCharString;

namespace {

using LogonRecord = vxtest::Started;

// The caller owns the result and normally hands it to Add. A null value leaves the property
// without a value, which is not the same as an empty string; it serves for empty entries and for
// pure containers.
DbProperty* StringProperty(const char16_t* name, const char16_t* value)
{
    auto* p = new DbProperty();
    p->name = duplicateWideString(name);
    p->type = stringValue;
    if (value) p->setStringValue(value);
    return p;
}

// The property is deleted right after it was added, so this relies on the collection keeping its
// own copy. Sub-properties must be attached before the call, and the pointer must not be used
// after it.
void Add(DbPropertyCollection& c, DbProperty* p)
{
    c.addProperty(p);
    delete p;
}

std::u16string Text(const DbProperty* p)
{
    return p && p->value && p->value->hasSingleValue() ? p->value->getStringValue().str() : u"<none>";
}

TEST_F(LogonRecord, FromLogonProperties)
{
    DbPropertyCollection props;
    Add(props, StringProperty(u"Provider", u"SQLite"));
    Add(props, StringProperty(u"Data Source", u"/tmp/x.db"));
    auto* number = new DbProperty();
    number->name = duplicateWideString(u"Timeout");
    number->type = int32sValue;
    int32_t seconds = 30;
    number->setValue(&seconds, 1);
    Add(props, number);
    Add(props, StringProperty(u"Empty", nullptr));
    DbAdoLogonInfo info;
    PropertiesToAdoLogonInfo(&props, u"", info);
    EXPECT_EQ(info.provider.str(), u"SQLite");
    EXPECT_EQ(info.dataSource.str(), u"/tmp/x.db");
    // Provider and Data Source have fields of their own, so only Timeout and Empty are left over.
    // The number arrives as the text "30", and the property without a value as an empty text.
    ASSERT_EQ(info.additionalProps.size(), 2u);
    EXPECT_EQ(info.additionalProps[0].value.str(), u"30");
    EXPECT_EQ(info.additionalProps[1].value.str(), u"");

    DbAdoLogonInfo none;
    // Without a collection the record keeps its defaults, among them Access as the database type.
    PropertiesToAdoLogonInfo(nullptr, u"", none);
    EXPECT_EQ(none.jetDatabaseType.str(), u"Access");
}

TEST_F(LogonRecord, DialogShapedCollectionsReadUseDsnDefaultsAgain)
{
    DbPropertyCollection props;
    DbProperty* page = StringProperty(u"Page", u"p");
    // Having sub-properties is what makes the collection look like the one of a dialog. The flag
    // stands beside the page, not inside it, and must still be found.
    page->subProperties = new DbPropertyCollection();
    Add(*page->subProperties, StringProperty(u"Inner", u"i"));
    Add(props, page);
    Add(props, StringProperty(u"Use DSN Default Properties", u"1"));
    DbAdoLogonInfo info;
    PropertiesToAdoLogonInfo(&props, u"", info);
    EXPECT_EQ(info.useDsnDefaultProperties, 1);
}

// The flag outside the dialog's pages was read only when its name had the
// exact case; a test without pages could not tell whether it was read at all.
TEST_F(LogonRecord, UseDsnDefaultsOutsideThePagesIsFoundInAnyCase)
{
    for (const char16_t* name :
         {u"Use DSN Default Properties", u"use dsn default properties", u"USE DSN DEFAULT PROPERTIES"}) {
        DbPropertyCollection props;
        // A page whose tab properties hold the logon; the flag stands beside it.
        DbProperty* page = StringProperty(u"Page", u"p");
        page->subProperties = new DbPropertyCollection();
        // The logon lies two levels below the page's own level: page, then tab properties, then
        // Provider and Data Source. The tree is filled from the inside out because Add takes its
        // argument away.
        DbProperty* tab = StringProperty(u"PropInfo_TabProperties", nullptr);
        tab->subProperties = new DbPropertyCollection();
        Add(*tab->subProperties, StringProperty(u"Provider", u"SQLite"));
        Add(*tab->subProperties, StringProperty(u"Data Source", u"/tmp/x.db"));
        Add(*page->subProperties, tab);
        Add(props, page);
        Add(props, StringProperty(name, u"1"));
        DbAdoLogonInfo info;
        PropertiesToAdoLogonInfo(&props, u"", info);
        EXPECT_EQ(info.provider.str(), u"SQLite");
        EXPECT_EQ(info.dataSource.str(), u"/tmp/x.db");
        EXPECT_EQ(info.useDsnDefaultProperties, 1) << TamLib500::ToUtf8(name);
    }
}

TEST_F(LogonRecord, FromAConnectionString)
{
    DbAdoLogonInfo info;
    // Quotes are taken off and doubled ones halved: 'a;b' reads as a;b and 'p''w' as p'w.
    ConnectStringToAdoLogonInfo(u"Provider=SQLOLEDB.1;Data Source='a;b';Initial Catalog=c;User ID=u;Password='p''w'",
                                u"", info);
    EXPECT_EQ(info.dataSource.str(), u"a;b");
    EXPECT_EQ(info.initialCatalog.str(), u"c");
    EXPECT_EQ(info.password.str(), u"p'w");

    // What the writer makes reads back as the same logon.
    SWCharString text;
    BuildAdoConnectString(info, false, u"/", false, false, text);
    DbAdoLogonInfo back;
    // The provider is set by hand, so the comparison below does not depend on the written text
    // naming it.
    back.provider = info.provider;
    ConnectStringToAdoLogonInfo(text, u"", back);
    EXPECT_TRUE(MatchAdoLogonInfo(info, back, true));
}

TEST_F(LogonRecord, Matching)
{
    DbAdoLogonInfo a;
    a.provider = u"SQLOLEDB";
    a.dataSource = u"srv";
    a.password = u"Secret";
    DbAdoLogonInfo b = a;
    b.provider = u"sqloledb";
    // Provider names match in any case, but passwords must match exactly when the last argument is
    // true. With false the password is left out of the comparison.
    EXPECT_TRUE(MatchAdoLogonInfo(a, b, true));
    b.password = u"secret";
    EXPECT_FALSE(MatchAdoLogonInfo(a, b, true));
    EXPECT_TRUE(MatchAdoLogonInfo(a, b, false));
    b.useIntegratedSecurity = 1;
    // One record uses integrated security and the other does not. That difference counts only
    // while the registry setting is on: 1 makes the match fail, NO lets it pass again. The setting
    // has to be read anew on each call, as the file changes between them.
    EXPECT_TRUE(MatchAdoLogonInfo(a, b, false));
    vxtest::WriteText(std::getenv("VXDB_REGISTRY_USER"),
                      "[" + TamLib500::ToUtf8(PRODUCT_REGISTRY_KEY) + "\\Database]\nuseIntegratedSecurity=1\n");
    EXPECT_FALSE(MatchAdoLogonInfo(a, b, false));
    vxtest::WriteText(std::getenv("VXDB_REGISTRY_USER"),
                      "[" + TamLib500::ToUtf8(PRODUCT_REGISTRY_KEY) + "\\Database]\nuseIntegratedSecurity=NO\n");
    EXPECT_TRUE(MatchAdoLogonInfo(a, b, false));
    b.ssoKey = u"k";
    // The single sign-on key counts even when passwords are ignored.
    EXPECT_FALSE(MatchAdoLogonInfo(a, b, false));
    DbAdoLogonInfo c = a;
    c.initialCatalog = u"other";
    EXPECT_FALSE(MatchAdoLogonInfo(a, c, false));
}

TEST_F(LogonRecord, OdbcDefaultsFromTheDataSourceEntry)
{
    vxtest::WriteText(settings_.systemOdbcIni(),
                      "[Sales]\nDriver=/opt/SQLSRV32.so\nDatabase=salesdb\nUID=report\n"
                      "[Ora]\nDriver=SQORA32\nDatabase=x\n");
    DbAdoLogonInfo info;
    info.provider = u"MSDASQL";
    info.dataSource = u"Sales";
    ApplyOdbcDsnDefaults(info);
    // The driver's file name, SQLSRV32, decides here: the catalog and user are taken from the
    // entry, and the integrated security property is switched on.
    EXPECT_EQ(info.initialCatalog.str(), u"salesdb");
    EXPECT_EQ(info.userID.str(), u"report");
    EXPECT_EQ(info.includeIntegratedSecurityProp, 1);
    DbAdoLogonInfo ora;
    ora.provider = u"MSDASQL.1";
    ora.dataSource = u"Ora";
    ora.includeInitialCatalogProp = 1;
    ApplyOdbcDsnDefaults(ora);
    // For SQORA32 the entry's Database=x is not taken over, and the catalog flag that was set
    // before the call is switched off. The provider is recognised with its ".1" ending too.
    EXPECT_TRUE(ora.initialCatalog.isEmpty());
    EXPECT_EQ(ora.includeInitialCatalogProp, 0);
    DbAdoLogonInfo other;
    other.provider = u"SQLite";
    other.dataSource = u"Sales";
    // The data source is called Sales here as well, but the provider is not the ODBC one, so the
    // entry of that name is left unread.
    ApplyOdbcDsnDefaults(other);
    EXPECT_TRUE(other.initialCatalog.isEmpty());
}

TEST_F(LogonRecord, WrittenBackAsLogonProperties)
{
    DbAdoLogonInfo info;
    info.provider = u"Microsoft.Jet.OLEDB.4.0";
    info.dataSource = u"db.mdb";
    info.includeSecurityProps = 1;
    info.userID = u"u";
    info.password = u"pw";
    // The third member marks a secret and the fourth holds the flags to write.
    info.additionalProps.push_back({u"Secret Passwd", u"hidden", 1, 0});
    info.additionalProps.push_back({u"Color", u"blue", 0, 0x20});
    info.repositoryFileLocation = u"cuid";
    DbPropertyCollection props;
    AdoLogonInfoToProperties(info, u"", props);
    std::vector<std::u16string> names;
    for (uint32_t i = 0; i < props.count; ++i) names.push_back(props.items[i]->name);
    // The order is part of the check, as the lines below address the properties by position. User
    // ID and Password are there because includeSecurityProps is set; the ACE record below leaves
    // it unset and gets no User ID.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Provider", u"Data Source", u"User ID", u"Password",
                                                  u"Database Type", u"Use DSN Default Properties", u"Secret Passwd",
                                                  u"Color", u"Repository File Location"}));
    EXPECT_EQ(Text(props.items[3]), u"pw");
    EXPECT_EQ(props.items[3]->flags, 8u);
    EXPECT_EQ(Text(props.items[4]), u"Access");
    EXPECT_EQ(props.items[5]->type, static_cast<uint32_t>(booleanValue));
    // An additional property marked secret is written with its name and flag 8 but without its
    // value. The logon's own password also carries flag 8 yet keeps its value.
    EXPECT_EQ(Text(props.items[6]), u"<none>");
    EXPECT_EQ(props.items[6]->flags, 8u);
    EXPECT_EQ(props.items[7]->flags, 0x20u);

    DbAdoLogonInfo ace;
    ace.provider = u"Microsoft.ACE.OLEDB.12.0";
    DbPropertyCollection aceProps;
    AdoLogonInfoToProperties(ace, u"", aceProps);
    // The database type goes by another name for the ACE provider, and the plain name must not
    // appear beside it.
    EXPECT_NE(aceProps.findProperty(u"Office Database Type", 1, nullptr), nullptr);
    EXPECT_EQ(aceProps.findProperty(u"Database Type", 1, nullptr), nullptr);
    EXPECT_EQ(aceProps.findProperty(u"User ID", 1, nullptr), nullptr);
}

TEST_F(LogonRecord, OdbcNameCache)
{
    vxtest::WriteText(settings_.systemOdbcIni(), "[First]\nDriver=x\n");
    // An earlier lookup may have filled the cache already, and a filled cache does not look at the
    // files again.
    ClearLogonListCache();
    EXPECT_TRUE(FindInLogonListCache(u"first"));
    vxtest::WriteText(settings_.userOdbcIni(), "[Second]\nDriver=x\n");
    EXPECT_FALSE(FindInLogonListCache(u"Second"));  // loaded once
    ClearLogonListCache();
    SIArray<SWCharString> names;
    GetLogonListCache(names);
    EXPECT_EQ(names.size(), 2u);
    // Leaves no names from these files behind for later tests in the same process.
    ClearLogonListCache();
}

TEST_F(LogonRecord, FromALiveSqliteConnection)
{
    const std::string db = settings_.dir().file("live.db");
    _ConnectionPtr connection;
    ASSERT_EQ(connection.CreateInstance(u"ADODB.Connection"), S_OK);
    connection->PutConnectionString(_bstr_t(TamLib500::FromUtf8("Provider=SQLite;Data Source=" + db).c_str()));
    connection->Open(_bstr_t(), _bstr_t(), _bstr_t(), adConnectUnspecified);
    DbAdoLogonInfo info;
    ConnectionToAdoLogonInfo(connection, u"", info);
    // The record keeps the provider as the connection string wrote it, without the ".1" that
    // GetConnectionProviderName reports.
    EXPECT_EQ(info.provider.str(), u"SQLite");
    EXPECT_EQ(info.dataSource.str(), TamLib500::FromUtf8(db));
    connection->Close();
}

}  // namespace
