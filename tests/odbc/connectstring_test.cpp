#include <gtest/gtest.h>

#include "msdasql/odbcconnectstring.h"
#include "tamlib/strconv.h"

using namespace msdasql;

namespace {

TEST(OdbcConnectString, ParsesPlainAndBracedValues)
{
    auto a = ParseOdbcConnectString(u" Driver = {PostgreSQL Unicode};Server=127.0.0.1;;PWD={a;b}}c};junk;Port=5432");
    ASSERT_EQ(a.size(), 4u);
    EXPECT_EQ(a[0].key, u"Driver");
    EXPECT_EQ(a[0].value, u"PostgreSQL Unicode");
    EXPECT_EQ(a[1].value, u"127.0.0.1");
    EXPECT_EQ(a[2].value, u"a;b}c");
    EXPECT_EQ(a[3].key, u"Port");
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

}  // namespace
