// The SQL, literals, filters and name splitting of every dialect, as texts.
#include <algorithm>
#include <atomic>
#include <limits>
#include <thread>
#include <vector>

#include "qbtest.h"
#include "win32/globalmem.h"

using namespace qbtest;

namespace {

// The last two members are the opening and closing quote characters put around names. The first
// two texts identify the connection, and the generator has to pick the dialect from them.
const Target SQLSERVER{u"SQLOLEDB.1", u"NativeSQLServer", u'[', u']'};
const Target ORACLE{u"SQORA32", u"ODBC3Oracle10", u'"', u'"'};
const Target ACCESS{u"Microsoft.Jet.OLEDB.4.0", u"NativeAccess", u'[', u']'};
const Target DB2{u"DB2CLI", u"ODBC3DB2", u'"', u'"'};
const Target INFORMIX{u"VXINF28", u"ODBC3Informix", u'"', u'"'};
const Target SYBASE{u"ASEOLEDB", u"NativeSybase", u'"', u'"'};
const Target SQLITE{u"SQLite.1", u"ADODefault", u'"', u'"'};
// Shares its second text with UNQUOTED below, yet the two must give different SQL, for instance
// TRUE against 1 for a boolean. That text alone therefore cannot decide the dialect.
const Target POSTGRES{u"psqlodbcw", u"ODBC3Default", u'"', u'"'};
// Zero for both quote characters means that names are written bare, as in o.id. It also makes the
// generator refuse names that would need quoting.
const Target UNQUOTED{u"SomeDriver", u"ODBC3Default", 0, 0};

// Orders of a schema joined to customers, filtered on several value types,
// sorted, at most five rows.
Query Representative()
{
    // The query is built anew on each call and returned by value, so no test case or thread sees
    // changes made by another.
    Query q;
    DbTableInfo* o = q.table(u"Orders", u"o", {u"Sales", u"dbo"});
    DbTableInfo* c = q.table(u"Customers", u"c");
    q.select(o, u"id");
    q.select(c, u"name");
    // The join tree decides how the tables appear in FROM. The order of the two leaves matters for
    // a left outer join: every order is kept, with or without a customer.
    q.def->joinTree = Join(DbJoinOp_LeftOuter, JoinLeaf(o), JoinLeaf(c),
                           Link(DbLinkOp_Equal, LinkValue(FieldRef(o, u"cid")), LinkValue(FieldRef(c, u"id"))));
    // The conditions cover a timestamp, a date, a boolean and a text, the value types whose
    // literals differ between dialects. The text O'5%_ holds a quote and both LIKE wildcards, so
    // its quote must be doubled to O''5, its wildcards escaped as !%!_ (or [%][_] on Access), and
    // one live % added at the end for the prefix match.
    q.where(All({Leaf(NewField(o, u"placed"), DbSelectionOp_GreaterOrEqual, Stamp(2024, 1, 2, 3, 4, 5)),
                 Leaf(NewField(c, u"born"), DbSelectionOp_Less, Date(1990, 12, 31)),
                 Leaf(NewField(c, u"vip"), DbSelectionOp_Equal, Bool(true)),
                 Leaf(NewField(c, u"name"), DbSelectionOp_StartsWith, Str(u"O'5%_"))}));
    // The false asks for descending order, which appears as DESC in each expected text.
    q.sort(o, u"id", false);
    return q;
}

}  // namespace

