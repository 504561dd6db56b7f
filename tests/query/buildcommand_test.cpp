// Command texts built through DbBuildCommand for handles logged on through
// DbLogonServer: the SQL runs on the engine and gives the rows that the
// engine's own shell gives for it. Also the bridge's filter, value and
// expression texts, and the answers without a query builder.
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <sstream>

#include "ado/ado.h"
#include "querybuilder/qbtest.h"
#include "server_fixture.h"

using namespace querytest;
using qbtest::Int;
using qbtest::Leaf;
using qbtest::NewField;
using qbtest::Query;
using qbtest::Str;

extern char** environ;

namespace {

using Rows = std::vector<std::string>;

const std::vector<std::string> SALES = {
    "CREATE TABLE customers (id INTEGER PRIMARY KEY, name VARCHAR(40), city VARCHAR(40))",
    "CREATE TABLE orders (id INTEGER PRIMARY KEY, customer_id INTEGER, amount INTEGER)",
    "INSERT INTO customers VALUES (1, 'Ann', 'Oslo'), (2, 'Bob', 'Rome'), (3, 'Cid', NULL), "
    "(4, 'O''Neil', 'Oslo'), (5, 'Zoë 顧客', 'Oslo')",
    "INSERT INTO orders VALUES (10, 1, 100), (11, 1, 50), (12, 2, 350), (13, 4, 50), (14, 99, 20), (15, 4, 300), "
    "(16, 5, NULL)",
};

// What a program writes to its standard output; the arguments go to it as
// they are, through no shell.
std::string Output(const std::vector<std::string>& arguments)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return "<pipe failed>";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    std::vector<char*> argv;
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
    close(pipeEnds[0]);
    if (spawned != 0) return "<spawn failed>";
    int status = 0;
    waitpid(child, &status, 0);
    return out;
}

Rows Lines(const std::string& text)
{
    Rows rows;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) rows.push_back(line);
    return rows;
}

std::string CellText(const _variant_t& value)
{
    if (value.vt == VT_NULL || value.vt == VT_EMPTY) return "NULL";
    return ToUtf8(static_cast<const WCHAR*>(static_cast<_bstr_t>(value)));
}

class BuildCommand : public ServerFixture, public ::testing::WithParamInterface<Engine> {
protected:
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
        Rows rows;
        if (!records || records->GetState() != adStateOpen) return rows;
        FieldsPtr fields = records->GetFields();
        for (; !records->GetEOF(); records->MoveNext()) {
            std::string row;
            for (int32_t i = 0; i < fields->GetCount(); ++i)
                row += (i ? "|" : "") + CellText(fields->GetItem(_variant_t(i))->GetValue());
            rows.push_back(row);
        }
        return rows;
    }

    // The rows of the text through the engine's shell.
    Rows shellRows(const std::u16string& sql)
    {
        if (GetParam() == Engine::PostgreSQL)
            return Lines(Output({"psql", "-X", "-q", "-A", "-t", "-F", "|", "-P", "null=NULL", "-h", Env("VXDB_PG_HOST"),
                                 "-p", Env("VXDB_PG_PORT"), "-U", Env("VXDB_PG_USER"), "-d", pgDatabase(), "-c",
                                 ToUtf8(sql)}));
        return Lines(Output({"sqlite3", "-batch", "-noheader", "-separator", "|", "-nullvalue", "NULL", sqlitePath(),
                             ToUtf8(sql)}));
    }

    void expectSameRowsAsTheShell(const std::u16string& sql, const Rows& expected)
    {
        EXPECT_EQ(driverRows(sql), expected) << ToUtf8(sql);
        EXPECT_EQ(shellRows(sql), expected) << ToUtf8(sql);
    }

    DbServerHandle* handle_ = nullptr;
    DbQueryOptions options_;
    uint32_t status_ = 0;
};

// Sales per customer of Oslo: a join, a selection, grouping with a sum, and a
// sort by name.
Query OsloSales()
{
    Query q;
    DbTableInfo* c = q.table(u"customers", u"c");
    DbTableInfo* o = q.table(u"orders", u"o");
    q.select(c, u"name");
    q.select(o, u"amount", DbSummaryOp_Sum);
    q.def->joinTree = qbtest::Join(DbJoinOp_Inner, qbtest::JoinLeaf(c), qbtest::JoinLeaf(o),
                                   qbtest::Link(DbLinkOp_Equal, qbtest::LinkValue(qbtest::FieldRef(c, u"id")),
                                                qbtest::LinkValue(qbtest::FieldRef(o, u"customer_id"))));
    q.where(Leaf(NewField(c, u"city"), DbSelectionOp_Equal, Str(u"Oslo")));
    q.group(c, u"name");
    q.sort(c, u"name");
    return q;
}

