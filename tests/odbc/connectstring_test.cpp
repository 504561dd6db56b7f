#include <gtest/gtest.h>

#include "msdasql/odbcconnectstring.h"
#include "tamlib/strconv.h"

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

// psqlODBC reads a whole result into memory unless asked for its server-side
// cursor; a string or DSN that says otherwise keeps its own choice, and other
// drivers' strings pass unchanged.
TEST(OdbcConnectString, StreamingIsAskedOfPsqlOdbcOnlyWhereNothingSaysOtherwise)
{
    const struct {
        std::u16string in, out;
    } cases[] = {
        {u"DRIVER={PostgreSQL Unicode};Server=h", u"DRIVER={PostgreSQL Unicode};Server=h;UseDeclareFetch=1;Fetch=2000;"},
        {u"DRIVER=/usr/lib/x86_64-linux-gnu/odbc/psqlodbca.so;", u"DRIVER=/usr/lib/x86_64-linux-gnu/odbc/psqlodbca.so;"
                                                                  u"UseDeclareFetch=1;Fetch=2000;"},
        {u"DRIVER={PostgreSQL Unicode};usedeclarefetch=0", u"DRIVER={PostgreSQL Unicode};usedeclarefetch=0"},
        {u"DRIVER={PostgreSQL Unicode};Fetch=50;", u"DRIVER={PostgreSQL Unicode};Fetch=50;UseDeclareFetch=1;"},
        {u"DRIVER=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so;Database=x",
         u"DRIVER=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so;Database=x"},
        {u"DRIVER={No Such Driver}", u"DRIVER={No Such Driver}"},
        {u"Server=h", u"Server=h"},
    };
    for (const auto& c : cases) EXPECT_EQ(WithStreamingOptions(c.in), c.out) << TamLib500::ToUtf8(c.in);
}

// A value written at the top level that already was one braced value was
// braced again ("{{SQLite3}}}"); one that merely starts or ends with a brace,
// or whose "}" inside is not doubled, is still braced whole.
TEST(OdbcConnectString, WrittenValuesAreBracedOnlyWhenNotAlreadyBraced)
{
    const struct {
        std::u16string value, out;
    } cases[] = {
        {u"{SQLite3}", u"K={SQLite3};"},
        {u"SQLite3", u"K=SQLite3;"},
        {u"{PostgreSQL Unicode}", u"K={PostgreSQL Unicode};"},
        {u"PostgreSQL Unicode", u"K=PostgreSQL Unicode;"},
        {u"{a;b}}c d}", u"K={a;b}}c d};"},
        {u"{}", u"K={};"},
        {u"{a}b}", u"K={{a}}b}}};"},
        {u"{a}}", u"K={{a}}}}};"},
        {u"{a", u"K={{a};"},
        {u"a;b", u"K={a;b};"},
        {u" a ", u"K={ a };"},
        {u"{a};X=1", u"K={{a}};X=1};"},
    };
    for (const auto& c : cases) {
        std::u16string out;
        AppendWrittenOdbcAttribute(out, u"K", c.value);
        EXPECT_EQ(out, c.out) << TamLib500::ToUtf8(c.value);
        // Whatever was written, it reads back as one attribute.
        EXPECT_EQ(ParseOdbcConnectString(out).size(), 1u) << TamLib500::ToUtf8(c.value);
    }
}

}  // namespace
