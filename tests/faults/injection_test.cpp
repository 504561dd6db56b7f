// Names and texts that carry quotes, semicolons, comment markers and a second
// statement, through the table list, the query building, the expression
// describe and the read roads: no second statement runs (the sentinel table
// keeps its row), a name that names nothing and a text that is not one
// expression get a status and a record, a name or expression that is fine,
// however odd, reads its rows or is described, and describing an expression
// never runs the functions it calls.
#include <gtest/gtest.h>

#include "query/paths_fixture.h"
#include "query/roadfixture.h"

namespace {

using namespace roadtest;
using qbtest::Leaf;
using qbtest::NewField;
using qbtest::Query;
using qbtest::Str;

const char16_t* const HOSTILE[] = {
    u"sentinel\"; DROP TABLE sentinel; --",
    u"sentinel'; DROP TABLE sentinel; --",
    u"plain]; DROP TABLE sentinel; --",
    u"plain /* */; DROP TABLE sentinel",
    u"plain; DROP TABLE sentinel",
    u"plain -- ",
    u"plain` ; DELETE FROM sentinel",
    u"x' OR '1'='1",
};

// A table and columns whose names hold what the hostile ones hold.
const char16_t* const ODD_TABLE = u"we\"ird; --name";
const char16_t* const ODD_COLUMN = u"co'l; --";

const std::vector<std::string> STATEMENTS = {
    "CREATE TABLE sentinel (id INTEGER)",
    "INSERT INTO sentinel VALUES (1)",
    "CREATE TABLE plain (id INTEGER, name VARCHAR(40))",
    "INSERT INTO plain VALUES (1, 'one'), (2, 'two')",
    "CREATE TABLE \"we\"\"ird; --name\" (\"co'l; --\" INTEGER, other VARCHAR(20))",
    "INSERT INTO \"we\"\"ird; --name\" VALUES (7, 'a'), (8, 'b')",
};

// The sentinel and the odd table are as they were made.
void ExpectUntouched(DbServerHandle* server, const std::u16string& after)
{
    std::string error;
    EXPECT_EQ(ExecuteAndRead(server, DbQueryKind_CommandText, nullptr, u"SELECT count(*) FROM sentinel", {Kind::Int},
                             error),
              Rows{Row{"1"}})
        << "after " << ToUtf8(after) << " " << error;
    EXPECT_EQ(ExecuteAndRead(server, DbQueryKind_CommandText, nullptr, u"SELECT count(*) FROM plain", {Kind::Int},
                             error),
              Rows{Row{"2"}})
        << "after " << ToUtf8(after) << " " << error;
}

class Injection : public querytest::ServerFixture, public ::testing::WithParamInterface<Engine> {
protected:
    void SetUp() override
    {
        querytest::ServerFixture::SetUp();
        if (!Available(GetParam())) GTEST_SKIP() << "VXDB_PG_PORT is not set";
        const querytest::LogonProperties properties = makeDatabase(GetParam(), STATEMENTS);
        std::string message;
        server_ = logOn(properties, message);
        ASSERT_NE(server_, nullptr) << message;
    }

    void expectUntouched(const std::u16string& after) { ExpectUntouched(server_, after); }

    // Builds and runs the definition; a failure must bring its record.
    // Gives the rows, or nothing with `failed` set.
    Rows buildAndRun(const Query& q, const Kinds& kinds, bool& failed, std::string& why)
    {
        failed = false;
        DbQueryOptions options;
        WCHAR* text = nullptr;
        ErrorChain built;
        uint32_t status = DbBuildCommand(server_, q.def.get(), &options, 0, &text, &built.info);
        const std::u16string sql = text ? text : u"";
        DbFreeString(text);
        if (status != 0) {
            failed = true;
            why = Messages(built.info);
            EXPECT_NE(built.info, nullptr) << "DbBuildCommand " << status;
            return {};
        }
        Rowset rowset;
        ErrorChain executed;
        status = DbExecuteQuery(server_, DbQueryKind_Query, q.def.get(), &options, sql.c_str(), nullptr,
                                &rowset.handle, nullptr, &executed.info);
        if (status != 0) {
            failed = true;
            why = Messages(executed.info);
            EXPECT_NE(executed.info, nullptr) << "DbExecuteQuery " << status << ": " << ToUtf8(sql);
            EXPECT_NE(why, "");
            return {};
        }
        std::string error;
        Rows rows = ReadAll(rowset.handle, kinds, error);
        EXPECT_EQ(error, "") << ToUtf8(sql);
        return rows;
    }

