// Command texts built through DbBuildCommand for handles logged on through
// DbLogonServer: the SQL runs on the engine and gives the rows that the
// engine's own shell gives for it. Also the bridge's filter, value and
// expression texts, and the answers without a query builder.
#include <algorithm>

#include "ado/ado.h"
#include "querybuilder/qbtest.h"
#include "server_fixture.h"
#include "sales_report.h"
#include "shell_rows.h"

using namespace querytest;
using qbtest::Int;
using qbtest::Leaf;
using qbtest::NewField;
using qbtest::Query;
using qbtest::Str;

namespace {

// Builds command texts for the SQLite, SQLiteOdbc and PostgreSQL engines and checks them by
// running them. SetUp logs on to a database filled with SALES; build() turns a query definition
// into text through DbBuildCommand and leaves the status in `status_`, which each further build()
// overwrites. expectSameRowsAsTheShell() then runs that text through the handle's own open and
// through the engine's shell. Other tests call the handle's text builders directly, or change
// handle fields or the global g_queryBuilder to steer the choice between a built command, a bare
// table name and a refusal.
class BuildCommand : public ServerFixture, public ::testing::WithParamInterface<Engine> {
protected:
    // The skip and the fatal assert both return from here, and GoogleTest then leaves out the test
    // body, so the tests use `handle_` without a null check.
    void SetUp() override
    {
        ServerFixture::SetUp();
        if (!Available(GetParam())) GTEST_SKIP() << "VXDB_PG_PORT is not set";
        std::string message;
        handle_ = logOn(makeDatabase(GetParam(), SALES), message);
        ASSERT_NE(handle_, nullptr) << message;
    }

    // The command text of the definition, or "" with the status in `status_`.
    std::u16string build(const DbQueryDefinition* definition, int16_t lineBreak = 0)
    {
        WCHAR* text = nullptr;
        ErrorChain errors;
        status_ = DbBuildCommand(handle_, definition, &options_, lineBreak, &text, &errors.info);
        std::u16string out = text ? text : u"";
        // Status and text must agree: a text comes back exactly when the status is 0. Since a null
        // text turns into "", callers tell failure by `status_`.
        EXPECT_EQ(status_ == 0, text != nullptr) << errors.text();
        DbFreeString(text);
        return out;
    }

    // The rows of the text through the driver's own open.
    Rows driverRows(const std::u16string& sql)
    {
        _RecordsetPtr records;
        ErrorChain errors;
        EXPECT_EQ(handle_->openRowset(sql.c_str(), 0, nullptr, nullptr, 2, false, false, false, 0, records,
                                      &errors.info),
                  0u)
            << ToUtf8(sql) << ": " << errors.text();
        // The EXPECT above does not stop the function, so a failed open gets here too and gives an
        // empty list instead of reading a recordset that is null or closed.
        if (!records || records->GetState() != adStateOpen) return Rows();
        return RecordsetRows(records);
    }

    // The rows of the text through the engine's shell.
    Rows shellRows(const std::u16string& sql) { return ShellRows(GetParam(), sqlitePath(), pgDatabase(), sql); }

    void expectSameRowsAsTheShell(const std::u16string& sql, const Rows& expected)
    {
        // Both results are held against the literal rows, not against each other, so an error
        // common to both readers still shows.
        EXPECT_EQ(driverRows(sql), expected) << ToUtf8(sql);
        EXPECT_EQ(shellRows(sql), expected) << ToUtf8(sql);
    }