TEST(Dialects, RepresentativeQueryInEveryDialect)
{
    // The row limit is where the dialects differ most in shape. TOP 5 and FIRST 5 stand before the
    // select list and FETCH FIRST stands last. Oracle needs the sorted query wrapped in an outer
    // one, because ROWNUM is assigned before ORDER BY is applied and would otherwise limit the
    // rows before they are sorted. The texts are compared in full, so even the double spaces after
    // FROM and WHERE count.
    const struct {
        const char* name;
        const Target& target;
        const char16_t* expected;
    } cases[] = {
        {"SQL Server", SQLSERVER,
         u" SELECT TOP 5 [o].[id], [c].[name] FROM   [Sales].[dbo].[Orders] [o] LEFT OUTER JOIN [Customers] [c] ON "
         u"[o].[cid] = [c].[id] WHERE  ([o].[placed] >= {ts '2024-01-02 03:04:05'}) AND ([c].[born] < {d "
         u"'1990-12-31'}) AND ([c].[vip] = 1) AND ([c].[name] LIKE N'O''5!%!_%' ESCAPE '!') ORDER BY [o].[id] DESC"},
        {"Oracle", ORACLE,
         u"SELECT * FROM (SELECT \"o\".\"id\", \"c\".\"name\" FROM \"Sales\".\"dbo\".\"Orders\" \"o\" LEFT OUTER "
         u"JOIN \"Customers\" \"c\" ON \"o\".\"cid\" = \"c\".\"id\" WHERE (\"o\".\"placed\" >= TIMESTAMP "
         u"'2024-01-02 03:04:05') AND (\"c\".\"born\" < DATE '1990-12-31') AND (\"c\".\"vip\" = 1) AND "
         u"(\"c\".\"name\" LIKE 'O''5!%!_%' ESCAPE '!') ORDER BY \"o\".\"id\" DESC) WHERE ROWNUM <= 5"},
        {"Access", ACCESS,
         u" SELECT TOP 5 [o].[id], [c].[name] FROM   [Sales].[dbo].[Orders] [o] LEFT OUTER JOIN [Customers] [c] ON "
         u"[o].[cid] = [c].[id] WHERE  ([o].[placed] >= #2024-01-02 03:04:05#) AND ([c].[born] < #1990-12-31#) AND "
         u"([c].[vip] = TRUE) AND ([c].[name] LIKE 'O''5[%][_]%') ORDER BY [o].[id] DESC"},
        {"DB2", DB2,
         u" SELECT \"o\".\"id\", \"c\".\"name\" FROM   \"Sales\".\"dbo\".\"Orders\" \"o\" LEFT OUTER JOIN "
         u"\"Customers\" \"c\" ON \"o\".\"cid\" = \"c\".\"id\" WHERE  (\"o\".\"placed\" >= TIMESTAMP '2024-01-02 "
         u"03:04:05') AND (\"c\".\"born\" < DATE '1990-12-31') AND (\"c\".\"vip\" = 1) AND (\"c\".\"name\" LIKE "
         u"'O''5!%!_%' ESCAPE '!') ORDER BY \"o\".\"id\" DESC FETCH FIRST 5 ROWS ONLY"},
        {"Informix", INFORMIX,
         u" SELECT FIRST 5 \"o\".\"id\", \"c\".\"name\" FROM   \"Sales\".\"dbo\".\"Orders\" \"o\" LEFT OUTER JOIN "
         u"\"Customers\" \"c\" ON \"o\".\"cid\" = \"c\".\"id\" WHERE  (\"o\".\"placed\" >= DATETIME (2024-01-02 "
         u"03:04:05) YEAR TO SECOND) AND (\"c\".\"born\" < DATETIME (1990-12-31) YEAR TO DAY) AND (\"c\".\"vip\" = "
         u"1) AND (\"c\".\"name\" LIKE 'O''5!%!_%' ESCAPE '!') ORDER BY \"o\".\"id\" DESC"},
        {"Sybase", SYBASE,
         u" SELECT TOP 5 \"o\".\"id\", \"c\".\"name\" FROM   \"Sales\".\"dbo\".\"Orders\" \"o\" LEFT OUTER JOIN "
         u"\"Customers\" \"c\" ON \"o\".\"cid\" = \"c\".\"id\" WHERE  (\"o\".\"placed\" >= {ts '2024-01-02 "
         u"03:04:05'}) AND (\"c\".\"born\" < {d '1990-12-31'}) AND (\"c\".\"vip\" = 1) AND (\"c\".\"name\" LIKE "
         u"N'O''5!%!_%' ESCAPE '!') ORDER BY \"o\".\"id\" DESC"},
        {"generic ODBC without quotes", UNQUOTED,
         u" SELECT o.id, c.name FROM   Sales.dbo.Orders o LEFT OUTER JOIN Customers c ON o.cid = c.id WHERE  "
         u"(o.placed >= {ts '2024-01-02 03:04:05'}) AND (c.born < {d '1990-12-31'}) AND (c.vip = 1) AND (c.name LIKE "
         u"'O''5!%!_%' ESCAPE '!') ORDER BY o.id DESC FETCH FIRST 5 ROWS ONLY"},
    };
    for (const auto& c : cases) {
        // The temporary query lives until the end of this full expression, so its definition is
        // still valid while Generate reads it. The 5 is the row limit.
        const Result result = Generate(c.target, *Representative().def, 5);
        // An ASSERT leaves the whole test function, so dialects later in the table are not checked
        // once one fails to generate. The streamed name tells which one it was.
        ASSERT_EQ(result.code, 0u) << c.name << ": " << Utf8(result.message);
        EXPECT_EQ(Utf8(result.text), Utf8(c.expected)) << c.name;
    }
}

// A top-N rule matched its ranked groups with "=", which drops the NULL group
// after it has taken one of the places.
TEST(Dialects, TopNMatchesTheNullGroupInEveryDialect)
{
    const struct {
        const char* name;
        const Target& target;
        // In SQL, NULL = NULL is unknown rather than true, so each match needs a form that accepts
        // two NULLs. SQLite has IS and PostgreSQL has IS NOT DISTINCT FROM for this; the others
        // spell it out with an OR over two IS NULL tests.
        const char* match;  // the group's match in the rule's subquery
    } cases[] = {
        {"SQL Server", SQLSERVER, "(qb_ranked.qb_g = [c].[city] OR (qb_ranked.qb_g IS NULL AND [c].[city] IS NULL))"},
        {"Oracle", ORACLE, "(qb_ranked.qb_g = \"c\".\"city\" OR (qb_ranked.qb_g IS NULL AND \"c\".\"city\" IS NULL))"},
        {"DB2", DB2, "(qb_ranked.qb_g = \"c\".\"city\" OR (qb_ranked.qb_g IS NULL AND \"c\".\"city\" IS NULL))"},
        {"Informix", INFORMIX, "(qb_ranked.qb_g = \"c\".\"city\" OR (qb_ranked.qb_g IS NULL AND \"c\".\"city\" IS NULL))"},
        {"SQLite", SQLITE, "qb_ranked.qb_g IS \"c\".\"city\""},
        {"PostgreSQL", POSTGRES, "qb_ranked.qb_g IS NOT DISTINCT FROM \"c\".\"city\""},
        {"generic ODBC without quotes", UNQUOTED, "(qb_ranked.qb_g = c.city OR (qb_ranked.qb_g IS NULL AND c.city IS NULL))"},
    };
    for (const auto& c : cases) {
        Query q;
        DbTableInfo* t = q.table(u"customers", u"c");
        q.select(t, u"id");
        // Groups by city and ranks the groups by their largest id, keeping three. City is the
        // group field, so c.city is what has to match qb_g.
        q.topN(NewField(t, u"city"), NewField(t, u"id", DbSummaryOp_Maximum), 3, false);
        const Result result = Generate(c.target, *q.def);
        ASSERT_EQ(result.code, 0u) << c.name << ": " << Utf8(result.message);
        // Only the match is looked for, so the rest of the top-N subquery may change without
        // breaking this test. The full text is printed on failure.
        EXPECT_NE(Utf8(result.text).find(c.match), std::string::npos) << c.name << ": " << Utf8(result.text);
    }
}

