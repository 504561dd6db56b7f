/*
 * Checks the connection string parser and formatter, the table name quoting and the removal of
 * passwords from driver strings, mostly through tables of literal cases. Parsed items are compared
 * as an ordered list, so a lost, merged or reordered key fails as well as a wrong value. The
 * formatter is judged by feeding its text back to the parser, which leaves it free to choose how a
 * value is quoted. Loops print the text at hand on failure, since one test covers many of them.
 */
#include <gtest/gtest.h>

#include "adodb/connstr.h"
#include "adodb/cursor.h"
#include "tamlib/strconv.h"

using namespace adocore;

namespace {

using Items = std::vector<std::pair<std::u16string, std::u16string>>;

TEST(ConnectionString, SplitsQuotedAndPlainValues)
{
    struct Case {
        const char16_t* text;
        Items items;
    };
    // A doubled quote inside a quoted value stands for one, so 'it''s;x' gives it's;x and its
    // semicolon does not end the value. Blanks around bare keys and values are dropped, and empty
    // segments between semicolons yield no item. Braces stay part of the value.
    const Case cases[] = {
        {u"Provider=SQLite;Data Source=/tmp/a.db", {{u"Provider", u"SQLite"}, {u"Data Source", u"/tmp/a.db"}}},
        {u"  Data Source = spaced  ; ;", {{u"Data Source", u"spaced"}}},
        {u"Password='it''s;x';User ID=\"a\"\"b\"", {{u"Password", u"it's;x"}, {u"User ID", u"a\"b"}}},
        {u"Extended Properties=\"Driver={PostgreSQL Unicode};Server=127.0.0.1\"",
         {{u"Extended Properties", u"Driver={PostgreSQL Unicode};Server=127.0.0.1"}}},
        {u"Driver={SQLite3 ODBC Driver;x};Database=d", {{u"Driver", u"{SQLite3 ODBC Driver;x}"}, {u"Database", u"d"}}},
        {u"Empty=;Next=1", {{u"Empty", u""}, {u"Next", u"1"}}},
        {u"", {}},
        {u"A='q'  ", {{u"A", u"q"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseConnectionString(c.text).items, c.items) << TamLib500::ToUtf8(c.text);
}

TEST(ConnectionString, RejectsMalformedTextWithoutReadingPastTheEnd)
{
    // In A="x"" the last two quotes form an escaped quote, so the value is still open when the
    // text ends. A=" stops right behind the opening quote.
    for (const char16_t* bad : {u"Password='open", u"A=\"x\"\"", u"NoEquals", u"=value", u"A='x' junk;B=1", u"A=\""}) {
        try {
            ParseConnectionString(bad);
            ADD_FAILURE() << TamLib500::ToUtf8(bad);
        } catch (const EngineError& e) {
            EXPECT_EQ(e.hr(), adErrInvalidArgument);
            EXPECT_EQ(e.description().find(u"open"), std::u16string::npos);  // the value is not echoed
        }
    }
}

TEST(ConnectionString, FormatsSoThatItReadsBack)
{
    dbprov::ConnectionKeys keys;
    // Each value needs different care: x;y holds the separator, B and C hold one and both kinds of
    // quote, and the blanks of D would be trimmed if it were written bare.
    keys.items = {{u"Provider", u"SQLite.1"}, {u"A", u"x;y"}, {u"B", u"say \"hi\""}, {u"C", u"it's \"both\""},
                  {u"D", u" pad "}, {u"Driver", u"{PostgreSQL Unicode}"}, {u"E", u""}};
    auto text = FormatConnectionString(keys);
    EXPECT_EQ(ParseConnectionString(text).items, keys.items) << TamLib500::ToUtf8(text);
    EXPECT_TRUE(IsPasswordKey(u"PWD"));
    EXPECT_TRUE(IsPasswordKey(u"password"));
    EXPECT_FALSE(IsPasswordKey(u"User ID"));
}

// A value with an unbalanced brace was written bare and then swallowed the
// keys behind it when read back.
TEST(ConnectionString, AwkwardValuesReadBackAsTheSameKeys)
{
    const std::u16string values[] = {
        u"/data/x{.db", u"x}.db", u"{a;b}", u"{a}b}", u"{a}}b}", u"{a};b{", u"{a};{b}", u"{", u"}", u"{}", u"}{",
        u"{{a}", u"{a}}", u"a;b", u"'q", u"q'", u"\"dq\"", u"it's \"both\"", u" lead", u"trail ", u"\t", u"x=y;z=w",
        u"Password=p", u"{a;b} ", u"' ;", u"", u"plain", u"a{b}c", u"{a\"b}", u"}}", u"{'}",
    };
    for (const std::u16string& value : values) {
        dbprov::ConnectionKeys keys;
        // The awkward value comes first, so a value that runs too far takes User ID or Password
        // with it and the comparison shows it.
        keys.items = {{u"Data Source", value}, {u"User ID", u"u"}, {u"Password", u"p"}};
        const std::u16string text = FormatConnectionString(keys);
        std::vector<std::pair<std::u16string, std::u16string>> read;
        try {
            read = ParseConnectionString(text).items;
        } catch (const EngineError&) {
            ADD_FAILURE() << "does not read back: " << TamLib500::ToUtf8(text);
            // Nothing was read, so comparing would only report the same failure twice.
            continue;
        }
        EXPECT_EQ(read, keys.items) << TamLib500::ToUtf8(text);
        // Written again, it is the same text.
        dbprov::ConnectionKeys again;
        again.items = read;
        EXPECT_EQ(FormatConnectionString(again), text);
    }
}

TEST(QuoteTableName, QuotesEachPartAndDoublesQuotes)
{
    struct Case {
        const char16_t* name;
        const char16_t* quoted;
    };
    // A bare name is split at the separator, while a part that is already quoted stays whole:
    // "my.table" is one part, main.orders is two.
    const Case cases[] = {
        {u"orders", u"\"orders\""},
        {u"main.orders", u"\"main\".\"orders\""},
        {u"a\"b", u"\"a\"\"b\""},
        {u"x; DROP TABLE t", u"\"x; DROP TABLE t\""},
        {u"\"my.table\"", u"\"my.table\""},
        {u"\"s\".\"t\"\"q\"", u"\"s\".\"t\"\"q\""},
        {u"cat.sch.tab", u"\"cat\".\"sch\".\"tab\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QuoteTableName(c.name, u"\"", u"\"", u"."), c.quoted) << TamLib500::ToUtf8(c.name);
    // With different opening and closing quotes the closing one is doubled: a]b becomes [a]]b].
    EXPECT_EQ(QuoteTableName(u"a]b.c", u"[", u"]", u"."), u"[a]]b].[c]");
    for (const char16_t* bad : {u"", u"  ", u"a..b", u"a.", u".a", u"\"open", u"\"a\"x"})
        EXPECT_THROW(QuoteTableName(bad, u"\"", u"\"", u"."), EngineError) << TamLib500::ToUtf8(bad);
}

// A driver string read back after the logon kept its PWD attribute.
TEST(ConnectionString, DriverStringLosesOnlyItsPasswords)
{
    struct Case {
        const char16_t* text;
        const char16_t* kept;
    };
    // In {a;b}}c} the doubled brace is literal, so the value ends at the last brace and the
    // semicolon inside goes with it. A value that is never closed takes the rest of the text. Keys
    // match whole, which keeps PWDX.
    const Case cases[] = {
        {u"Driver=x;UID=u;PWD=secret;Database=d", u"Driver=x;UID=u;Database=d"},
        {u"PWD={a;b}}c};Server=s", u"Server=s"},
        {u"Server=s;pwd = {x}}}", u"Server=s"},
        {u"Driver={PostgreSQL Unicode};Password=p;Port=1;", u"Driver={PostgreSQL Unicode};Port=1"},
        {u"Server=s;PWD={never closed", u"Server=s"},
        {u"PWDX=kept;Database=d", u"PWDX=kept;Database=d"},
        {u"", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WithoutPasswordAttributes(c.text), c.kept) << TamLib500::ToUtf8(c.text);
}

}  // namespace
