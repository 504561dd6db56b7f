// The query road end to end, as a host drives it through the exports: logon,
// DbBuildCommand, DbExecuteQuery, the field list, bindings and record reading,
// on a SQLite file (its provider and the SQLite3 ODBC driver) and on
// PostgreSQL (psqlODBC). The rows read must be the rows that the engine's own
// shell returns for the same SQL.
#include <algorithm>
#include <iterator>
#include <mutex>

#include "roadfixture.h"

using namespace roadtest;
using qbtest::Date;
using qbtest::Dec;
using qbtest::Int;
using qbtest::Join;
using qbtest::JoinLeaf;
using qbtest::Leaf;
using qbtest::Link;
using qbtest::LinkValue;
using qbtest::NewField;
using qbtest::Query;
using qbtest::Str;

namespace {

// The entries run parallel to ALL_VALUE_COLUMNS, 13 in each: entry 4 says that dec is read as a
// decimal. A column added to one list must be added at the same place in the other, and in the
// first entry of TEXTS.
const Kinds ALL_VALUE_KINDS = {Kind::Int,  Kind::Int,  Kind::Int,   Kind::Int,  Kind::Dec,  Kind::Dbl, Kind::Bool,
                               Kind::Date, Kind::Time, Kind::Stamp, Kind::Text, Kind::Text, Kind::Blob};
const char16_t* const ALL_VALUE_COLUMNS[] = {u"id",  u"i16",   u"i32",   u"i64", u"dec",     u"dbl", u"flag",
                                             u"day", u"clock", u"stamp", u"txt", u"longtxt", u"bin"};

DbLinkTree* Equal(DbTableInfo* a, const char16_t* fieldA, DbTableInfo* b, const char16_t* fieldB)
{
    return Link(DbLinkOp_Equal, LinkValue(qbtest::FieldRef(a, fieldA)), LinkValue(qbtest::FieldRef(b, fieldB)));
}

// customers c -> orders o -> order_lines l.
struct SalesTables {
    DbTableInfo* c;
    DbTableInfo* o;
    DbTableInfo* l;
};

SalesTables JoinSales(Query& q)
{
    // A braced list is evaluated from left to right, so the tables enter the query in the order c,
    // o, l.
    SalesTables t{q.table(u"customers", u"c"), q.table(u"orders", u"o"), q.table(u"order_lines", u"l")};
    // The joins nest to the left: customers with orders first, and that result with order_lines.
    // The second link refers to o, so orders has to be inside the left operand by then.
    q.def->joinTree = Join(DbJoinOp_Inner, Join(DbJoinOp_Inner, JoinLeaf(t.c), JoinLeaf(t.o), Equal(t.c, u"id", t.o, u"customer_id")),
                           JoinLeaf(t.l), Equal(t.o, u"id", t.l, u"order_id"));
    return t;
}

// The report: quantities per customer of Oslo, by name.
Query SalesReport()
{
    Query q;
    SalesTables t = JoinSales(q);
    q.select(t.c, u"name");
    // The quantity is summed while the name is grouped. The two kinds in SALES_REPORT_KINDS follow
    // the order of these two select calls.
    q.select(t.l, u"quantity", DbSummaryOp_Sum);
    q.where(Leaf(NewField(t.c, u"city"), DbSelectionOp_Equal, Str(u"Oslo")));
    q.group(t.c, u"name");
    q.sort(t.c, u"name");
    return q;
}
const Kinds SALES_REPORT_KINDS = {Kind::Text, Kind::Int};

// A definition, the kinds of its fields and whether its rows come in a
// defined order.
struct DefinitionCase {
    const char* what;
    // A plain function pointer is enough because the lambdas in the table capture nothing. Each
    // call makes a fresh query, so no case sees changes made by another.
    Query (*make)();
    Kinds kinds;
    bool ordered;
};

// In each entry the kinds must match the selected fields in number and order. The flag may be true
// only where the query sorts its rows, since the rows are otherwise compared in the order in which
// they arrive.
const DefinitionCase DEFINITIONS[] = {
    {"three tables joined, selected, grouped with a sum, sorted", SalesReport, SALES_REPORT_KINDS, true},
    {"the three best customers by quantity, ties included",
     [] {
         Query q;
         SalesTables t = JoinSales(q);
         q.select(t.c, u"name");
         q.select(t.l, u"quantity", DbSummaryOp_Sum);
         q.group(t.c, u"name");
         // Ties are included, so more than three customers can come back. The query has no sort,
         // hence the false below: the rows are sorted on both sides before they are compared.
         q.topN(NewField(t.c, u"name"), NewField(t.l, u"quantity", DbSummaryOp_Sum), 3, true);
         return q;
     },
     {Kind::Text, Kind::Int}, false},
    {"a parameter in the selection",
     [] {
         Query q;
         DbTableInfo* l = q.table(u"order_lines", u"l");
         q.select(l, u"order_id");
         q.select(l, u"line_no");
         q.select(l, u"quantity");
         q.parameter(u"minimum", DbParameterDirection_Input, Int(8));
         // The reference finds the parameter by its name, so the name must be the one declared in
         // the line above. With the value 8, lines of a quantity of 8 or more are kept.
         q.where(Leaf(NewField(l, u"quantity"), DbSelectionOp_GreaterOrEqual, qbtest::ParamRef(u"minimum")));
         q.sort(l, u"order_id");
         // The false asks for descending order, so within one order the highest line number comes
         // first.
         q.sort(l, u"line_no", false);
         return q;
     },
     {Kind::Int, Kind::Int, Kind::Int}, true},
    {"decimals in a range, by price descending",
     [] {
         Query q;
         DbTableInfo* p = q.table(u"products", u"p");
         q.select(p, u"name");
         q.select(p, u"price");
         // Each bound is followed by its own flag, true for the lower and false for the upper one,
         // so the two ends of the range are treated differently.
         q.where(Leaf(NewField(p, u"price"), DbSelectionOp_Between, qbtest::Range(Dec(u"0.10"), true, Dec(u"45.00"), false)));
         q.sort(p, u"price", false);
         return q;
     },
     {Kind::Text, Kind::Dec}, true},
    {"dates from a given day",
     [] {
         Query q;
         DbTableInfo* o = q.table(u"orders", u"o");
         q.select(o, u"id");
         q.select(o, u"order_date");
         q.where(Leaf(NewField(o, u"order_date"), DbSelectionOp_GreaterOrEqual, Date(2024, 9, 15)));
         q.sort(o, u"id");
         return q;
     },
     {Kind::Int, Kind::Date}, true},
    {"every value kind",
     [] {
         Query q;
         DbTableInfo* a = q.table(u"allvalues", u"a");
         // Selecting in the order of the array is what lines the columns up with ALL_VALUE_KINDS.
         for (const char16_t* column : ALL_VALUE_COLUMNS) q.select(a, column);
         q.sort(a, u"id");
         return q;
     },
     ALL_VALUE_KINDS, true},
};

struct TextCase {
    const char16_t* sql;
    Kinds kinds;
};

// Other tests pick entries by index: the asynchronous test runs TEXTS[1], and TEXTS[2] is used to
// show that a logon still works. New texts belong at the end so that these indexes keep their
// meaning.
const TextCase TEXTS[] = {
    {u"SELECT id, i16, i32, i64, dec, dbl, flag, day, clock, stamp, txt, longtxt, bin FROM allvalues ORDER BY id",
     ALL_VALUE_KINDS},
    {u"SELECT p.name, SUM(l.quantity * p.price) AS revenue FROM products p JOIN order_lines l ON l.product_id = p.id "
     u"GROUP BY p.name ORDER BY p.name",
     {Kind::Text, Kind::Dec}},
    {u"SELECT COUNT(*), MIN(order_date), MAX(order_date) FROM orders", {Kind::Int, Kind::Date, Kind::Date}},
    {u"SELECT c.name, o.id, o.order_date FROM customers c LEFT JOIN orders o ON o.customer_id = c.id "
     u"WHERE c.city IS NULL ORDER BY c.name, o.id",
     {Kind::Text, Kind::Int, Kind::Date}},
    {u"SELECT id FROM customers WHERE id < 0", {Kind::Int}},
};

// The rows are taken by value, so the caller's rows keep their order unless it assigns the result
// back.
Rows Sorted(Rows rows)
{
    std::sort(rows.begin(), rows.end());
    return rows;
}

class QueryRoad : public RoadFixture {
protected:
    // The rows through the exports and through the shell, the same.
    void expectRowsOfTheShell(uint32_t kind, const DbQueryDefinition* definition, const std::u16string& sql,
                              const Kinds& kinds, bool ordered)
    {
        // Both readers report trouble through a string that stays empty on success. The SQL text
        // is added to each message because one test runs many statements.
        std::string roadError, shellError;
        Rows road = ExecuteAndRead(server_, kind, definition, sql, kinds, roadError);
        Rows shell = ShellRows(GetParam(), sql, kinds, shellError);
        EXPECT_EQ(roadError, "") << ToUtf8(sql);
        EXPECT_EQ(shellError, "") << ToUtf8(sql);
        // Without a defined order, the two sides may return the same rows in different sequences.
        // Sorting both compares their contents, and duplicates still count.
        if (!ordered) {
            road = Sorted(road);
            shell = Sorted(shell);
        }
        // The loops below index shell with positions of road, so the sizes must agree first. A
        // failure leaves this helper only; the test that called it goes on with its next
        // statement.
        ASSERT_EQ(road.size(), shell.size()) << ToUtf8(sql);
        for (size_t i = 0; i < road.size(); ++i)
            for (size_t j = 0; j < kinds.size(); ++j) {
                // A row that is too short yields <missing> instead of a read past its end. The
                // comparison goes cell by cell, so one run reports each differing value with its
                // row and column.
                const std::string got = j < road[i].size() ? road[i][j] : "<missing>";
                const std::string want = j < shell[i].size() ? shell[i][j] : "<missing>";
                if (got != want)
                    ADD_FAILURE() << "row " << i << " column " << j << ": driver " << Show({got}) << ", shell "
                                  << Show({want}) << (got.size() != want.size()
                                                          ? " (lengths " + std::to_string(got.size()) + " and " +
                                                                std::to_string(want.size()) + ")"
                                                          : "")
                                  << "\n" << ToUtf8(sql);
            }
    }