TEST(Dialects, LiteralsOfEveryValueType)
{
    // The leading zero byte shows that the length comes from the memory block and not from a
    // terminator: all three bytes must appear, two hex digits each, as X'00AB27'.
    const uint8_t bytes[] = {0x00, 0xAB, 0x27};
    // A moveable block is reached through its handle, so it has to be locked to get an address for
    // the copy and unlocked afterwards.
    HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, sizeof bytes);
    std::memcpy(GlobalLock(handle), bytes, sizeof bytes);
    GlobalUnlock(handle);
    std::unique_ptr<DbValue> blob(new DbValue(blobValue, &handle, 1));
    // The handle is freed before any literal is made, so the value must hold its own copy of the
    // bytes by now.
    GlobalFree(handle);

    // The constructor receives only an address, so the type tag and the C++ type of v must agree
    // in width; that is why the cases below spell out int8_t, uint16_t and so on. The address is
    // that of the lambda's parameter, which is gone on return, so the value has to copy what it
    // points to.
    auto typed = [](uint32_t type, auto v) { return std::unique_ptr<DbValue>(new DbValue(type, &v, 1)); };
    // The second member counts seconds since midnight: 3600 + 120 + 3 = 3723, which is 01:02:03.
    // The third counts nanoseconds, so 500000000 is written as .5 after the seconds.
    DbDateTime fractional{JulianDayFromDate(2024, 2, 29), 3600 + 120 + 3, 500000000};
    // Integers are tested at the ends of their ranges. The 64-bit minimum is written as
    // -9223372036854775807 - 1 because its positive counterpart does not fit a signed 64-bit
    // literal. Doubles carry an exponent, so 2.0 becomes 2E0 and not the integer 2, and the sign
    // of -0.0 is kept. Currency is an integer scaled by 10000: -12345 gives -1.2345. A value made
    // from a type alone holds nothing and is written as NULL.
    const struct {
        const char* what;
        const Target& target;
        std::unique_ptr<DbValue> value;
        const char16_t* expected;
    } cases[] = {
        {"int8s", SQLITE, typed(int8sValue, int8_t{-128}), u"-128"},
        {"int8u", SQLITE, typed(int8uValue, uint8_t{255}), u"255"},
        {"int16s", SQLITE, typed(int16sValue, int16_t{-32768}), u"-32768"},
        {"int16u", SQLITE, typed(int16uValue, uint16_t{65535}), u"65535"},
        {"int32s", SQLITE, typed(int32sValue, int32_t{-2147483647 - 1}), u"-2147483648"},
        {"int32u", SQLITE, typed(int32uValue, uint32_t{4294967295u}), u"4294967295"},
        {"int64s", SQLITE, typed(int64sValue, int64_t{-9223372036854775807 - 1}), u"-9223372036854775808"},
        {"int64u", SQLITE, typed(int64uValue, uint64_t{18446744073709551615ull}), u"'18446744073709551615'"},  // beyond SQLite integers: its digits as text
        {"int64u on PostgreSQL", POSTGRES, typed(int64uValue, uint64_t{18446744073709551615ull}), u"18446744073709551615"},
        {"opaque64", SQLITE, typed(opaque64Value, int64_t{-5}), u"-5"},
        {"number", SQLITE, typed(numberValue, 0.1), u"1E-1"},
        {"large number", SQLITE, typed(numberValue, 1e300), u"1E300"},
        {"whole number", SQLITE, typed(numberValue, 2.0), u"2E0"},
        {"negative zero", SQLITE, typed(numberValue, -0.0), u"-0E0"},
        {"number on PostgreSQL", POSTGRES, typed(numberValue, 2.5), u"CAST('2.5E0' AS DOUBLE PRECISION)"},
        {"number on Oracle", ORACLE, typed(numberValue, -2.0), u"-2E0D"},
        {"currency", SQLITE, typed(currencyValue, int64_t{-12345}), u"-1.2345"},
        {"decimal", SQLITE, std::unique_ptr<DbValue>(Dec(u"-12345678901234567890.125")), u"-12345678901234567890.125"},
        {"boolean", POSTGRES, typed(booleanValue, uint16_t{1}), u"TRUE"},
        {"boolean 0/1", SQLSERVER, typed(booleanValue, uint16_t{0}), u"0"},
        {"date", SQLITE, std::unique_ptr<DbValue>(Date(2024, 2, 29)), u"'2024-02-29'"},
        {"time", POSTGRES, std::unique_ptr<DbValue>(Time(23, 59, 58)), u"TIME '23:59:58'"},
        {"time on Oracle", ORACLE, std::unique_ptr<DbValue>(Time(1, 2, 3)), u"TO_DATE('01:02:03', 'HH24:MI:SS')"},
        {"fractional datetime", POSTGRES, typed(datetimeValue, fractional), u"TIMESTAMP '2024-02-29 01:02:03.5'"},
        {"text", SQLITE, std::unique_ptr<DbValue>(Str(u"it's; -- /* */")), u"'it''s; -- /* */'"},
        {"national text", SQLSERVER, std::unique_ptr<DbValue>(Str(u"Zoë")), u"N'Zoë'"},
        {"backslash on PostgreSQL", POSTGRES, std::unique_ptr<DbValue>(Str(u"a\\'b")), u"E'a\\\\''b'"},
        {"memo", SQLITE, std::unique_ptr<DbValue>(new DbValue(memoValue, const_cast<char16_t*>(u"m"), 1)), u"'m'"},
        {"binary", SQLITE, std::move(blob), u"X'00AB27'"},
        {"empty value", SQLITE, std::unique_ptr<DbValue>(new DbValue(int32sValue)), u"NULL"},
    };
    for (const auto& c : cases) {
        const Result result = Literal(c.target, c.value.get());
        EXPECT_EQ(result.code, 0u) << c.what << ": " << Utf8(result.message);
        EXPECT_EQ(Utf8(result.text), Utf8(c.expected)) << c.what;
    }
}

