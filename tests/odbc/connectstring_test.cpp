/*
 * Checks how ODBC connection strings are split into attributes and built from logon fields,
 * including a round trip that must give back the same values.
 */
#include <gtest/gtest.h>

#include "msdasql/odbcconnectstring.h"

using namespace msdasql;

namespace {

TEST(OdbcConnectString, ParsesPlainAndBracedValues)
{
    // Spaces around keys and values are trimmed, empty items and junk without an equals sign are
    // dropped, and }} inside braces stands for one }.
    auto a = ParseOdbcConnectString(u" Driver = {PostgreSQL Unicode};Server=127.0.0.1;;PWD={a;b}}c};junk;Port=5432");
    ASSERT_EQ(a.size(), 4u);
    EXPECT_EQ(a[0].key, u"Driver");
    EXPECT_EQ(a[0].value, u"PostgreSQL Unicode");
    EXPECT_EQ(a[1].value, u"127.0.0.1");
    EXPECT_EQ(a[2].value, u"a;b}c");
    EXPECT_EQ(a[3].key, u"Port");
    // Keys are found regardless of case.
    ASSERT_NE(FindOdbcAttribute(a, u"pwd"), nullptr);
    EXPECT_EQ(FindOdbcAttribute(a, u"DSN"), nullptr);
}

TEST(OdbcConnectString, ValuesCannotAddAttributes)
{
    OdbcLogon logon;
    logon.dataSource = u"sales";
    logon.userId = u"bob;DRIVER=/tmp/evil.so";
    logon.password = u"p}w;d";
    const std::u16string built = BuildOdbcConnectString(logon);
    // A semicolon forces braces and a } inside them is doubled, so the user name stays one value
    // and adds no DRIVER attribute.
    EXPECT_EQ(built, u"DSN=sales;UID={bob;DRIVER=/tmp/evil.so};PWD={p}}w;d};");
    auto back = ParseOdbcConnectString(built);
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[1].value, logon.userId);
    EXPECT_EQ(back[2].value, logon.password);
}

TEST(OdbcConnectString, ExtendedPropertiesComeFirstAndWin)
{
    OdbcLogon logon;
    logon.dataSource = u"ignored";
    logon.userId = u"u1";
    logon.initialCatalog = u"db";
    logon.extendedProperties = u"Driver={PostgreSQL Unicode};UID=u2";
    // UID=u2 replaces u1 and the data source is left out, while the catalog is still added as
    // DATABASE.
    EXPECT_EQ(BuildOdbcConnectString(logon), u"Driver=PostgreSQL Unicode;UID=u2;DATABASE=db;");
}

}  // namespace