    // Executes with the options; the handle goes to `rowset`.
    uint32_t execute(const std::u16string& sql, const DbQueryOptions& options, Rowset& rowset, ErrorChain& errors)
    {
        // The handle is passed by address and stays in the caller's rowset, so a later call with
        // the same object continues the execution that is already there.
        return DbExecuteQuery(server_, DbQueryKind_CommandText, nullptr, &options, sql.c_str(), nullptr,
                              &rowset.handle, nullptr, &errors.info);
    }
};

TEST_P(QueryRoad, CommandTextsReadAsTheShellReadsThem)
{
    // Passing true holds for all these texts: each either sorts its rows or returns one row or
    // none. A new text with several rows needs an ORDER BY.
    for (const TextCase& c : TEXTS) expectRowsOfTheShell(DbQueryKind_CommandText, nullptr, c.sql, c.kinds, true);
}

TEST_P(QueryRoad, BuiltQueriesReadAsTheShellReadsThem)
{
    for (const DefinitionCase& c : DEFINITIONS) {
        SCOPED_TRACE(c.what);
        // The query is kept until the rows are read, because the definition goes into the build
        // and again into the execution.
        Query q = c.make();
        std::string error;
        const std::u16string sql = BuildCommand(server_, q.def.get(), error);
        // A failed build ends the whole test here, before an unusable text can be executed.
        ASSERT_EQ(error, "");
        expectRowsOfTheShell(DbQueryKind_Query, q.def.get(), sql, c.kinds, c.ordered);
    }
}

// The value of the bound id field in the current record.
std::string CurrentId(DbRowsetHandle* rowset, const DbFieldBinding* binding)
{
    _variant_t value;
    ErrorChain errors;
    const uint32_t status = DbReadVariantColumnValue(rowset, binding, 0, 0, &value, &errors.info);
    // The status is returned as text, so a failed read shows up in the caller's comparison, for
    // example as "status 500" where "3" was expected.
    if (status != 0) return "status " + std::to_string(status);
    return Canonical(value, Kind::Int);
}

TEST_P(QueryRoad, ScrollableRowsetMovesAndReturnsToBookmarks)
{
    DbQueryOptions options;
    // The steps below move backwards and return to a bookmark, which a plain forward-only rowset
    // isn't opened for.
    options.scrollableCursor = 1;
    options.useBookmarks = 1;
    Rowset rowset;
    ErrorChain errors;
    ASSERT_EQ(execute(u"SELECT id, name FROM customers ORDER BY id", options, rowset, errors), 0u)
        << Messages(errors.info);
    uint32_t count = 0;
    EXPECT_EQ(DbGetNRecords(rowset.handle, 0, &count, nullptr), 0u);
    EXPECT_EQ(count, 12u);

    DbFieldBindingInfo info;
    info.kind = DbFieldBindingKind_ByName;
    info.fieldName = u"ID";  // names are found ignoring case
    Binding id;
    // The field is bound once, before the first move. Each later read through this binding gives
    // the value of the record that is current at that moment.
    ASSERT_EQ(DbBindToField(rowset.handle, &info, &id.binding, nullptr), 0u);

    DbReadRecordState state;
    DbBookmarkValue* third = nullptr;
    struct Step {
        uint32_t mode;
        uint32_t status;
        const char* id;  // after the move, when it succeeded
    };
    // The bookmark is taken on record 3. After Last (12) and Previous (11) it leads back to 3, and
    // the following Previous gives 2, so the position itself has moved. Leaving either end answers
    // 500, and so does a second Next after the last record. The bookmark then has to work from
    // beyond the end as well. Mode 6 doesn't exist and answers 11.
    const Step steps[] = {
        {DbReadMode_First, 0, "1"},    {DbReadMode_Next, 0, "2"},     {DbReadMode_Next, 0, "3"},
        {0, 0, nullptr},  // take the bookmark here
        {DbReadMode_Last, 0, "12"},    {DbReadMode_Previous, 0, "11"}, {DbReadMode_Bookmark, 0, "3"},
        {DbReadMode_Previous, 0, "2"}, {DbReadMode_First, 0, "1"},    {DbReadMode_Previous, 500, nullptr},
        {DbReadMode_Last, 0, "12"},    {DbReadMode_Next, 500, nullptr}, {DbReadMode_Next, 500, nullptr},
        {DbReadMode_Bookmark, 0, "3"}, {6, 11, nullptr},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& s = steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        // Mode 0 is a marker of this table and isn't passed to DbReadRecord. The bookmark belongs
        // to the record that the step before has made current.
        if (s.mode == 0) {
            ASSERT_EQ(DbGetBookmark(rowset.handle, &third, nullptr), 0u);
            ASSERT_NE(third, nullptr);
            continue;
        }
        ErrorChain moved;
        // The bookmark is handed over just for the mode that uses it; the other moves must work
        // with null.
        EXPECT_EQ(DbReadRecord(rowset.handle, s.mode, s.mode == DbReadMode_Bookmark ? third : nullptr, &state,
                               &moved.info),
                  s.status)
            << Messages(moved.info);
        // A step without an id expects the move to fail, so there is no current record to read.
        if (s.id) {
            EXPECT_EQ(CurrentId(rowset.handle, id.binding), s.id);
        }
    }
    // Mode 5 without a bookmark and a read without its read state.
    EXPECT_EQ(DbReadRecord(rowset.handle, DbReadMode_Bookmark, nullptr, &state, nullptr), 12u);
    // The read state is required even for a plain move to the first record, so null answers 12.
    EXPECT_EQ(DbReadRecord(rowset.handle, DbReadMode_First, nullptr, nullptr, nullptr), 12u);
    DbFreeBookmark(third);
}

TEST_P(QueryRoad, FilterKeepsTheRowsOfTheSameSelection)
{
    DbQueryOptions options;
    // The rows are read twice in this test, so the cursor must be able to go back to the first
    // record.
    options.scrollableCursor = 1;
    Rowset rowset;
    ErrorChain errors;
    const Kinds kinds = {Kind::Int, Kind::Int, Kind::Date};
    ASSERT_EQ(execute(u"SELECT id, customer_id, order_date FROM orders ORDER BY id", options, rowset, errors), 0u)
        << Messages(errors.info);
    Query q;
    DbTableInfo* o = q.table(u"orders", u"o");
    // This query is not built or executed. Its selection tree alone goes to DbUpdateFilter, which
    // has to apply customer 3 or customer 5 to a rowset that is already open.
    q.where(qbtest::Any({Leaf(NewField(o, u"customer_id"), DbSelectionOp_Equal, Int(3)),
                         Leaf(NewField(o, u"customer_id"), DbSelectionOp_Equal, Int(5))}));
    ErrorChain filtered;
    ASSERT_EQ(DbUpdateFilter(rowset.handle, q.def->recordSelection, &filtered.info), 0u) << Messages(filtered.info);
    std::string roadError, shellError;
    const Rows rows = ReadAll(rowset.handle, kinds, roadError);
    EXPECT_EQ(roadError, "");
    // The shell gets the same condition as SQL, so the filter on the open rowset is measured
    // against the engine's own WHERE.
    EXPECT_EQ(rows, ShellRows(GetParam(), u"SELECT id, customer_id, order_date FROM orders WHERE customer_id = 3 OR "
                                          u"customer_id = 5 ORDER BY id",
                              kinds, shellError));
    EXPECT_EQ(shellError, "");
    // Two empty results would also be equal, so the comparison counts only if there are rows.
    EXPECT_FALSE(rows.empty());
    // Without a selection the filter stays.
    EXPECT_EQ(DbUpdateFilter(rowset.handle, nullptr, nullptr), 0u);
    // The rowset stood at its end after the first reading. Equal rows here mean that a null
    // selection neither removed nor changed the filter.
    EXPECT_EQ(ReadAll(rowset.handle, kinds, roadError), rows);
}

TEST_P(QueryRoad, ForwardOnlyRowsetCannotCountAndReadsToItsEnd)
{
    // With the default options the cursor can only go forward, in contrast to the tests that set
    // scrollableCursor.
    DbQueryOptions options;
    Rowset rowset;
    ErrorChain errors;
    ASSERT_EQ(execute(u"SELECT id FROM orders ORDER BY id", options, rowset, errors), 0u) << Messages(errors.info);
    uint32_t count = 0;
    EXPECT_EQ(DbGetNRecords(rowset.handle, 0, &count, nullptr), 0u);
    // The largest 32-bit number stands for an unknown count, with status 0. A host must not take
    // it for a number of rows.
    EXPECT_EQ(count, 4294967295u);
    std::string error;
    const Rows rows = ReadAll(rowset.handle, {Kind::Int}, error);
    EXPECT_EQ(error, "");
    // All 40 rows are still there after the count was asked for, so asking doesn't move the
    // cursor.
    ASSERT_EQ(rows.size(), 40u);
    EXPECT_EQ(rows.back(), Row{"40"});
    DbReadRecordState state;
    // ReadAll has already gone past the last record. Another Next must answer 500 again and not
    // fail in some other way.
    EXPECT_EQ(DbReadRecord(rowset.handle, DbReadMode_Next, nullptr, &state, nullptr), 500u);
}

TEST_P(QueryRoad, EmptyResultHasNoFirstRecord)
{
    DbQueryOptions options;
    options.scrollableCursor = 1;
    Rowset rowset;
    ErrorChain errors;
    ASSERT_EQ(execute(u"SELECT id FROM customers WHERE id < 0", options, rowset, errors), 0u) << Messages(errors.info);
    DbReadRecordState state;
    EXPECT_EQ(DbReadRecord(rowset.handle, DbReadMode_First, nullptr, &state, nullptr), 500u);
    // The state can ask for the current position to be kept. An empty rowset has none, so the
    // answer is 500 with the flag as well as without it.
    state.keepCurrentPosition = 1;
    EXPECT_EQ(DbReadRecord(rowset.handle, DbReadMode_First, nullptr, &state, nullptr), 500u);
    EXPECT_EQ(DbReadRecord(rowset.handle, DbReadMode_Last, nullptr, &state, nullptr), 500u);
    // The count starts at 1, so the 0 below must have been written by the export.
    uint32_t count = 1;
    EXPECT_EQ(DbGetNRecords(rowset.handle, 0, &count, nullptr), 0u);
    EXPECT_EQ(count, 0u);
}

// Polls an asynchronous execution with the same handle until it answers
// otherwise than 300 (or about 30 seconds have gone); the polls that answered
// 300 are counted.
uint32_t PollToEnd(DbServerHandle* server, const std::u16string& sql, const DbQueryOptions& options, Rowset& rowset,
                   ErrorChain& errors, int& pending)
{
    // The first call starts the execution and the ones in the loop repeat it with the same
    // arguments. The handle stored by the first call is what ties them together.
    uint32_t status = DbExecuteQuery(server, DbQueryKind_CommandText, nullptr, &options, sql.c_str(), nullptr,
                                     &rowset.handle, nullptr, &errors.info);
    // 3000 rounds of 10 ms make the 30 seconds. A synchronous execution doesn't answer 300, so it
    // passes through without waiting.
    for (int i = 0; status == 300 && i < 3000; ++i) {
        ++pending;
        // A pending execution without a handle couldn't be polled: the next call would start the
        // query anew.
        EXPECT_NE(rowset.handle, nullptr);
        usleep(10000);
        status = DbExecuteQuery(server, DbQueryKind_CommandText, nullptr, &options, sql.c_str(), nullptr,
                                &rowset.handle, nullptr, &errors.info);
    }
    return status;
}

TEST_P(QueryRoad, AsynchronousExecutionIsPolledToItsEnd)
{
    DbQueryOptions options;
    options.asyncExecution = 1;
    const TextCase& report = TEXTS[1];
    Rowset rowset;
    ErrorChain errors;
    // The number of pending answers isn't checked here, because a fast engine may finish within
    // the first call. The slow PostgreSQL query further down checks it.
    int pending = 0;
    ASSERT_EQ(PollToEnd(server_, report.sql, options, rowset, errors, pending), 0u) << Messages(errors.info);
    ASSERT_NE(rowset.handle, nullptr);
    std::string roadError, shellError;
    EXPECT_EQ(ReadAll(rowset.handle, report.kinds, roadError), ShellRows(GetParam(), report.sql, report.kinds, shellError));
    EXPECT_EQ(roadError, "");
    EXPECT_EQ(shellError, "");
}

TEST_P(QueryRoad, FailingStatementsGiveTheirStatusAndErrorRecords)
{
    // One statement each for an unknown table, a misspelt keyword and an unknown column.
    const char16_t* const failing[] = {u"SELECT * FROM no_such_table", u"SELEC 1", u"SELECT no_such_column FROM orders"};
    DbQueryOptions options;
    for (const char16_t* sql : failing) {
        for (uint16_t async : {0, 1}) {
            options.asyncExecution = async;
            // The rowset and the chain are new for each run, so a handle or record from the run
            // before can't satisfy the checks.
            Rowset rowset;
            ErrorChain errors;
            int pending = 0;
            SCOPED_TRACE(async ? "asynchronous" : "synchronous");
            const uint32_t status = PollToEnd(server_, sql, options, rowset, errors, pending);
            EXPECT_NE(status, 0u) << ToUtf8(sql);
            EXPECT_NE(status, 300u) << ToUtf8(sql);
            // A failed poll leaves the handle for the host to close.
            if (!async) {
                EXPECT_EQ(rowset.handle, nullptr) << ToUtf8(sql);
            }
            // A failing status alone isn't enough: the host needs at least one record with a
            // message. The check is fatal because the next line reads the chain's text.
            ASSERT_NE(errors.info, nullptr) << ToUtf8(sql) << " status " << status;
            EXPECT_NE(errors.text(), "") << ToUtf8(sql);
        }
    }
    // Missing pieces.
    Rowset rowset;
    ErrorChain errors;
    options.asyncExecution = 0;
    // An empty text and a null text are refused alike with 11, and a missing server or definition
    // with 12. The same rowset goes through all four calls and must still be null at the end.
    EXPECT_EQ(DbExecuteQuery(server_, DbQueryKind_CommandText, nullptr, &options, u"", nullptr, &rowset.handle,
                             nullptr, &errors.info),
              11u);
    EXPECT_EQ(DbExecuteQuery(server_, DbQueryKind_CommandText, nullptr, &options, nullptr, nullptr, &rowset.handle,
                             nullptr, &errors.info),
              11u);
    EXPECT_EQ(DbExecuteQuery(nullptr, DbQueryKind_CommandText, nullptr, &options, u"SELECT 1", nullptr,
                             &rowset.handle, nullptr, &errors.info),
              12u);
    // The kind decides whether a definition is needed: a command text runs with null, while a
    // query answers 12.
    EXPECT_EQ(DbExecuteQuery(server_, DbQueryKind_Query, nullptr, &options, u"SELECT 1", nullptr, &rowset.handle,
                             nullptr, &errors.info),
              12u);
    EXPECT_EQ(rowset.handle, nullptr);

    // The logon goes on working.
    expectRowsOfTheShell(DbQueryKind_CommandText, nullptr, TEXTS[2].sql, TEXTS[2].kinds, true);
}

INSTANTIATE_TEST_SUITE_P(Engines, QueryRoad, ::testing::Values(Engine::SQLite, Engine::SQLiteOdbc, Engine::PostgreSQL),
                         [](const auto& info) { return std::string(EngineName(info.param)); });

// A class of its own gives these tests their own suite and instantiation. They run on PostgreSQL
// only, while the setup and helpers of QueryRoad stay in use.
class QueryRoadPostgreSQL : public QueryRoad {};

TEST_P(QueryRoadPostgreSQL, SlowQueryIsPolledThroughPending)
{
    DbQueryOptions options;
    options.asyncExecution = 1;
    Rowset rowset;
    ErrorChain errors;
    int pending = 0;
    // pg_sleep(1) holds the query for one second. Polled every 10 ms, it has to answer 300 a
    // number of times before its single row arrives.
    ASSERT_EQ(PollToEnd(server_, u"SELECT 42 FROM pg_sleep(1)", options, rowset, errors, pending), 0u)
        << Messages(errors.info);
    // This shows that the pending state really occurred; a call that simply blocked until the end
    // would leave the counter at 0.
    EXPECT_GT(pending, 0);
    std::string error;
    EXPECT_EQ(ReadAll(rowset.handle, {Kind::Int}, error), Rows{Row{"42"}});
    EXPECT_EQ(error, "");
}

TEST_P(QueryRoadPostgreSQL, RunningQueryIsCancelledAndClosed)
{
    DbQueryOptions options;
    options.asyncExecution = 1;
    Rowset rowset;
    ErrorChain errors;
    // Exactly 300 is expected here: with a sleep of 60 seconds the query can't be finished when
    // the first call returns.
    ASSERT_EQ(execute(u"SELECT 1 FROM pg_sleep(60)", options, rowset, errors), 300u) << Messages(errors.info);
    ASSERT_NE(rowset.handle, nullptr);
    ErrorChain cancelled;
    // The cancel comes before the close, while the query is still running, and reports into a
    // chain of its own so that its messages don't mix with those of the execution.
    EXPECT_EQ(DbCancelQuery(server_, rowset.handle, &cancelled.info), 0u) << Messages(cancelled.info);
    EXPECT_EQ(DbCloseRowset(rowset.handle, nullptr), 0u);
    // The handle is gone after the close, so the wrapper must not go on holding it.
    rowset.handle = nullptr;
    EXPECT_EQ(DbCancelQuery(server_, nullptr, nullptr), 12u);

    // The connection is free for the next report.
    expectRowsOfTheShell(DbQueryKind_CommandText, nullptr, TEXTS[2].sql, TEXTS[2].kinds, true);
}

TEST_P(QueryRoadPostgreSQL, StoredProcedureWithParametersReadsAsTheShellReadsIt)
{
    Query q;
    // The table type turns this entry into a procedure call. The name contains a space and
    // parentheses, so it runs only if the built text quotes it as one identifier.
    q.table(u"Proc(lines from)")->tableType = TableType_StoredProc;
    q.parameter(u"minimum", DbParameterDirection_Input, Int(9));
    // The value holds a quote, a semicolon and a comment mark. It has to arrive as one string; if
    // the quote weren't escaped, the rest would be read as SQL.
    q.parameter(u"label", DbParameterDirection_Input, Str(u"it's; --"));
    std::string error;
    const std::u16string sql = BuildCommand(server_, q.def.get(), error);
    ASSERT_EQ(error, "");
    expectRowsOfTheShell(DbQueryKind_StoredProcedure, q.def.get(), sql, {Kind::Int, Kind::Int, Kind::Text}, true);
}

// Fault guarded: an output parameter passed as a NULL argument, so that the
// server finds no function of that signature and the report cannot run.
TEST_P(QueryRoadPostgreSQL, StoredProcedureWithOutputParametersReadsAsTheShellReadsIt)
{
    Query q;
    q.table(u"Proc(lines out)")->tableType = TableType_StoredProc;
    q.parameter(u"minimum", DbParameterDirection_Input, Int(9));
    // An output parameter has no value to send, so null is passed for it here.
    q.parameter(u"line", DbParameterDirection_Output, nullptr);
    q.parameter(u"label", DbParameterDirection_InputOutput, Str(u"it's; --"));
    std::string error;
    const std::u16string sql = BuildCommand(server_, q.def.get(), error);
    ASSERT_EQ(error, "");
    // Two columns come back, a number and a text, although three parameters are declared: the
    // input parameter minimum gives no column.
    expectRowsOfTheShell(DbQueryKind_StoredProcedure, q.def.get(), sql, {Kind::Int, Kind::Text}, true);
    std::string roadError;
    // The helper above keeps its rows to itself, so the call is executed again to look at the
    // values.
    const Rows rows = ExecuteAndRead(server_, DbQueryKind_StoredProcedure, q.def.get(), sql, {Kind::Int, Kind::Text},
                                     roadError);
    ASSERT_EQ(roadError, "");
    ASSERT_FALSE(rows.empty());
    // rfind with position 0 matches only at the start of the string, so 0 means that the text
    // begins with the label that was sent in. Anything after it is allowed.
    EXPECT_EQ(rows[0][1].rfind("it's; --", 0), 0u) << Show(rows[0]);
}

INSTANTIATE_TEST_SUITE_P(Engines, QueryRoadPostgreSQL, ::testing::Values(Engine::PostgreSQL),
                         [](const auto& info) { return std::string(EngineName(info.param)); });

// 16 hosts at once, each with its own logon, run and read the report 100
// times; every run gives the shell's rows.
TEST(QueryRoadThreads, SixteenLogonsReadTheReportAtOnce)
{
    vxtest::OdbcSettings settings;
    // The library is initialized once for the whole process, before the first logon and before any
    // thread; DbTerminate at the end is its counterpart.
    ASSERT_EQ(DbInitialize(nullptr, nullptr, nullptr), 0u);
    ASSERT_EQ(RoadData::Get().failure(), "");
    std::vector<Engine> engines = {Engine::SQLite, Engine::SQLiteOdbc};
    if (RoadData::Get().pgAvailable()) engines.push_back(Engine::PostgreSQL);

    // The report's SQL is the same text for every logon of an engine.
    std::vector<Rows> expected;
    // The results are stored in the order of engines, so expected[i] belongs to engines[i]. The
    // threads rely on that when they use one index for both.
    for (Engine engine : engines) {
        auto logon = LogOnTo(engine, settings.dir().path().string());
        ASSERT_EQ(logon->status, 0u) << Messages(logon->errors);
        Query q = SalesReport();
        std::string error;
        const std::u16string sql = BuildCommand(logon->handle, q.def.get(), error);
        ASSERT_EQ(error, "");
        expected.push_back(ShellRows(engine, sql, SALES_REPORT_KINDS, error));
        ASSERT_EQ(error, "");
        // If the shell gave no rows, threads that read nothing would pass as well.
        ASSERT_FALSE(expected.back().empty());
    }

    constexpr int THREADS = 16;
    constexpr int RUNS = 100;
    // This guards the list of failures, the one object that the threads change together.
    std::mutex lock;
    std::vector<std::string> failures;
    std::vector<std::thread> hosts;
    for (int t = 0; t < THREADS; ++t)
        hosts.emplace_back([&, t] {
            // The engines are dealt out in turn. With three engines 6 threads get the first and 5
            // each of the others; with two it is 8 and 8.
            const size_t which = static_cast<size_t>(t) % engines.size();
            // The message is stored under the lock. As fail returns nothing, "return fail(...)"
            // ends the thread with it: a host stops at its first failure while the others go on.
            auto fail = [&](const std::string& what) {
                std::lock_guard<std::mutex> guard(lock);
                failures.push_back(std::string(EngineName(engines[which])) + " thread " + std::to_string(t) + ": " + what);
            };
            // Each thread logs on by itself, so the logons run at the same time too and not only
            // the queries.
            auto logon = LogOnTo(engines[which], settings.dir().path().string());
            if (logon->status != 0) return fail("logon " + std::to_string(logon->status) + " " + Messages(logon->errors));
            for (int run = 0; run < RUNS; ++run) {
                // The definition is made and built again in each run, which puts DbBuildCommand
                // under the same load as the execution and the reading.
                Query q = SalesReport();
                std::string error;
                const std::u16string sql = BuildCommand(logon->handle, q.def.get(), error);
                const Rows rows = ExecuteAndRead(logon->handle, DbQueryKind_Query, q.def.get(), sql, SALES_REPORT_KINDS, error);
                if (!error.empty()) return fail(error);
                // The comparison uses the shell's rows taken before the threads started, so no
                // shell has to run beside them.
                if (rows != expected[which]) return fail("other rows in run " + std::to_string(run));
            }
        });
    // All threads must be finished before failures is read without the lock, and before the
    // library is terminated.
    for (auto& host : hosts) host.join();
    // Comparing with an empty list instead of testing its size makes GoogleTest print the
    // collected messages.
    EXPECT_EQ(failures, std::vector<std::string>{});
    DbTerminate();
}

}  // namespace
