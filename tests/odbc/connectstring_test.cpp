#include <gtest/gtest.h>

#include "msdasql/odbcconnectstring.h"
#include "msdasql/odbcvalues.h"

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

TEST(OdbcValues, DatesRoundTripAroundTheEpoch)
{
    struct Case {
        int y, m, d, h, mi, s;
        double ole;
    } cases[] = {
        {1899, 12, 30, 0, 0, 0, 0.0},  {1900, 1, 1, 0, 0, 0, 2.0},       {2024, 2, 29, 12, 0, 0, 45351.5},
        {1899, 12, 29, 6, 0, 0, -1.25}, {1, 1, 1, 0, 0, 0, -693593.0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(OleDateFromParts(c.y, c.m, c.d, c.h, c.mi, c.s, 0), c.ole) << c.y;
        auto back = PartsFromOleDate(c.ole);
        EXPECT_EQ(back.year, c.y);
        EXPECT_EQ(back.month, c.m);
        EXPECT_EQ(back.day, c.d);
        EXPECT_EQ(back.hour, c.h);
    }
}

TEST(OdbcValues, DecimalTexts)
{
    struct Case {
        std::u16string in;
        bool ok;
        std::u16string out;
    } cases[] = {
        {u"-123.4500", true, u"-123.4500"},
        {u"0.001", true, u"0.001"},
        {u"1e3", true, u"1000"},
        {u"79228162514264337593543950335", true, u"79228162514264337593543950335"},
        {u"79228162514264337593543950336", false, u""},
        {u"12abc", false, u""},
        {u"", false, u""},
    };
    for (const auto& c : cases) {
        auto d = ParseDecimal(c.in);
        ASSERT_EQ(d.has_value(), c.ok) << std::string(c.in.begin(), c.in.end());
        if (d) {
            EXPECT_EQ(DecimalText(*d), c.out);
        }
    }
}

TEST(OdbcValues, GuidTexts)
{
    auto g = ParseGuid(u"{00000556-0000-0010-8000-00AA006D2EA4}");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->Data1, 0x556u);
    EXPECT_EQ(g->Data4[7], 0xA4);
    EXPECT_EQ(GuidText(*g), u"00000556-0000-0010-8000-00aa006d2ea4");
    EXPECT_FALSE(ParseGuid(u"00000556-0000-0010-8000_00AA006D2EA4"));
}

}  // namespace