TEST(Dialects, ValuesWithoutALiteralAreRefused)
{
    // Built as a variable because the value constructor takes an address. The const_cast only fits
    // its non-const parameter.
    const double notANumber = std::numeric_limits<double>::quiet_NaN();
    std::unique_ptr<DbValue> nan(new DbValue(numberValue, const_cast<double*>(&notANumber), 1));
    // A day number of -1 stands for no calendar date, so there are no year, month and day to
    // write.
    DbDateTime noDate{-1, 0, 0};
    std::unique_ptr<DbValue> badDate(new DbValue(dateValue, &noDate, 1));
    // A list has a meaning only as the operand of an operator such as IN; by itself it is not one
    // literal.
    std::unique_ptr<DbValue> list(List({Int(1)}));
    void* nothing = nullptr;
    std::unique_ptr<DbValue> object(new DbValue(interfaceValue, &nothing, 1));
    // The values come from four differently named owners, so the loop borrows plain pointers. The
    // owners outlive it and do the deleting.
    for (const DbValue* value : {nan.get(), badDate.get(), list.get(), object.get()}) {
        const Result result = Literal(SQLITE, value);
        // Any error code will do here, but the refusal must come with a message and with no partly
        // written text that a caller might use.
        EXPECT_NE(result.code, 0u);
        EXPECT_FALSE(result.message.empty());
        EXPECT_TRUE(result.text.empty());
    }
}

TEST(Dialects, NamesThatCannotBeQuotedSafelyAreRefused)
{
    // With no quote characters these names would go bare into the SQL. The set covers a space, a
    // semicolon, a leading digit, a quote and a letter outside ASCII.
    for (const char16_t* name : {u"a b", u"x;DROP", u"1abc", u"na\"me", u"é"}) {
        Query q;
        DbTableInfo* t = q.table(name);
        q.select(t, u"id");
        const Result result = Generate(UNQUOTED, *q.def);
        EXPECT_EQ(result.code, DbErr_InvalidArgument) << Utf8(name);
        // The message must quote the offending name, so that a user can find it in a larger query.
        EXPECT_NE(result.message.find(name), std::u16string::npos) << Utf8(result.message);
    }
    // The counterpart to the refusals: letters, an underscore and a digit that is not first are
    // accepted without quotes.
    Query fine;
    fine.select(fine.table(u"Order_Lines2"), u"id");
    EXPECT_EQ(Generate(UNQUOTED, *fine.def).text, u" SELECT Order_Lines2.id FROM   Order_Lines2");

    // Inside brackets only the closing one is doubled. The table a]b[c becomes [a]]b[c], where the
    // [ stays single, and the column ] becomes []]].
    Query brackets;
    brackets.select(brackets.table(u"a]b[c", u"x]"), u"]");
    EXPECT_EQ(Generate(SQLSERVER, *brackets.def).text, u" SELECT [x]]].[]]] FROM   [a]]b[c] [x]]]");
}