    void expectClearFailure(const Query& q, const Kinds& kinds, const char* what, const std::u16string& name)
    {
        bool failed = false;
        std::string why;
        const Rows rows = buildAndRun(q, kinds, failed, why);
        EXPECT_TRUE(failed) << what << " " << ToUtf8(name) << " gave " << rows.size() << " rows";
        expectUntouched(name);
    }

    DbServerHandle* server_ = nullptr;
};

// Patterns of the table list and names asked for are data: they match
// nothing and run nothing.
TEST_P(Injection, TableListAndTableInfoTakeNamesAsData)
{
    for (const char16_t* name : HOSTILE) {
        SCOPED_TRACE(ToUtf8(name));
        DbTableListFilter filter;
        filter.namePattern = name;
        DbTableInfo** tables = nullptr;
        uint32_t count = 0;
        ErrorChain listed;
        const uint32_t status = DbFetchTableList(server_, &filter, nullptr, 0, &tables, &count, &listed.info);
        if (status == 0) {
            EXPECT_EQ(count, 0u);
        } else {
            EXPECT_NE(listed.info, nullptr);
        }
        DbFreeTableList(&count, tables);
        filter.namePattern = nullptr;
        filter.ownerPattern = name;
        // The table list does not filter by owner: it only must not run it.
        ErrorChain owned;
        if (DbFetchTableList(server_, &filter, nullptr, 0, &tables, &count, &owned.info) != 0) {
            EXPECT_NE(owned.info, nullptr);
        }
        DbFreeTableList(&count, tables);

        DbTableInfo* info = nullptr;
        ErrorChain asked;
        EXPECT_NE(DbFetchTableInfo(server_, name, &info, &asked.info), 0u);
        DbFreeTableInfo(info);
        expectUntouched(name);
    }
    // The odd table is found by its own name.
    DbTableInfo* odd = nullptr;
    ErrorChain errors;
    EXPECT_EQ(DbFetchTableInfo(server_, ODD_TABLE, &odd, &errors.info), 0u) << Messages(errors.info);
    DbFreeTableInfo(odd);
}

// Hostile table, schema, field and sort names in a definition fail with a
// record; hostile values select nothing.
TEST_P(Injection, QueryDefinitionsQuoteEveryName)
{
    for (const char16_t* name : HOSTILE) {
        SCOPED_TRACE(ToUtf8(name));
        {
            Query q;
            q.select(q.table(name), u"id");
            expectClearFailure(q, {Kind::Int}, "table", name);
        }
        {
            Query q;
            q.select(q.table(u"plain", u"", {name}), u"id");
            expectClearFailure(q, {Kind::Int}, "schema", name);
        }
        {
            Query q;
            q.select(q.table(u"plain"), name);
            expectClearFailure(q, {Kind::Int}, "field", name);
        }
        {
            Query q;
            DbTableInfo* t = q.table(u"plain");
            q.select(t, u"id");
            q.where(Leaf(NewField(t, name), DbSelectionOp_Equal, Str(u"one")));
            expectClearFailure(q, {Kind::Int}, "filter field", name);
        }
        {
            Query q;
            DbTableInfo* t = q.table(u"plain");
            q.select(t, u"id");
            q.sort(t, name);
            expectClearFailure(q, {Kind::Int}, "sort field", name);
        }
        {
            Query q;
            DbTableInfo* t = q.table(u"plain");
            q.select(t, u"id");
            q.where(Leaf(NewField(t, u"name"), DbSelectionOp_Equal, Str(name)));
            bool failed = false;
            std::string why;
            EXPECT_EQ(buildAndRun(q, {Kind::Int}, failed, why), Rows{}) << why;
            EXPECT_FALSE(failed) << why;
            expectUntouched(name);
        }
    }
    // The odd names name a real table and column.
    Query q;
    DbTableInfo* t = q.table(ODD_TABLE);
    q.select(t, ODD_COLUMN);
    q.where(Leaf(NewField(t, u"other"), DbSelectionOp_Equal, Str(u"b")));
    q.sort(t, ODD_COLUMN);
    bool failed = false;
    std::string why;
    EXPECT_EQ(buildAndRun(q, {Kind::Int}, failed, why), Rows{Row{"8"}}) << why;
}

// A table opened by name, and a rowset's filter and sort, take the names as
// names.
TEST_P(Injection, TableReadsFiltersAndSortsTakeNamesAsNames)
{
    DbQueryOptions options;
    for (const char16_t* name : HOSTILE) {
        SCOPED_TRACE(ToUtf8(name));
        Query named;
        named.table(name);
        Rowset table;
        ErrorChain opened;
        EXPECT_NE(DbExecuteQuery(server_, DbQueryKind_Table, named.def.get(), &options, name, nullptr, &table.handle,
                                 nullptr, &opened.info),
                  0u);
        EXPECT_NE(opened.info, nullptr);
        expectUntouched(name);

        // A filter needs a cursor that can go back.
        DbQueryOptions scrollable;
        scrollable.scrollableCursor = 1;
        Rowset rowset;
        ErrorChain executed;
        ASSERT_EQ(DbExecuteQuery(server_, DbQueryKind_CommandText, nullptr, &scrollable, u"SELECT id, name FROM plain",
                                 nullptr, &rowset.handle, nullptr, &executed.info),
                  0u)
            << Messages(executed.info);
        Query q;
        DbTableInfo* t = q.table(u"plain");
        DbSelectionNode* byName = Leaf(NewField(t, name), DbSelectionOp_Equal, Str(u"one"));
        q.where(byName);  // freed with the definition
        ErrorChain filtered;
        EXPECT_NE(DbUpdateFilter(rowset.handle, byName, &filtered.info), 0u);
        EXPECT_NE(filtered.info, nullptr);
        DbSelectionNode* byValue = Leaf(NewField(t, u"name"), DbSelectionOp_Equal, Str(name));
        q.having(byValue);
        ErrorChain valued;
        EXPECT_EQ(DbUpdateFilter(rowset.handle, byValue, &valued.info), 0u) << Messages(valued.info);
        std::string error;
        EXPECT_EQ(ReadAll(rowset.handle, {Kind::Int, Kind::Text}, error), Rows{});
        // The query builder makes no sort text: a rowset's order stays, and
        // the name reaches nothing.
        DbSortField sort;
        sort.field = NewField(t, name);  // owned by the sort field
        DbSortField* sorts[] = {&sort};
        ErrorChain sorted;
        EXPECT_EQ(DbUpdateSort(rowset.handle, 1, sorts, &sorted.info), 0u) << Messages(sorted.info);
        expectUntouched(name);
    }
    Query named;
    named.table(ODD_TABLE);
    Rowset odd;
    ErrorChain opened;
    ASSERT_EQ(DbExecuteQuery(server_, DbQueryKind_Table, named.def.get(), &options, ODD_TABLE, nullptr, &odd.handle,
                             nullptr, &opened.info),
              0u)
        << Messages(opened.info);
    std::string error;
    EXPECT_EQ(ReadAll(odd.handle, {Kind::Int, Kind::Text}, error), (Rows{Row{"7", "a"}, Row{"8", "b"}}));
    EXPECT_EQ(error, "");
}

// Expression texts that end the expression early, open a comment or a second
// statement, or leave a quote or a bracket open, on every logon path.
const char16_t* const HOSTILE_EXPRESSIONS[] = {
    u"1); DELETE FROM sentinel; --",
    u"1); DELETE FROM sentinel",
    u"1; DELETE FROM sentinel",
    u"1) AS a FROM plain; DELETE FROM sentinel; SELECT (1",
    u"1) + (2",
    u"1)",
    u"(1",
    u"1 /* ; DELETE FROM sentinel */",
    u"1 -- ; DELETE FROM sentinel",
    u"'a); DELETE FROM sentinel; --",
    u"\"id); DELETE FROM sentinel; --",
    u"'\\'); DELETE FROM sentinel; --'",
    u"$$x$$); DELETE FROM sentinel; --",
    u"{fn UCASE('a')); DELETE FROM sentinel; --}",
};

// On PostgreSQL, a sequence and a function that writes: a describe that runs
// the expression advances the one or counts a call in the other.
const std::vector<std::string> EFFECT_STATEMENTS = {
    "CREATE SEQUENCE counter_seq",
    "CREATE TABLE calls (n INTEGER)",
    "INSERT INTO calls VALUES (0)",
    "CREATE FUNCTION bump_calls() RETURNS INTEGER VOLATILE LANGUAGE sql AS "
    "'UPDATE calls SET n = n + 1 RETURNING n'",
};

// An expression, the table it is described over (null: none), and the FROM
// clause of the same SELECT run for its rows.
struct ExpressionCase {
    const char16_t* expression;
    const char16_t* table;
    const char16_t* from;
};

using FieldShapes = std::vector<std::vector<uint32_t>>;

class ExpressionInjection : public querytest::PathFixture {
protected:
    std::vector<std::string> statements() const override
    {
        std::vector<std::string> all = STATEMENTS;
        if (pg()) all.insert(all.end(), EFFECT_STATEMENTS.begin(), EFFECT_STATEMENTS.end());
        return all;
    }