    DbServerHandle* handle_ = nullptr;
    DbQueryOptions options_;
    uint32_t status_ = 0;
};


TEST_P(BuildCommand, ReportQueryRunsAsTheShellRunsIt)
{
    Query q = OsloSales();
    // Zoë's row has to stay although its second column is NULL, and the quote and the non-ASCII
    // letters have to come through both readers unchanged.
    const Rows expected = {"Ann|150", "O'Neil|350", "Zoë 顧客|NULL"};
    const std::u16string sql = build(q.def.get());
    ASSERT_EQ(status_, 0u);
    EXPECT_EQ(sql.find(u'\n'), std::u16string::npos);
    expectSameRowsAsTheShell(sql, expected);

    const std::u16string broken = build(q.def.get(), 1);
    ASSERT_EQ(status_, 0u);
    EXPECT_EQ(std::count(broken.begin(), broken.end(), u'\n'), 5) << ToUtf8(broken);  // a line per clause
    // Line breaks may change the layout alone, so the broken text must give the same rows as the
    // one-line text.
    expectSameRowsAsTheShell(broken, expected);

    // The host's definition reaches the trace, and stays as it was.
    EXPECT_NE(log().find("customers"), std::string::npos);
    EXPECT_EQ(std::u16string(q.def->tables[0]->name), u"customers");
}

TEST_P(BuildCommand, ParametersAndHostileValuesStayData)
{
    Query q;
    DbTableInfo* c = q.table(u"customers", u"c");
    q.select(c, u"id");
    q.select(c, u"name");
    // Pasted unescaped between quotes, the second value would read name = 'x' OR '1'='1', which is
    // true for every customer. As data it matches nobody, so the result is O'Neil from the first
    // leaf and Ann from id < 2.
    q.where(qbtest::Any({Leaf(NewField(c, u"name"), DbSelectionOp_Equal, Str(u"O'Neil")),
                         Leaf(NewField(c, u"name"), DbSelectionOp_Equal, Str(u"x' OR '1'='1")),
                         Leaf(NewField(c, u"id"), DbSelectionOp_Less, Int(2))}));
    // The sort fixes the row order, which the list comparison depends on.
    q.sort(c, u"id");
    const std::u16string sql = build(q.def.get());
    ASSERT_EQ(status_, 0u);
    expectSameRowsAsTheShell(sql, {"1|Ann", "4|O'Neil"});
}

TEST_P(BuildCommand, FilterTextSelectsTheRowsOfTheWhereClause)
{
    Query q;
    DbTableInfo* c = q.table(u"customers", u"c");
    q.select(c, u"id");
    q.where(qbtest::All({Leaf(NewField(c, u"city"), DbSelectionOp_Equal, Str(u"Oslo")),
                         Leaf(NewField(c, u"id"), DbSelectionOp_Greater, Int(1))}));
    SWCharString filter;
    ErrorChain errors;
    ASSERT_EQ(handle_->buildFilterString(q.def->recordSelection, filter, &errors.info), 0u) << errors.text();
    EXPECT_NE(filter.str().find(u"[city]"), std::u16string::npos) << ToUtf8(filter.str());

    _RecordsetPtr records;
    // This text has no WHERE clause, so the filter set below is what narrows the rows.
    ASSERT_EQ(handle_->openRowset(u"SELECT id, city FROM customers ORDER BY id", 0, nullptr, nullptr, 2, false, true, false,
                                  0, records, &errors.info),
              0u);
    records->PutFilter(_variant_t(filter.c_str()));
    Rows filtered;
    // The loop has no MoveFirst: it counts on the cursor standing at the first matching record
    // once the filter is set.
    for (; !records->GetEOF(); records->MoveNext())
        filtered.push_back(CellText(records->GetFields()->GetItem(_variant_t(int32_t{0}))->GetValue()));
    EXPECT_EQ(filtered, shellRows(u"SELECT id FROM customers WHERE city = 'Oslo' AND id > 1 ORDER BY id"));
    // The literal keeps the comparison with the shell from passing on two empty lists.
    EXPECT_EQ(filtered, (Rows{"4", "5"}));

    SWCharString none;
    ErrorChain refused;
    // A missing selection is refused with 12 and leaves the output empty, whereas buildSortString
    // takes zero fields as a valid request and answers 0.
    EXPECT_EQ(handle_->buildFilterString(nullptr, none, &refused.info), 12u);
    EXPECT_TRUE(none.isEmpty());
}

TEST_P(BuildCommand, ExpressionQueryAndValueTexts)
{
    SWCharString query;
    ErrorChain errors;
    DbTableInfo* customers = qbtest::NewTable(u"customers", u"c");
    ASSERT_EQ(handle_->buildExpressionQuery(u"1 + 2", 1, &customers, query, &errors.info), 0u) << errors.text();
    // The table belongs to the test and is freed before the text is used, so the text must not
    // depend on it.
    delete customers;
    EXPECT_NE(query.str().find(u"expr1"), std::u16string::npos) << ToUtf8(query.str());
    // One row by the text itself; none on PostgreSQL, which describes the
    // expression without evaluating it.
    const bool described = GetParam() == Engine::PostgreSQL;
    expectSameRowsAsTheShell(query.str(), described ? Rows() : Rows(1, "3"));

    // Without tables the source's system table is used; these have none.
    SWCharString bare;
    ASSERT_EQ(handle_->buildExpressionQuery(u"6 * 7", 0, nullptr, bare, &errors.info), 0u) << errors.text();
    expectSameRowsAsTheShell(bare.str(), described ? Rows() : Rows{"42"});

    // A number is written bare, while a string is quoted with its inner quote doubled: O'Neil
    // becomes 'O''Neil'. The values belong to the test, and the loop deletes each one after its
    // conversion.
    for (const auto& [value, expected] : std::vector<std::pair<DbValue*, std::u16string>>{
             {Int(42), u"42"}, {Str(u"O'Neil"), u"'O''Neil'"}}) {
        SWCharString text;
        EXPECT_EQ(handle_->convertValueToString(value, 0, 0, false, text, &errors.info), 0u);
        EXPECT_EQ(text.str(), expected);
        delete value;
    }

    // Starting with text in the output shows that an empty sort clears it rather than leaving it
    // untouched.
    SWCharString sort = u"left over";
    EXPECT_EQ(handle_->buildSortString(0, nullptr, sort), 0u);
    EXPECT_TRUE(sort.isEmpty());
}

TEST_P(BuildCommand, SourceWithoutSqlGivesTheTableName)
{
    handle_->sqlSupport = 0;
    Query q = OsloSales();
    // The pointer is global and must be put back for the tests that follow. Keep to EXPECT until
    // then, since a failing ASSERT would return before the restore.
    QueryBuilderDll* loaded = g_queryBuilder;
    g_queryBuilder = nullptr;  // not needed for a table name
    EXPECT_EQ(build(q.def.get()), u"customers");  // the second table is reported and dropped
    EXPECT_EQ(status_, 0u);
    // A procedure goes to the query builder whatever the source takes.
    q.def->tables[0]->tableType = TableType_StoredProc;
    // With the table type changed to a procedure, the same definition now needs the missing query
    // builder, so it gives 11 and no text.
    EXPECT_EQ(build(q.def.get()), u"");
    EXPECT_EQ(status_, 11u);
    g_queryBuilder = loaded;
    EXPECT_NE(log().find("queryDef->nTables == 1"), std::string::npos);
}

TEST_P(BuildCommand, NothingToWorkOnWithoutTheQueryBuilder)
{
    QueryBuilderDll* loaded = g_queryBuilder;
    g_queryBuilder = nullptr;
    Query q = OsloSales();
    ErrorChain errors;
    SWCharString text;
    EXPECT_EQ(build(q.def.get()), u"");
    EXPECT_EQ(status_, 11u);
    EXPECT_EQ(handle_->buildFilterString(q.def->recordSelection, text, &errors.info), 11u);
    EXPECT_EQ(handle_->buildExpressionQuery(u"1", 0, nullptr, text, &errors.info), 11u);
    DbValue* value = Int(1);
    EXPECT_EQ(handle_->convertValueToString(value, 0, 0, false, text, &errors.info), 11u);
    delete value;
    g_queryBuilder = loaded;
    // The three direct calls share this chain, so one check shows that none of them adds an error
    // record: the status 11 is all the caller gets.
    EXPECT_EQ(errors.info, nullptr);
}

// Only the texts are compared here; they are not run, and the test creates no data file.
TEST_P(BuildCommand, TextSourceReadsItsDataFileAsTheTable)
{
    handle_->dataFileType = u"TEXT";
    handle_->dataFileName = u"/data/sales";
    // The SQL of one field of a table of that name; the host's definition
    // keeps its name.
    auto sqlOver = [&](const std::u16string& name) {
        Query q;
        q.select(q.table(name, u"t"), u"a");
        const std::u16string sql = build(q.def.get());
        EXPECT_EQ(status_, 0u);
        EXPECT_EQ(std::u16string(q.def->tables[0]->name), name);
        return sql;
    };
    // The table name gives way to the data file's name with #txt added: "whatever" becomes
    // /data/sales#txt.
    const std::u16string renamed = sqlOver(u"whatever");
    EXPECT_NE(renamed.find(u"/data/sales#txt"), std::u16string::npos) << ToUtf8(renamed);
    EXPECT_EQ(renamed.find(u"whatever"), std::u16string::npos) << ToUtf8(renamed);
    // A name that differs from the data file's table name only in case counts as the same and
    // keeps its own spelling.
    const std::u16string kept = sqlOver(u"/DATA/SALES#TXT");
    EXPECT_NE(kept.find(u"/DATA/SALES#TXT"), std::u16string::npos) << ToUtf8(kept);
}

TEST_P(BuildCommand, OwnRowsetProviderTakesTheTableName)
{
    // The query builder stays loaded and `sqlSupport` is left alone, so it is the provider kind by
    // itself that leads to the bare table name.
    handle_->providerKind = DbProviderKind_Rowset;
    Query q = OsloSales();
    EXPECT_EQ(build(q.def.get()), u"customers");
    EXPECT_EQ(status_, 0u);
    EXPECT_NE(log().find("queryDef->nTables == 1"), std::string::npos);
}

TEST_P(BuildCommand, MissingArgumentsAnswer12)
{
    Query q = OsloSales();
    Query empty;
    Query nullFirst;
    // This makes the table count 1 with a null entry, a different case from `empty`, which has no
    // tables at all.
    AppendRecordItem(nullFirst.def->tables, nullFirst.def->nTables, static_cast<DbTableInfo*>(nullptr));
    // The variable's own address serves as a non-null start value, so the null check after the
    // first call proves that the refusal wrote to the output.
    WCHAR* text = reinterpret_cast<WCHAR*>(&text);  // overwritten with null
    EXPECT_EQ(DbBuildCommand(nullptr, q.def.get(), &options_, 0, &text, nullptr), 12u);
    EXPECT_EQ(text, nullptr);
    // From here on each call has a single bad argument, so each 12 can be traced to one cause.
    EXPECT_EQ(DbBuildCommand(handle_, nullptr, &options_, 0, &text, nullptr), 12u);
    EXPECT_EQ(DbBuildCommand(handle_, q.def.get(), nullptr, 0, &text, nullptr), 12u);
    EXPECT_EQ(DbBuildCommand(handle_, empty.def.get(), &options_, 0, &text, nullptr), 12u);
    EXPECT_EQ(DbBuildCommand(handle_, nullFirst.def.get(), &options_, 0, &text, nullptr), 12u);
    EXPECT_EQ(DbBuildCommand(handle_, q.def.get(), &options_, 0, nullptr, nullptr), 12u);
    EXPECT_EQ(text, nullptr);
}

// The suffix comes from EngineName, and GoogleTest accepts only unique names made of letters,
// digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Engines, BuildCommand,
                         ::testing::Values(Engine::SQLite, Engine::SQLiteOdbc, Engine::PostgreSQL),
                         [](const auto& info) { return std::string(EngineName(info.param)); });

}  // namespace