TEST(Dialects, StoredProcedureCalls)
{
    auto call = [](const Target& target) {
        Query q;
        // The name is stored wrapped in Proc( ), and the calls below must contain only the inner
        // GetOrders, quoted by itself after its schema.
        DbTableInfo* p = q.table(u"Proc(GetOrders)", u"", {u"dbo"});
        // The table type is what turns the query into a procedure call. It is set by hand because
        // the helper is given only names.
        p->tableType = TableType_StoredProc;
        // One parameter of each direction. The input and input/output values are written as
        // literals in this order, and the output parameter is NULL where it is passed at all. The
        // return value is left out of every call, since it is not an argument.
        q.parameter(u"@from", DbParameterDirection_Input, Date(2024, 1, 1));
        q.parameter(u"@name", DbParameterDirection_InputOutput, Str(u"O'Neil"));
        q.parameter(u"@count", DbParameterDirection_Output, nullptr);
        q.parameter(u"@return", DbParameterDirection_ReturnValue, nullptr);
        return Generate(target, *q.def);
    };
    EXPECT_EQ(Utf8(call(SQLSERVER).text), "EXEC [dbo].[GetOrders] {d '2024-01-01'}, N'O''Neil', NULL");
    // Fault guarded: an output parameter passed to a PostgreSQL function as
    // NULL, which names a function that does not exist.
    EXPECT_EQ(Utf8(call(POSTGRES).text), "SELECT * FROM \"dbo\".\"GetOrders\"(DATE '2024-01-01', 'O''Neil')");
    EXPECT_EQ(Utf8(call(ORACLE).text), "{CALL \"dbo\".\"GetOrders\"(DATE '2024-01-01', 'O''Neil', NULL)}");
    EXPECT_EQ(Utf8(call(ACCESS).text), "EXECUTE [dbo].[GetOrders] #2024-01-01#, 'O''Neil', NULL");
    // SQLite has no stored procedures, so the call is refused with a message instead of being
    // written in some other dialect's form.
    const Result sqlite = call(SQLITE);
    EXPECT_EQ(sqlite.code, DbErr_NotSupported);
    EXPECT_FALSE(sqlite.message.empty());
}

TEST(Dialects, TablesAndFieldsThatDoNotBelongToTheQuery)
{
    Query q;
    q.table(u"a", u"x");
    // Owned by the test and never added to the query. Both its name and its alias differ from
    // those of the query's table, so no lookup can match it.
    std::unique_ptr<DbTableInfo> stranger(NewTable(u"b", u"y"));
    q.select(stranger.get(), u"id");
    const Result result = Generate(SQLITE, *q.def);
    EXPECT_EQ(result.code, DbErr_InvalidArgument);
    EXPECT_NE(result.message.find(u"not part of the query"), std::u16string::npos);

    // A host record under the same alias stands for the definition's table.
    Query byAlias;
    byAlias.table(u"a", u"x");
    std::unique_ptr<DbTableInfo> sameAlias(NewTable(u"other", u"x"));
    // The sort and the selected field both go through the foreign record. The expected text keeps
    // the table name a from the definition and not the record's own name, other.
    byAlias.sort(sameAlias.get(), u"id");
    byAlias.select(sameAlias.get(), u"id");
    EXPECT_EQ(Generate(SQLITE, *byAlias.def).text, u" SELECT \"x\".\"id\" FROM   \"a\" \"x\" ORDER BY \"x\".\"id\"");

    // Two tables without aliases: each field keeps its own.
    Query twoPlain;
    DbTableInfo* one = twoPlain.table(u"one");
    DbTableInfo* two = twoPlain.table(u"two");
    // The fields are selected in the reverse of the table order. With no aliases to tell the
    // tables apart, a lookup that settled for the first table would show as "one"."b".
    twoPlain.select(two, u"b");
    twoPlain.select(one, u"a");
    EXPECT_EQ(Generate(SQLITE, *twoPlain.def).text, u" SELECT \"two\".\"b\", \"one\".\"a\" FROM   \"one\", \"two\"");
}

TEST(Dialects, MalformedDefinitionsAreRefusedWithARecord)
{
    // Each refusal must carry the given code and a non-empty message. The query is passed by
    // reference, so the helper takes no copy of it.
    auto refused = [](Query& q, uint32_t code) {
        const Result result = Generate(SQLITE, *q.def);
        EXPECT_EQ(result.code, code);
        EXPECT_FALSE(result.message.empty());
    };
    Query unknownOp;
    DbTableInfo* t = unknownOp.table(u"t");
    // 77 stands where an operator code is expected and has to be refused as unsupported, not
    // written as some default comparison.
    unknownOp.where(Leaf(NewField(t, u"a"), 77, Int(1)));
    refused(unknownOp, DbErr_NotSupported);

    Query noLink;
    DbTableInfo* a = noLink.table(u"a");
    DbTableInfo* b = noLink.table(u"b");
    // An inner join whose condition is null. Without the check the result would be an ON with
    // nothing after it, or a cross product nobody asked for.
    noLink.def->joinTree = Join(DbJoinOp_Inner, JoinLeaf(a), JoinLeaf(b), nullptr);
    refused(noLink, DbErr_InvalidArgument);

    Query deep;
    DbTableInfo* d = deep.table(u"t");
    DbSelectionNode* node = Leaf(NewField(d, u"a"), DbSelectionOp_Equal, Int(1));
    // Each pass makes the previous node the only child of a new AND group, so the tree ends up 500
    // groups deep around a single condition. Nesting this deep has to give an error, not a text or
    // an exhausted stack.
    for (int i = 0; i < 500; ++i) node = All({node});
    deep.where(node);
    refused(deep, DbErr_NotSupported);

    Query rangeless;
    DbTableInfo* r = rangeless.table(u"t");
    // BETWEEN needs a range value with two bounds, and a single integer has none to give.
    rangeless.where(Leaf(NewField(r, u"a"), DbSelectionOp_Between, Int(1)));
    refused(rangeless, DbErr_InvalidArgument);

    Query fullOnAccess;
    DbTableInfo* x = fullOnAccess.table(u"x");
    DbTableInfo* y = fullOnAccess.table(u"y");
    fullOnAccess.def->joinTree = Join(DbJoinOp_FullOuter, JoinLeaf(x), JoinLeaf(y),
                                      Link(DbLinkOp_Equal, LinkValue(FieldRef(x, u"k")), LinkValue(FieldRef(y, u"k"))));
    // Access SQL has no full outer join. The target is not SQLite here, so the helper above cannot
    // be used.
    const Result access = Generate(ACCESS, *fullOnAccess.def);
    EXPECT_EQ(access.code, DbErr_NotSupported);
}

