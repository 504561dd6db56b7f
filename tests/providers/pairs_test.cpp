#include <gtest/gtest.h>

#include <vector>

#include "ado/logon/adologon.h"
#include "ado/logon/connectstring.h"
#include "started.h"

using TamLib500::SIArray;
using TamLib500::SWCharString;

namespace {

using Mapping = vxtest::Started;

// The record is taken by value, so each call starts from the defaults unless the test passes one
// in.
DbAdoLogonInfo Map(std::initializer_list<LogonPropertyPair> pairs, DbAdoLogonInfo info = {})
{
    PairsToAdoLogonInfo(SIArray<LogonPropertyPair>(pairs), u"en-US", info);
    return info;
}

// Returns the names in their stored order, so a comparison checks the order too.
std::vector<std::u16string> PropNames(const DbAdoLogonInfo& info)
{
    std::vector<std::u16string> names;
    for (const auto& p : info.additionalProps) names.push_back(p.name.str());
    return names;
}

TEST_F(Mapping, AnEmptyListKeepsTheDefaults)
{
    const DbAdoLogonInfo info = Map({});
    EXPECT_EQ(info.jetDatabaseType.str(), u"Access");
    // The fallback to MSDASQL does not apply to an empty list. There the provider stays empty.
    EXPECT_TRUE(info.provider.isEmpty());
    EXPECT_TRUE(info.additionalProps.empty());
    EXPECT_EQ(info.includeSecurityProps, 0);
}

TEST_F(Mapping, IgnoredNamesAreComparedExactly)
{
    const DbAdoLogonInfo info =
        Map({{u"Provider", u"SQLite"}, {u"Persist Security Info", u"False"}, {u"persist security info", u"x"},
             {u"Mode", u"Read"}, {u"Workstation ID", u"w"}});
    // Persist Security Info is dropped only in its usual spelling. The lower-case copy counts as
    // an unknown name and is kept.
    EXPECT_EQ(PropNames(info), std::vector<std::u16string>{u"persist security info"});
}

TEST_F(Mapping, ApplicationNameReachesOnlySqlServer)
{
    EXPECT_TRUE(Map({{u"Provider", u"SQLite"}, {u"Application Name", u"a"}}).additionalProps.empty());
    const DbAdoLogonInfo info = Map({{u"Provider", u"SQLOLEDB.1"}, {u"Application Name", u"rep"}});
    EXPECT_EQ(PropNames(info), std::vector<std::u16string>{u"Application Name"});
    SWCharString text;
    BuildAdoConnectString(info, false, u"/", false, false, text);
    EXPECT_NE(text.find(u"Application Name='rep'"), SWCharString::npos);
}

TEST_F(Mapping, FieldsFromTheirNames)
{
    // Several names lead to one field, such as Server and Data Source. The empty Data Source at
    // the end must not wipe out srv. The provider sqlite.1 is turned into SQLite, and -1 counts as
    // true and is stored as 1.
    const DbAdoLogonInfo info =
        Map({{u"provider", u"sqlite.1"}, {u"Server", u"srv"}, {u"Database", u"db"}, {u"UID", u"ann"},
             {u"PWD", u"pw"}, {u"SSOKEY", u"k"}, {u"Jet System Database", u"sys.mdw"},
             {u"Jet OLEDB:Database Password", u"jp"}, {u"Microsoft Data Link File", u"a.udl"},
             {u"Use Data Link File", u"1"}, {u"Jet OLEDB:Engine Type", u"5"}, {u"Keystone Token", u"tok"},
             {u"Repository File Location", u"cuid"}, {u"Use DSN Default Properties", u"-1"}, {u"Data Source", u""}});
    EXPECT_EQ(info.provider.str(), u"SQLite");
    EXPECT_EQ(info.dataSource.str(), u"srv");
    EXPECT_EQ(info.initialCatalog.str(), u"db");
    EXPECT_EQ(info.userID.str(), u"ann");
    EXPECT_EQ(info.password.str(), u"pw");
    EXPECT_EQ(info.ssoKey.str(), u"k");
    EXPECT_EQ(info.jetSystemDatabase.str(), u"sys.mdw");
    EXPECT_EQ(info.jetDatabasePassword.str(), u"jp");
    EXPECT_EQ(info.dataLinkFile.str(), u"a.udl");
    EXPECT_EQ(info.keystoneToken.str(), u"tok");
    EXPECT_EQ(info.repositoryFileLocation.str(), u"cuid");
    EXPECT_EQ(info.useDsnDefaultProperties, 1);
    EXPECT_EQ(info.includeInitialCatalogProp, 1);
    EXPECT_EQ(info.includeSecurityProps, 1);
    EXPECT_EQ(info.includeJetSecurityProps, 1);
    // Nothing may be left over, not even the names without a check above, such as Use Data Link
    // File and the engine type.
    EXPECT_TRUE(info.additionalProps.empty());
}

TEST_F(Mapping, EmptyValuesStillSetTheIncludeFlags)
{
    // The flags follow the presence of the name and not its value, so a blank user still asks for
    // the security properties.
    const DbAdoLogonInfo info = Map({{u"Initial Catalog", u""}, {u"User ID", u""}});
    EXPECT_EQ(info.includeInitialCatalogProp, 1);
    EXPECT_EQ(info.includeSecurityProps, 1);
}

TEST_F(Mapping, APasswordWithALineFeedCarriesTheJetPassword)
{
    // The value is cut at the line feed: first becomes the password and second the Jet password.
    // With nothing behind the line feed, as in the second call, the Jet flag stays 0.
    const DbAdoLogonInfo info = Map({{u"Password", u"first\nsecond"}});
    EXPECT_EQ(info.password.str(), u"first");
    EXPECT_EQ(info.jetDatabasePassword.str(), u"second");
    EXPECT_EQ(info.includeJetSecurityProps, 1);
    const DbAdoLogonInfo trailing = Map({{u"Password", u"only\n"}});
    EXPECT_EQ(trailing.password.str(), u"only");
    EXPECT_EQ(trailing.includeJetSecurityProps, 0);
}

TEST_F(Mapping, IntegratedSecurityValues)
{
    struct Case {
        const char16_t* value;
        uint8_t expected;
    };
    // The word yes is not accepted as true. The include flag is set all the same, because the
    // property was given.
    for (const Case& c : {Case{u"SSPI", 1}, Case{u"-1", 1}, Case{u"true", 1}, Case{u"1", 1}, Case{u"yes", 0}}) {
        const DbAdoLogonInfo info = Map({{u"Integrated Security", c.value}});
        EXPECT_EQ(info.useIntegratedSecurity, c.expected) << TamLib500::ToUtf8(c.value);
        EXPECT_EQ(info.includeIntegratedSecurityProp, 1);
    }
    // No impersonation on this platform: a user name turns it off.
    EXPECT_EQ(Map({{u"Integrated Security", u"SSPI"}, {u"User ID", u"u"}}).useIntegratedSecurity, 0);
}

TEST_F(Mapping, DatabaseTypes)
{
    // Under the Office name a bare Excel becomes Excel 12.0. Unknown types end as Access.
    EXPECT_EQ(Map({{u"Office Database Type", u"Excel"}}).jetDatabaseType.str(), u"Excel 12.0");
    EXPECT_EQ(Map({{u"Database Type", u"text"}}).jetDatabaseType.str(), u"Text");
    EXPECT_EQ(Map({{u"Database Type", u"Quattro"}}).jetDatabaseType.str(), u"Access");
}

TEST_F(Mapping, ExtendedPropertiesByProvider)
{
    // The provider decides who gets the value. Jet takes it as the database type and uses it up,
    // ACE takes the type from it but also keeps the property, and other providers just keep it.
    const DbAdoLogonInfo jet = Map({{u"Provider", u"Microsoft.Jet.OLEDB.4.0"}, {u"Extended Properties", u"Excel 8.0"}});
    EXPECT_EQ(jet.jetDatabaseType.str(), u"Excel 8.0");
    EXPECT_TRUE(jet.additionalProps.empty());
    const DbAdoLogonInfo ace = Map({{u"Provider", u"Microsoft.ACE.OLEDB.12.0"}, {u"Extended Properties", u"excel"}});
    EXPECT_EQ(ace.jetDatabaseType.str(), u"Excel 12.0");
    EXPECT_EQ(PropNames(ace), std::vector<std::u16string>{u"Extended Properties"});
    const DbAdoLogonInfo other = Map({{u"Provider", u"MSDASQL"}, {u"Extended Properties", u"DSN=x"}});
    EXPECT_EQ(other.jetDatabaseType.str(), u"Access");
    ASSERT_EQ(other.additionalProps.size(), 1u);
    EXPECT_EQ(other.additionalProps[0].value.str(), u"DSN=x");
}

TEST_F(Mapping, ProviderFallbacks)
{
    // Without a provider, a data source alone means ODBC. Otherwise the name can come from the
    // middle part of the server type text. An unknown provider is kept as written, suffix
    // included.
    EXPECT_EQ(Map({{u"Data Source", u"dsn"}}).provider.str(), u"MSDASQL");
    EXPECT_EQ(Map({{u"PreQEServerType", u"OLEDB - SQLite - embedded"}}).provider.str(), u"SQLite");
    EXPECT_EQ(Map({{u"Provider", u"Unknown.7"}}).provider.str(), u"Unknown.7");
}

TEST_F(Mapping, SessionNamesAndLocationDependOnTheProvider)
{
    // For Jet the session names fill the user and password fields. For the Lawson provider Session
    // UserID is dropped and Location is put before Custom, although it came later. SQLite does the
    // reverse: Location is dropped and Session UserID stays as an additional property.
    const DbAdoLogonInfo jet =
        Map({{u"Provider", u"Microsoft.Jet.OLEDB.4.0"}, {u"Session UserID", u"ju"}, {u"Session Password", u"jp"}});
    EXPECT_EQ(jet.userID.str(), u"ju");
    EXPECT_EQ(jet.password.str(), u"jp");
    const DbAdoLogonInfo lawson = Map({{u"Provider", u"Lawson.LawOLEDBC.1"}, {u"Custom", u"c"}, {u"Location", u"loc"},
                                       {u"Session UserID", u"x"}});
    EXPECT_EQ(PropNames(lawson), (std::vector<std::u16string>{u"Location", u"Custom"}));
    const DbAdoLogonInfo other = Map({{u"Provider", u"SQLite"}, {u"Location", u"loc"}, {u"Session UserID", u"x"}});
    EXPECT_EQ(PropNames(other), std::vector<std::u16string>{u"Session UserID"});
}

TEST_F(Mapping, SecretNamesAreMarked)
{
    const DbAdoLogonInfo info = Map({{u"Provider", u"SQLite"}, {u"Some Passwd", u"a"}, {u"AuthToken", u"b"},
                                     {u"Color", u"c"}});
    ASSERT_EQ(info.additionalProps.size(), 3u);
    // The mark comes from the name alone, as the one-letter values show. It is what keeps such a
    // value from being written back as a readable property later.
    EXPECT_EQ(info.additionalProps[0].isPassword, 1);
    EXPECT_EQ(info.additionalProps[1].isPassword, 1);
    EXPECT_EQ(info.additionalProps[2].isPassword, 0);
}

}  // namespace