    // The field the server gives the expression, over the table when one is named.
    uint32_t describe(const char16_t* expression, const char16_t* table, DbFieldInfo& field, ErrorChain& errors)
    {
        delete[] field.expression;
        field.expression = duplicateWideString(expression);
        DbTableInfo* tables[] = {table ? qbtest::NewTable(table) : nullptr};
        const uint32_t status = DbParseExpressionOnServer(server_, &field, table ? 1 : 0, table ? tables : nullptr,
                                                          &errors.info);
        delete tables[0];
        return status;
    }

    // Describes the case, which must succeed with a type; its field's shape.
    FieldShapes describedShape(const ExpressionCase& c)
    {
        DbFieldInfo field;
        ErrorChain errors;
        EXPECT_EQ(describe(c.expression, c.table, field, errors), 0u) << Messages(errors.info);
        EXPECT_NE(field.valueType, static_cast<uint32_t>(unknownValue));
        return {{field.valueType, field.nBytesInField, field.flags, field.word4}};
    }

    // The field shapes that the case's SELECT lists when it is run for its rows.
    FieldShapes selectShape(const ExpressionCase& c)
    {
        return RowsetFieldShapes(server_, u"SELECT " + std::u16string(c.expression) + u" AS expr1" + c.from);
    }
};

// Guards against an expression text that runs a statement of its own (the
// sentinel emptied) or is described as something else with status 0.
TEST_P(ExpressionInjection, TextThatIsNotOneExpressionIsRefusedWithARecord)
{
    for (const char16_t* expression : HOSTILE_EXPRESSIONS) {
        for (const char16_t* table : {static_cast<const char16_t*>(nullptr), u"plain"}) {
            SCOPED_TRACE(ToUtf8(expression) + (table ? " over plain" : " without tables"));
            DbFieldInfo field;
            ErrorChain errors;
            EXPECT_NE(describe(expression, table, field, errors), 0u);
            EXPECT_NE(errors.info, nullptr);
            EXPECT_EQ(field.valueType, static_cast<uint32_t>(unknownValue));
            ExpectUntouched(server_, expression);
        }
    }
}

// Guards against the check refusing quotes, comment markers and brackets
// that stand inside literals and quoted names.
TEST_P(ExpressionInjection, LiteralsAndQuotedNamesHoldingMarkersStillDescribe)
{
    const ExpressionCase cases[] = {
        {u"'a;b' || 'c'", nullptr, u""},
        {u"'/*(' || ')*/'", nullptr, u""},
        {u"length('it''s); --')", nullptr, u""},
        {u"'--' || name", u"plain", u" FROM plain"},
        {u"((\"id\" + 1) * 2)", u"plain", u" FROM plain"},
        {u"\"co'l; --\" + 1", ODD_TABLE, u" FROM \"we\"\"ird; --name\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.expression));
        EXPECT_EQ(selectShape(c), describedShape(c));
        ExpectUntouched(server_, c.expression);
    }
}

// Guards against a describe that runs the expression: a sequence advanced and
// a writing function counted a call once per describe, with tables and
// without; what they are described as is what their own SELECT lists.
TEST_P(ExpressionInjection, FunctionsWithEffectsAreDescribedWithoutRunning)
{
    if (!pg()) GTEST_SKIP() << "SQLite has no sequences and no functions that write";
    const ExpressionCase cases[] = {
        {u"nextval('counter_seq')", nullptr, u""},
        {u"nextval('counter_seq') + id", u"plain", u" FROM plain"},
        {u"bump_calls()", nullptr, u""},
        {u"bump_calls() * id", u"plain", u" FROM plain"},
        {u"(SELECT max(bump_calls()) FROM plain)", nullptr, u""},
    };
    std::vector<FieldShapes> described;
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.expression));
        described.push_back(describedShape(c));
    }
    std::string error;
    EXPECT_EQ(ExecuteAndRead(server_, DbQueryKind_CommandText, nullptr, u"SELECT n FROM calls", {Kind::Int}, error),
              Rows{Row{"0"}})
        << error;
    EXPECT_EQ(ExecuteAndRead(server_, DbQueryKind_CommandText, nullptr, u"SELECT nextval('counter_seq')",
                             {Kind::Int}, error),
              Rows{Row{"1"}})
        << error;
    // Only now their SELECTs run for their rows, calling the functions.
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(ToUtf8(cases[i].expression));
        EXPECT_EQ(selectShape(cases[i]), described[i]);
    }
}