// Guards against a describe that evaluates its expression where the server
// would describe it for no row (PostgreSQL), and against one that asks for no
// row where the server types an expression from its first row (SQLite) or
// is not known to leave the select list unevaluated.
TEST(Dialects, DescribeAsksForNoRowOnlyWhereTheServerDescribesWithoutOne)
{
    // Only in the PostgreSQL case do the two texts differ: LIMIT 0 to describe and LIMIT 1
    // otherwise. For the other three the describe flag must change nothing.
    const struct {
        const Target& target;
        const char16_t* described;  // with the describe flag
        const char16_t* limited;    // without it
    } cases[] = {
        {POSTGRES, u" SELECT (1) AS \"e\" FROM   \"t\" LIMIT 0", u" SELECT (1) AS \"e\" FROM   \"t\" LIMIT 1"},
        {SQLITE, u" SELECT (1) AS \"e\" FROM   \"t\" LIMIT 1", u" SELECT (1) AS \"e\" FROM   \"t\" LIMIT 1"},
        {SQLSERVER, u" SELECT TOP 1 (1) AS [e] FROM   [t]", u" SELECT TOP 1 (1) AS [e] FROM   [t]"},
        {DB2, u" SELECT (1) AS \"e\" FROM   \"t\" FETCH FIRST 1 ROWS ONLY",
         u" SELECT (1) AS \"e\" FROM   \"t\" FETCH FIRST 1 ROWS ONLY"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf8(c.target.driver));
        Query q;
        q.table(u"t");
        q.expression(u"e", u"1");
        // The same definition is generated twice, first with the describe flag and then without
        // it, both with a limit of one row. This also shows that the first call leaves the
        // definition fit for reuse.
        const Result described = Generate(c.target, *q.def, 1, true);
        ASSERT_EQ(described.code, 0u) << Utf8(described.message);
        EXPECT_EQ(described.text, c.described);
        const Result limited = Generate(c.target, *q.def, 1);
        ASSERT_EQ(limited.code, 0u) << Utf8(limited.message);
        EXPECT_EQ(limited.text, c.limited);
    }
}

// Guards against an expression text that ends the query's parenthesis, opens
// a comment or a second statement, or hides one behind a quote that the
// dialect's server reads otherwise, and against refusing markers that stand
// inside the dialect's own literals and quoted names.
TEST(Dialects, ExpressionTextsAreReadWithTheDialectsQuotes)
{
    // Addresses are kept because the expected sets below are compared by pointer. A dialect added
    // here also needs the 9 in the {all, all + 9} entries raised, since those build their sets
    // from that range.
    const Target* const all[] = {&SQLSERVER, &ORACLE, &ACCESS, &DB2, &INFORMIX, &SYBASE, &SQLITE, &POSTGRES, &UNQUOTED};
    // Whether a marker is harmless depends on where a dialect sees a quoted text. In 1$$'$$;
    // DELETE FROM t; --' a dialect without dollar quotes reads the ' as opening a text that covers
    // the rest, while PostgreSQL reads $$'$$ as a complete text and finds the semicolon outside
    // it. Likewise [a;b] hides its semicolon only where brackets quote names. Parentheses and
    // braces must also nest, so ({)} is refused everywhere.
    const struct {
        const char16_t* text;
        std::vector<const Target*> accepted;  // every other dialect refuses it
    } cases[] = {
        {u"'a;b' || '--' || '/*)'", {all, all + 9}},
        {u"((1 + 2) * \"a;--\")", {all, all + 9}},
        {u"'it''s); --'", {all, all + 9}},
        {u"'C:\\dir\\x'", {all, all + 9}},
        {u"1); DELETE FROM t; --", {}},
        {u"1; DELETE FROM t", {}},
        {u"1 -- )", {}},
        {u"1 /* ) */", {}},
        {u"1) + (2", {}},
        {u"(1", {}},
        {u"({)}", {}},
        {u"'open", {}},
        {u"\"open", {}},
        {u"'\\'); DELETE FROM t; --'", {}},
        // PostgreSQL's E'' texts take backslashes; elsewhere the ';' is outside.
        {u"E'\\'; x'", {&POSTGRES}},
        {u"$$a$$", {&SQLSERVER, &ORACLE, &ACCESS, &DB2, &INFORMIX, &SYBASE}},
        {u"1$$'$$; DELETE FROM t; --'", {&SQLSERVER, &ORACLE, &ACCESS, &DB2, &INFORMIX, &SYBASE}},
        {u":a(';') + (1)", {&SQLSERVER, &ORACLE, &ACCESS, &DB2, &INFORMIX, &SYBASE, &POSTGRES, &UNQUOTED}},
        {u"[a;b] + [c]]d]", {&SQLSERVER, &ACCESS, &SYBASE, &SQLITE}},
        {u"`a;b`", {&SQLITE}},
        {u"1 # 2", {&POSTGRES}},
        {u"#2024-01-02# + #;#", {&ACCESS}},
        {u"q'[a]' || 'q'", {&SQLSERVER, &ACCESS, &DB2, &INFORMIX, &SYBASE, &SQLITE, &POSTGRES, &UNQUOTED}},
    };
    for (const auto& c : cases) {
        for (const Target* target : all) {
            // Text and dialect are both put in the trace, as the checks below would otherwise not
            // say which pair failed.
            SCOPED_TRACE(Utf8(c.text) + " on " + Utf8(target->driver));
            Query q;
            // No table is added, so an accepted text must also succeed as a query made of this one
            // expression.
            q.expression(u"e", c.text);
            const Result result = Generate(*target, *q.def);
            const bool accepted = std::find(c.accepted.begin(), c.accepted.end(), target) != c.accepted.end();
            if (accepted) {
                EXPECT_EQ(result.code, 0u) << Utf8(result.message);
            } else {
                EXPECT_EQ(result.code, static_cast<uint32_t>(DbErr_InvalidArgument));
                EXPECT_FALSE(result.message.empty());
            }
        }
    }
}