TEST_P(BuildCommand, ReportQueryRunsAsTheShellRunsIt)
{
    Query q = OsloSales();
    const Rows expected = {"Ann|150", "O'Neil|350", "Zoë 顧客|NULL"};
    const std::u16string sql = build(q.def.get());
    ASSERT_EQ(status_, 0u);
    EXPECT_EQ(sql.find(u'\n'), std::u16string::npos);
    expectSameRowsAsTheShell(sql, expected);

    const std::u16string broken = build(q.def.get(), 1);
    ASSERT_EQ(status_, 0u);
    EXPECT_EQ(std::count(broken.begin(), broken.end(), u'\n'), 5) << ToUtf8(broken);  // a line per clause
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
    q.where(qbtest::Any({Leaf(NewField(c, u"name"), DbSelectionOp_Equal, Str(u"O'Neil")),
                         Leaf(NewField(c, u"name"), DbSelectionOp_Equal, Str(u"x' OR '1'='1")),
                         Leaf(NewField(c, u"id"), DbSelectionOp_Less, Int(2))}));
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
    ASSERT_EQ(handle_->openRowset(u"SELECT id, city FROM customers ORDER BY id", 0, nullptr, nullptr, 2, false, true, false,
                                  0, records, &errors.info),
              0u);
    records->PutFilter(_variant_t(filter.c_str()));
    Rows filtered;
    for (; !records->GetEOF(); records->MoveNext())
        filtered.push_back(CellText(records->GetFields()->GetItem(_variant_t(int32_t{0}))->GetValue()));
    EXPECT_EQ(filtered, shellRows(u"SELECT id FROM customers WHERE city = 'Oslo' AND id > 1 ORDER BY id"));
    EXPECT_EQ(filtered, (Rows{"4", "5"}));

    SWCharString none;
    ErrorChain refused;
    EXPECT_EQ(handle_->buildFilterString(nullptr, none, &refused.info), 12u);
    EXPECT_TRUE(none.isEmpty());
}

TEST_P(BuildCommand, ExpressionQueryAndValueTexts)
{
    SWCharString query;
    ErrorChain errors;
    DbTableInfo* customers = qbtest::NewTable(u"customers", u"c");
    ASSERT_EQ(handle_->buildExpressionQuery(u"1 + 2", 1, &customers, query, &errors.info), 0u) << errors.text();
    delete customers;
    EXPECT_NE(query.str().find(u"expr1"), std::u16string::npos) << ToUtf8(query.str());
    expectSameRowsAsTheShell(query.str(), Rows(5, "3"));

    // Without tables the source's system table is used; these have none.
    SWCharString bare;
    ASSERT_EQ(handle_->buildExpressionQuery(u"6 * 7", 0, nullptr, bare, &errors.info), 0u) << errors.text();
    expectSameRowsAsTheShell(bare.str(), {"42"});

    for (const auto& [value, expected] : std::vector<std::pair<DbValue*, std::u16string>>{
             {Int(42), u"42"}, {Str(u"O'Neil"), u"'O''Neil'"}}) {
        SWCharString text;
        EXPECT_EQ(handle_->convertValueToString(value, 0, 0, false, text, &errors.info), 0u);
        EXPECT_EQ(text.str(), expected);
        delete value;
    }

    SWCharString sort = u"left over";
    EXPECT_EQ(handle_->buildSortString(0, nullptr, sort), 0u);
    EXPECT_TRUE(sort.isEmpty());
}

TEST_P(BuildCommand, SourceWithoutSqlGivesTheTableName)
{
    handle_->sqlSupport = 0;
    Query q = OsloSales();
    QueryBuilderDll* loaded = g_queryBuilder;
    g_queryBuilder = nullptr;  // not needed for a table name
    EXPECT_EQ(build(q.def.get()), u"customers");  // the second table is reported and dropped
    EXPECT_EQ(status_, 0u);
    // A procedure goes to the query builder whatever the source takes.
    q.def->tables[0]->tableType = TableType_StoredProc;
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
    EXPECT_EQ(errors.info, nullptr);
}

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
    const std::u16string renamed = sqlOver(u"whatever");
    EXPECT_NE(renamed.find(u"/data/sales#txt"), std::u16string::npos) << ToUtf8(renamed);
    EXPECT_EQ(renamed.find(u"whatever"), std::u16string::npos) << ToUtf8(renamed);
    const std::u16string kept = sqlOver(u"/DATA/SALES#TXT");
    EXPECT_NE(kept.find(u"/DATA/SALES#TXT"), std::u16string::npos) << ToUtf8(kept);
}

TEST_P(BuildCommand, OwnRowsetProviderTakesTheTableName)
{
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
    qbtest::Append(nullFirst.def->tables, nullFirst.def->nTables, static_cast<DbTableInfo*>(nullptr));
    WCHAR* text = reinterpret_cast<WCHAR*>(&text);  // overwritten with null
    EXPECT_EQ(DbBuildCommand(nullptr, q.def.get(), &options_, 0, &text, nullptr), 12u);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(DbBuildCommand(handle_, nullptr, &options_, 0, &text, nullptr), 12u);
    EXPECT_EQ(DbBuildCommand(handle_, q.def.get(), nullptr, 0, &text, nullptr), 12u);
    EXPECT_EQ(DbBuildCommand(handle_, empty.def.get(), &options_, 0, &text, nullptr), 12u);
    EXPECT_EQ(DbBuildCommand(handle_, nullFirst.def.get(), &options_, 0, &text, nullptr), 12u);
    EXPECT_EQ(DbBuildCommand(handle_, q.def.get(), &options_, 0, nullptr, nullptr), 12u);
    EXPECT_EQ(text, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Engines, BuildCommand,
                         ::testing::Values(Engine::SQLite, Engine::SQLiteOdbc, Engine::PostgreSQL),
                         [](const auto& info) { return std::string(EngineName(info.param)); });

}  // namespace