// Guards against a describe that asks the server for fewer rows than the
// engine needs to type the expression (SQLite types it from its first row)
// or whose driver sizes columns from the rows it read: each expression is
// described exactly as the same SELECT's rowset lists its column.
TEST_P(ExpressionInjection, DescribedTypesAreThoseOfTheSelectsRowset)
{
    const ExpressionCase cases[] = {
        {u"id", u"plain", u" FROM plain"},
        {u"name", u"plain", u" FROM plain"},
        {u"name || 'x'", u"plain", u" FROM plain"},
        {u"id * 2.5", u"plain", u" FROM plain"},
        {u"id + 1", u"plain", u" FROM plain"},
        {u"CASE WHEN id > 1 THEN name END", u"plain", u" FROM plain"},
        {u"count(*)", u"plain", u" FROM plain"},
        {u"max(name)", u"plain", u" FROM plain"},
        {u"'abc'", nullptr, u""},
        {u"1 + 1", nullptr, u""},
        {u"2.5 * 2", nullptr, u""},
        {u"CURRENT_DATE", nullptr, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.expression));
        EXPECT_EQ(selectShape(c), describedShape(c));
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, ExpressionInjection,
                         ::testing::Values(querytest::Path::SQLite, querytest::Path::OdbcDsnLess,
                                           querytest::Path::OdbcDsn, querytest::Path::PostgreSQL,
                                           querytest::Path::PostgreSQLDsn),
                         querytest::PathTestName);

INSTANTIATE_TEST_SUITE_P(Engines, Injection, ::testing::Values(Engine::SQLite, Engine::SQLiteOdbc, Engine::PostgreSQL),
                         [](const auto& info) { return std::string(EngineName(info.param)); });

}  // namespace