TEST(Filters, TheGrammarsMissingOperatorsAreRewritten)
{
    // Declared before the trees because their fields refer to it, so it is destroyed only after
    // the loop has deleted them.
    std::unique_ptr<DbTableInfo> t(NewTable(u"t"));
    auto leaf = [&](const char16_t* name, uint32_t op, DbValue* v) { return Leaf(NewField(t.get(), name), op, v); };
    // Operators are replaced by comparisons joined with AND or OR. A half-open range from 1 to 5
    // gives >= 1 AND < 5, and negating a closed one gives < 1 OR > 5. An AND over an OR is
    // multiplied out: (a=1 OR a=2) AND b=3 becomes two AND groups joined by OR. An Empty node
    // gives an empty text with code 0, meaning no restriction.
    const struct {
        const char* what;
        DbSelectionNode* tree;
        const char16_t* expected;
    } cases[] = {
        {"text", leaf(u"name", DbSelectionOp_Equal, Str(u"it's")), u"[name] = 'it''s'"},
        {"not <", leaf(u"a", DbSelectionOp_Not | DbSelectionOp_Less, Int(3)), u"[a] >= 3"},
        {"in", leaf(u"a", DbSelectionOp_InList, List({Int(1), Int(2)})), u"[a] = 1 OR [a] = 2"},
        {"not in", leaf(u"a", DbSelectionOp_NotInList, List({Int(1), Int(2)})), u"[a] <> 1 AND [a] <> 2"},
        {"between", leaf(u"a", DbSelectionOp_Between, Range(Int(1), true, Int(5), false)), u"[a] >= 1 AND [a] < 5"},
        {"not between", leaf(u"a", DbSelectionOp_NotBetween, Range(Int(1), true, Int(5), true)), u"[a] < 1 OR [a] > 5"},
        {"null", leaf(u"a", DbSelectionOp_IsNull, nullptr), u"[a] = NULL"},
        {"starts with", leaf(u"a", DbSelectionOp_StartsWith, Str(u"ab_")), u"[a] LIKE 'ab_%'"},
        {"date", leaf(u"d", DbSelectionOp_Greater, Stamp(2024, 5, 6, 7, 8, 9)), u"[d] > #2024-05-06 07:08:09#"},
        {"AND over OR",
         All({Any({leaf(u"a", DbSelectionOp_Equal, Int(1)), leaf(u"a", DbSelectionOp_Equal, Int(2))}),
              leaf(u"b", DbSelectionOp_Equal, Int(3))}),
         u"([a] = 1 AND [b] = 3) OR ([a] = 2 AND [b] = 3)"},
        {"everything", Group(DbSelectionNodeKind_Empty, {}), u""},
    };
    for (const auto& c : cases) {
        const Result result = Filter(c.tree);
        EXPECT_EQ(result.code, 0u) << c.what << ": " << Utf8(result.message);
        EXPECT_EQ(Utf8(result.text), Utf8(c.expected)) << c.what;
        // The table of cases holds plain pointers and Filter only reads the tree, so each one is
        // deleted here.
        delete c.tree;
    }
}

TEST(Filters, WhatTheGrammarCannotSayIsRefused)
{
    std::unique_ptr<DbTableInfo> t(NewTable(u"t"));
    auto leaf = [&](const char16_t* name, uint32_t op, DbValue* v) { return Leaf(NewField(t.get(), name), op, v); };
    // Thirteen two-way ORs under one AND would multiply out to 2^13 = 8192 groups of thirteen
    // comparisons, so the filter must be refused rather than expanded.
    DbSelectionNode* wide = All({});
    for (int i = 0; i < 13; ++i)
        AppendRecordItem(wide->children, wide->nChildren,
               Any({leaf(u"a", DbSelectionOp_Equal, Int(1)), leaf(u"b", DbSelectionOp_Equal, Int(2))}));
    // LIKE a_b is refused because its _ is a wildcard, whereas the prefix ab_ in the test above is
    // accepted with _ as a plain character. A leading % with no closing one, a ] inside a name, a
    // comparison of two fields and a time value are refused too. An OR without alternatives is
    // also an error, unlike the Empty node, which means everything.
    DbSelectionNode* cases[] = {
        leaf(u"a", DbSelectionOp_NotLike, Str(u"x%")),
        leaf(u"a", DbSelectionOp_Like, Str(u"a_b")),
        leaf(u"a", DbSelectionOp_Like, Str(u"%ab")),
        leaf(u"a]b", DbSelectionOp_Equal, Int(1)),
        leaf(u"a", DbSelectionOp_Equal, FieldRef(t.get(), u"b")),
        leaf(u"a", DbSelectionOp_Equal, Time(1, 2, 3)),
        Any({}),
        wide,
    };
    for (DbSelectionNode* tree : cases) {
        const Result result = Filter(tree);
        // If a tree is accepted by mistake, the text made from it is printed.
        EXPECT_NE(result.code, 0u) << Utf8(result.text);
        EXPECT_FALSE(result.message.empty());
        delete tree;
    }
}

TEST(Qualifiers, SplitBySeparatorsQuotesAndCatalogLocation)
{
    // Returns the code, the qualifiers each followed by |, and then the table name, so one string
    // comparison checks them all. In the calls below, location 1 puts the catalog first, 2 puts it
    // last behind its own separator, and 0 allows none.
    auto split = [](const std::u16string& name, uint32_t location, char16_t prefix, char16_t suffix,
                    char16_t catalogSeparator = u'.') {
        DbSqlBuildOptions options;
        options.quotePrefix = prefix;
        options.quoteSuffix = suffix;
        options.catalogSeparator = catalogSeparator;
        options.schemaSeparator = u'.';
        options.catalogLocation = location;
        // Starts with a recognisable text, so a successful call that forgot to set the table name
        // would show "before" in the result.
        SWCharString table = u"before";
        TamLib500::SIArray<SWCharString> parts;
        DbErrorInfo* errors = nullptr;
        const uint32_t code = Loader().extractTableQualifiers(u"SQLOLEDB.1", u"NativeSQLServer", name.c_str(), table,
                                                              &options, parts, &errors, nullptr);
        std::string text = std::to_string(code) + ":";
        for (const auto& part : parts) text += Utf8(part.str()) + "|";
        text += Utf8(table.str());
        if (code) text += " (" + Utf8(Messages(errors)) + ")";
        else DbErrorInfo::freeChain(errors);
        return text;
    };
    EXPECT_EQ(split(u"Sales.dbo.Orders", 1, u'[', u']'), "0:Sales|dbo|Orders");
    EXPECT_EQ(split(u"dbo.Orders", 1, u'[', u']'), "0:dbo|Orders");
    EXPECT_EQ(split(u"Orders", 1, u'[', u']'), "0:Orders");
    // A separator inside quotes does not split, so Sales.x stays one part, and the doubled ]] is
    // read back as a single ].
    EXPECT_EQ(split(u"[Sales.x].[d]]bo].[Order Details]", 1, u'[', u']'), "0:Sales.x|d]bo|Order Details");
    EXPECT_EQ(split(u"\"a\"\"b\".\"c\"", 1, u'"', u'"'), "0:a\"b|c");
    // The empty schema between the two dots is kept as an empty part. Dropping it would make Sales
    // look like a schema.
    EXPECT_EQ(split(u"Sales..Orders", 1, u'[', u']'), "0:Sales||Orders");
    // The catalog is written last but still comes first among the parts, so callers read the same
    // order whatever the location.
    EXPECT_EQ(split(u"dbo.Orders@Sales", 2, u'"', u'"', u'@'), "0:Sales|dbo|Orders");
    // A catalog written last is the catalog with no schema before it, never a schema.
    EXPECT_EQ(split(u"Orders@Sales", 2, u'"', u'"', u'@'), "0:Sales||Orders");
    // Only the code is compared for failures, which leaves the message free to change. The cases
    // are a third name where no catalog is allowed, one name too many, a quote left open, text
    // after a closing quote and an empty name.
    EXPECT_EQ(split(u"a.b.c", 0, u'"', u'"').substr(0, 3), "12:");
    EXPECT_EQ(split(u"a.b.c.d", 1, u'"', u'"').substr(0, 3), "12:");
    EXPECT_EQ(split(u"[open.Orders", 1, u'[', u']').substr(0, 3), "12:");
    EXPECT_EQ(split(u"[a]x.b", 1, u'[', u']').substr(0, 3), "12:");
    EXPECT_EQ(split(u"", 1, u'[', u']').substr(0, 3), "12:");
}

TEST(Module, ConcurrentCallsGiveTheSameTexts)
{
    // The reference text is made before any thread starts, so it cannot be affected by the
    // concurrency under test.
    const std::u16string expected = Generate(SQLSERVER, *Representative().def, 5).text;
    // Without this, a generator that failed every time would give equal empty texts and pass.
    ASSERT_FALSE(expected.empty());
    // Threads only count mismatches, and the single check runs on the main thread after they have
    // finished. The counter is atomic because all eight may raise it at once.
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            // Each thread has its own query and its own values, so whatever they share lies inside
            // the code under test.
            const Query q = Representative();
            for (int i = 0; i < 100; ++i) {
                if (Generate(SQLSERVER, *q.def, 5).text != expected) ++mismatches;
                std::unique_ptr<DbValue> value(Str(u"x"));
                if (Literal(SQLITE, value.get()).text != u"'x'") ++mismatches;
            }
        });
    }
    // Joining has to come before the count is read and before the vector is destroyed, since
    // destroying a thread that is still joinable ends the program. The threads also hold
    // references to this function's locals.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(mismatches, 0);
}
