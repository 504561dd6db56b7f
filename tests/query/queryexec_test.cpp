// DbExecuteQuery and the rowset exports on real engines, for handles logged
// on through DbLogonServer: reports built by DbBuildCommand give the rows of
// the engine's own shell; command texts, tables, asynchronous executions
// polled and cancelled, the argument rules, the single sign-on impersonation
// around each execution, and many threads each with its own logon.
#include <atomic>
#include <thread>

#include "ado/query/rowseth.h"
#include "ado/serverh.h"
#include "fields_fixture.h"
#include "querybuilder/qbtest.h"
#include "sales_report.h"
#include "server_fixture.h"
#include "shell_rows.h"
#include "sso/ssosession.h"
#include "vxdb_shared/dbrowset.h"

using namespace querytest;

namespace {

// What one execution leaves with the host.
struct Execution {
    Execution() = default;
    // Copying is deleted because the destructor closes the rowset handle, and two copies would
    // close the same handle twice.
    Execution(const Execution&) = delete;
    Execution& operator=(const Execution&) = delete;
    // This runs on each way out of a test, a failed ASSERT included, so no handle stays open. It
    // also runs with a null handle after an execution that failed. A test that closes the handle
    // itself has to set rowset to null first, as the cancelling test does.
    ~Execution() { DbCloseRowset(rowset, nullptr); }

    // One call of the export with this execution's handle.
    uint32_t call(DbServerHandle* server, uint32_t kind, const DbQueryDefinition* definition, const WCHAR* text,
                  const DbChildRowsetRequest* request = nullptr)
    {
        // The address of the same member goes in on each call. A second call therefore presents
        // the handle that the first one left, and that is what makes it a poll of the running
        // execution instead of a new one.
        return DbExecuteQuery(server, kind, definition, &options, text, request, &rowset, nullptr, &errors.info);
    }
    // The call repeated while it answers 300 (about ten seconds at most).
    uint32_t polled(DbServerHandle* server, uint32_t kind, const DbQueryDefinition* definition, const WCHAR* text)
    {
        uint32_t status = call(server, kind, definition, text);
        // 300 means still running. With 5000 rounds of 2 ms the wait ends after about 10 s; the
        // 300 is then returned as it is, so a caller that expects 0 fails instead of hanging.
        for (int i = 0; status == 300 && i < 5000; ++i) {
            usleep(2000);
            status = call(server, kind, definition, text);
        }
        return status;
    }

    DbQueryOptions options;
    DbRowsetHandle* rowset = nullptr;
    ErrorChain errors;
};

class QueryExec : public ServerFixture, public ::testing::WithParamInterface<Engine> {
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        // A skip in SetUp returns from it, and the test body is then not run. server_ stays null
        // in that case without being used.
        if (!Available(GetParam())) GTEST_SKIP() << "VXDB_PG_PORT is not set";
        properties_ = makeDatabase(GetParam(), SALES);
        std::string message;
        server_ = logOn(properties_, message);
        // A fatal failure here also keeps the test body from running, so the tests use server_
        // without testing it for null.
        ASSERT_NE(server_, nullptr) << message;
    }

    std::u16string build(const DbQueryDefinition* definition)
    {
        WCHAR* text = nullptr;
        ErrorChain errors;
        DbQueryOptions options;
        // ASSERT_EQ can't stand in a function that returns a value, so a failure is recorded here
        // and the function goes on. The text is then expected to be null and the result empty,
        // which the caller has to check before executing it.
        EXPECT_EQ(DbBuildCommand(server_, definition, &options, 0, &text, &errors.info), 0u) << errors.text();
        // The characters are copied out before the export's buffer is freed; the returned string
        // doesn't depend on that buffer.
        std::u16string out = text ? text : u"";
        DbFreeString(text);
        return out;
    }

    Rows shellRows(const std::u16string& sql) { return ShellRows(GetParam(), sqlitePath(), pgDatabase(), sql); }

    LogonProperties properties_;
    DbServerHandle* server_ = nullptr;
};

// The engine name becomes the suffix of each test name. GoogleTest wants these suffixes unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Engines, QueryExec,
                         ::testing::Values(Engine::SQLite, Engine::SQLiteOdbc, Engine::PostgreSQL),
                         [](const auto& info) { return std::string(EngineName(info.param)); });


TEST_P(QueryExec, AReportRunsThroughTheExportsAsTheShellRunsIt)
{
    qbtest::Query q = OsloSales();
    const std::u16string sql = build(q.def.get());
    ASSERT_FALSE(sql.empty());
    Execution run;
    ASSERT_EQ(run.call(server_, DbQueryKind_Query, q.def.get(), sql.c_str()), 0u) << run.errors.text();
    ASSERT_NE(run.rowset, nullptr);
    EXPECT_EQ(run.rowset->bindOnDemand, 0);  // the definition named its fields
    // A row is its columns joined with '|', and a null column reads NULL. Both the shell and the
    // export are compared with this literal, so the two can't agree on the same wrong rows
    // unnoticed.
    const Rows expected = {"Ann|150", "O'Neil|350", "Zoë 顧客|NULL"};
    EXPECT_EQ(shellRows(sql), expected) << ToUtf8(sql);
    EXPECT_EQ(HandleRows(run.rowset), expected) << ToUtf8(sql);
    EXPECT_NE(log().find("Finishing DbExecuteQuery"), std::string::npos);
}

TEST_P(QueryExec, ACommandTextNeedsNoDefinitionAndIsCountedByItsCursor)
{
    const std::u16string sql = u"SELECT id, name, city FROM customers ORDER BY id";
    Execution forwardOnly;
    ASSERT_EQ(forwardOnly.call(server_, DbQueryKind_CommandText, nullptr, sql.c_str()), 0u) << forwardOnly.errors.text();
    uint32_t count = 0;
    EXPECT_EQ(DbGetNRecords(forwardOnly.rowset, 0, &count, nullptr), 0u);
    // A forward-only cursor doesn't know its number of records. ADO reports -1 for that, which is
    // 4294967295 as an unsigned 32-bit number, and the status is still 0.
    EXPECT_EQ(count, 4294967295u);
    // The rows are read after the count was asked for, so this also shows that counting used up
    // none of them.
    EXPECT_EQ(HandleRows(forwardOnly.rowset), shellRows(sql));

    Execution scrollable;
    scrollable.options.scrollableCursor = 1;
    ASSERT_EQ(scrollable.call(server_, DbQueryKind_CommandText, nullptr, sql.c_str()), 0u) << scrollable.errors.text();
    EXPECT_EQ(DbGetNRecords(scrollable.rowset, 0, &count, nullptr), 0u);
    EXPECT_EQ(count, 5u);

    // The limit cuts the same statement from its 5 rows to 2.
    Execution limited;
    limited.options.maxRecords = 2;
    ASSERT_EQ(limited.call(server_, DbQueryKind_CommandText, nullptr, sql.c_str()), 0u);
    EXPECT_EQ(HandleRows(limited.rowset).size(), 2u);
}

TEST_P(QueryExec, AnAsynchronousExecutionPolledToItsEndIsBoundAsASynchronousOne)
{
    // With no selected field in the definition the rowset has to bind on demand, so bindOnDemand
    // is 1 below where the sales report, which selects its fields, gives 0.
    qbtest::Query noFields;  // binds field by field as the host asks
    noFields.table(u"orders");
    const std::u16string sql = u"SELECT id, amount FROM orders WHERE amount > 60 ORDER BY id";
    Execution run;
    run.options.asyncExecution = 1;
    ASSERT_EQ(run.polled(server_, DbQueryKind_SqlText, noFields.def.get(), sql.c_str()), 0u) << run.errors.text();
    ASSERT_NE(run.rowset, nullptr);
    EXPECT_EQ(run.rowset->bindOnDemand, 1);
    EXPECT_EQ(HandleRows(run.rowset), shellRows(sql));
}

TEST_P(QueryExec, AnAsynchronousExecutionCanBeCancelledAndClosed)
{
    Execution run;
    run.options.asyncExecution = 1;
    const uint32_t status = run.call(server_, DbQueryKind_CommandText, nullptr, u"SELECT id FROM orders");
    // Both answers are right: a short query may already be finished when the first call returns.
    // The cancel and the close that follow have to succeed in either state.
    ASSERT_TRUE(status == 0 || status == 300) << status << run.errors.text();
    ASSERT_NE(run.rowset, nullptr);
    EXPECT_EQ(DbCancelQuery(server_, run.rowset, &run.errors.info), 0u) << run.errors.text();
    EXPECT_EQ(DbCloseRowset(run.rowset, nullptr), 0u);
    // Without this the destructor of the execution would close the handle a second time.
    run.rowset = nullptr;
}

TEST_P(QueryExec, SortingATableAfterOpeningKeepsTheRecordsAlreadyInTheChain)
{
    qbtest::Query q;
    DbTableInfo* orders = q.table(u"orders");
    // The text passed for a table is just its name, so the sort order can come from the definition
    // alone.
    q.sort(orders, u"amount");
    Execution run;
    // The chain already holds a record before the call. The execution must succeed and still leave
    // code 42 at the head; replacing or clearing the chain would lose what an earlier step
    // reported.
    run.errors.info = new DbErrorInfo(42, u"an earlier step's record");
    ASSERT_EQ(run.call(server_, DbQueryKind_Table, q.def.get(), u"orders"), 0u) << run.errors.text();
    ASSERT_NE(run.rowset, nullptr);
    ASSERT_NE(run.errors.info, nullptr);
    EXPECT_EQ(run.errors.info->code, 42u);
    EXPECT_EQ(HandleRows(run.rowset).size(), 7u);
}

TEST_P(QueryExec, LeadingResultsWithoutColumnsAreSkipped)
{
    if (GetParam() != Engine::SQLite) GTEST_SKIP() << "batches of statements: the SQLite provider";
    // SAVEPOINT gives a result without columns, and the rowset must be moved on to the SELECT
    // behind it. Orders 10 and 11 pass the id < 12 condition, which gives the two rows expected
    // below.
    const std::u16string batch =
        u"SAVEPOINT report; SELECT id, amount FROM orders WHERE id < 12 ORDER BY id; RELEASE report";
    Execution run;
    ASSERT_EQ(run.call(server_, DbQueryKind_CommandText, nullptr, batch.c_str()), 0u) << run.errors.text();
    EXPECT_EQ(HandleRows(run.rowset), (Rows{"10|100", "11|50"}));
}

TEST_P(QueryExec, AFailedExecutionLeavesNoHandle)
{
    Execution run;
    const uint32_t status = run.call(server_, DbQueryKind_CommandText, nullptr, u"SELECT * FROM no_such_table");
    // The status must be neither success nor pending: a host that got 300 would go on polling with
    // a handle that doesn't exist.
    EXPECT_NE(status, 0u);
    EXPECT_NE(status, 300u);
    EXPECT_EQ(run.rowset, nullptr);
    EXPECT_NE(run.errors.info, nullptr);
}

class QueryExecArguments : public ServerFixture {};

TEST_F(QueryExecArguments, MissingInputIsRefusedAndLeavesNoHandle)
{
    // This handle is built directly and not logged on, so the statuses below have to come from the
    // checks of the arguments and not from an engine.
    DbServerHandle server(u"");
    DbQueryDefinition definition;
    DbRowsetHandle* rowset = nullptr;
    DbErrorInfo* errors = nullptr;
    struct Case {
        const char* what;
        DbServerHandle* server;
        uint32_t kind;
        const DbQueryDefinition* definition;
        const WCHAR* text;
        uint32_t expected;
    };
    // A missing server or definition answers 12, a null or empty text 11. The child rowset is a
    // case of its own: its server is null too, yet it answers 11 for the missing request, because
    // this kind doesn't need a server.
    const std::vector<Case> cases{
        {"no server", nullptr, DbQueryKind_Query, &definition, u"SELECT 1", 12},
        {"no definition", &server, DbQueryKind_Query, nullptr, u"SELECT 1", 12},
        {"no definition for a table", &server, DbQueryKind_Table, nullptr, u"t", 12},
        {"null text", &server, DbQueryKind_CommandText, nullptr, nullptr, 11},
        {"empty text", &server, DbQueryKind_CommandText, nullptr, u"", 11},
        {"child rowset without its request", nullptr, DbQueryKind_ChildRowset, nullptr, u"orders", 11},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DbExecuteQuery(c.server, c.kind, c.definition, nullptr, c.text, nullptr, &rowset, nullptr, &errors),
                  c.expected)
            << c.what;
        // One rowset variable serves all the cases, so a handle left behind by any of them would
        // show up here.
        EXPECT_EQ(rowset, nullptr) << c.what;
    }
    // Here the place for the resulting handle is missing, and that counts as a missing object, 12.
    EXPECT_EQ(DbExecuteQuery(&server, DbQueryKind_CommandText, nullptr, nullptr, u"SELECT 1", nullptr, nullptr,
                             nullptr, &errors),
              12u);

    DbChildRowsetColumn column;
    // The chapter name agrees with the text passed below, so a disagreement between the two can't
    // be what causes the refusal.
    column.chapterName = u"orders";
    DbOpenRowsetHandle parent;
    // Each request lacks one pointer, first the column and then the parent. An incomplete request
    // answers 12, while no request at all answered 11 above.
    for (const DbChildRowsetRequest& request :
         {DbChildRowsetRequest{sizeof(DbChildRowsetRequest), nullptr, &parent},
          DbChildRowsetRequest{sizeof(DbChildRowsetRequest), &column, nullptr}}) {
        EXPECT_EQ(DbExecuteQuery(nullptr, DbQueryKind_ChildRowset, nullptr, nullptr, u"orders", &request, &rowset,
                                 nullptr, &errors),
                  12u);
        EXPECT_EQ(rowset, nullptr);
    }
    DbFreeErrorInfo(errors);
}

// A single sign-on backend that counts and, on request, refuses.
class CountingBackend : public Pellibsecurity400::SSOBackend {
public:
    std::u16string openSession(std::u16string_view key) override { return std::u16string(key); }
    void impersonate(std::u16string_view session) override
    {
        // The refusal comes before the counter is raised, so impersonations counts the successful
        // ones.
        if (refuseImpersonate) throw Pellibsecurity400::SessionManagerException(2, u"impersonation refused");
        // The session handed over must be the one that SetUp wrote into the server handle.
        EXPECT_EQ(session, u"session-1");
        ++impersonations;
    }
    void revert(std::u16string_view) override
    {
        // Counted before the refusal, unlike impersonate: a revert that throws still counts as
        // attempted.
        ++reverts;
        if (refuseRevert) throw Pellibsecurity400::SessionManagerException(3, u"revert refused");
    }
    int impersonations = 0;
    int reverts = 0;
    bool refuseImpersonate = false;
    bool refuseRevert = false;
};

class QueryExecSso : public ServerFixture {
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        std::string message;
        server_ = logOn(makeDatabase(Engine::SQLite, SALES), message);
        ASSERT_NE(server_, nullptr) << message;
        // Single sign-on is switched on after the logon, and the backend is installed last. The
        // counters thus start from 0 for the executions of the test.
        server_->SSOImpersonateEnabled = 1;
        server_->ssoSession = u"session-1";
        Pellibsecurity400::SetSSOBackend(backend_);
    }
    void TearDown() override
    {
        // The backend is set for the whole process. It is taken out before the base class cleans
        // up, so that later tests don't run against the counters of this one.
        Pellibsecurity400::SetSSOBackend(nullptr);
        ServerFixture::TearDown();
    }

    DbServerHandle* server_ = nullptr;
    std::shared_ptr<CountingBackend> backend_ = std::make_shared<CountingBackend>();
};

TEST_F(QueryExecSso, EachExecutionImpersonatesAndRevertsOnce)
{
    // The first statement succeeds and the second fails. Their statuses are ignored because only
    // the counters matter: 2 and 2 mean that the failed execution was reverted as well.
    for (const WCHAR* text : {u"SELECT id FROM customers", u"SELECT * FROM no_such_table"}) {
        Execution run;
        run.call(server_, DbQueryKind_CommandText, nullptr, text);
    }
    EXPECT_EQ(backend_->impersonations, 2);
    EXPECT_EQ(backend_->reverts, 2);
}

TEST_F(QueryExecSso, APollImpersonatesNothingAndRevertsNothing)
{
    _ConnectionPtr connection = openAdo(makeDatabase(Engine::SQLite, {}));
    _RecordsetPtr recordset;
    ASSERT_EQ(recordset.CreateInstance(u"ADODB.Recordset"), S_OK);
    recordset->Open(_variant_t(u"SELECT id FROM customers"), _variant_t(static_cast<IDispatch*>(connection)),
                    adOpenForwardOnly, adLockReadOnly, adCmdText);
    Execution poll;
    // A handle that exists before the call turns the call into a poll. It is made by hand around
    // an open recordset, and the execution takes it over and closes it.
    poll.rowset = new DbRowsetHandle(recordset);
    poll.options.asyncExecution = 1;
    EXPECT_EQ(poll.call(server_, DbQueryKind_CommandText, nullptr, u"SELECT id FROM customers"), 0u);
    EXPECT_EQ(backend_->impersonations, 0);
    EXPECT_EQ(backend_->reverts, 0);
    EXPECT_EQ(HandleRows(poll.rowset).size(), 5u);
}

TEST_F(QueryExecSso, ARefusedImpersonationRunsNothing)
{
    backend_->refuseImpersonate = true;
    Execution run;
    // The backend's code 2 reaches the host as 1002. In the next test the code 3 of a refused
    // revert arrives as 1003.
    EXPECT_EQ(run.call(server_, DbQueryKind_CommandText, nullptr, u"SELECT id FROM customers"), 1002u);
    EXPECT_EQ(run.rowset, nullptr);
    EXPECT_EQ(run.errors.text(), "impersonation refused");
    // No impersonation took effect, so there is nothing to revert.
    EXPECT_EQ(backend_->reverts, 0);
}

TEST_F(QueryExecSso, ARefusedRevertIsReportedBesideTheRows)
{
    backend_->refuseRevert = true;
    Execution run;
    // The rows are already there when the revert fails, so the status stays 0 and the rowset stays
    // readable. The chain is the one place where the host learns of the failure.
    EXPECT_EQ(run.call(server_, DbQueryKind_CommandText, nullptr, u"SELECT id FROM customers"), 0u);
    ASSERT_NE(run.errors.info, nullptr);
    EXPECT_EQ(run.errors.info->code, 1003u);
    EXPECT_EQ(run.errors.text(), "revert refused");
    EXPECT_EQ(HandleRows(run.rowset).size(), 5u);
}

// Sixteen threads, each logged on by itself, run and read a report a hundred
// times.
class QueryExecThreads : public ServerFixture {};

TEST_F(QueryExecThreads, SixteenLogonsRunAReportAHundredTimesEach)
{
    const LogonProperties properties = makeDatabase(Engine::SQLite, SALES);
    std::vector<DbServerHandle*> servers;
    // The logons are made one after the other before any thread starts. A failed ASSERT can
    // therefore leave the test without abandoning a running thread.
    for (int i = 0; i < 16; ++i) {
        std::string message;
        servers.push_back(logOn(properties, message));
        ASSERT_NE(servers.back(), nullptr) << message;
    }
    qbtest::Query q = OsloSales();
    const std::u16string sql = [&] {
        WCHAR* text = nullptr;
        DbQueryOptions options;
        EXPECT_EQ(DbBuildCommand(servers[0], q.def.get(), &options, 0, &text, nullptr), 0u);
        std::u16string out = text ? text : u"";
        DbFreeString(text);
        return out;
    }();
    const Rows expected = {"Ann|150", "O'Neil|350", "Zoë 顧客|NULL"};
    // The threads just raise this counter; the assertion on it is made by the main thread after
    // the joins.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (DbServerHandle* server : servers) {
        // The loop variable is captured by value because it changes with the next round. The rest
        // is captured by reference, which holds because the threads are joined before those
        // variables go out of scope.
        threads.emplace_back([&, server] {
            for (int i = 0; i < 100; ++i) {
                // Declared inside the loop, so each run closes its rowset before the next one
                // opens another on the same logon.
                Execution run;
                // The order of the two conditions matters: after a failed call there is no rowset,
                // and the || keeps it from being read.
                if (run.call(server, DbQueryKind_Query, q.def.get(), sql.c_str()) != 0 ||
                    HandleRows(run.rowset) != expected)
                    ++failures;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace

namespace {

// This fixture logs on to nothing by itself, so the test checks that the engine is available and
// makes its own table.
class QueryExecValues : public ServerFixture, public ::testing::WithParamInterface<Engine> {};

INSTANTIATE_TEST_SUITE_P(Engines, QueryExecValues,
                         ::testing::Values(Engine::SQLite, Engine::SQLiteOdbc, Engine::PostgreSQL),
                         [](const auto& info) { return std::string(EngineName(info.param)); });

TEST_P(QueryExecValues, EveryValueTypeReadsAsTheShellPrintsIt)
{
    if (!Available(GetParam())) GTEST_SKIP() << "VXDB_PG_PORT is not set";
    // PostgreSQL has neither DATETIME nor BLOB, so the column types, the byte literal and the
    // hexadecimal function all depend on this flag.
    const bool pg = GetParam() == Engine::PostgreSQL;
    const std::string longText(5000, 'x');
    std::string message;
    DbServerHandle* server = logOn(
        makeDatabase(GetParam(),
                     {std::string("CREATE TABLE v (id INTEGER, price DECIMAL(10,2), day DATE, stamp ") +
                          (pg ? "TIMESTAMP" : "DATETIME") + ", name VARCHAR(40), note TEXT, data " +
                          (pg ? "BYTEA" : "BLOB") + ")",
                      std::string("INSERT INTO v VALUES (1, 10.25, '2024-01-15', '2024-01-15 13:45:30', 'Zoë 顧客', '") +
                          longText + "', " + (pg ? "'\\x414243'" : "X'414243'") + ")",
                      "INSERT INTO v VALUES (2, NULL, NULL, NULL, NULL, NULL, NULL)"}),
        message);
    ASSERT_NE(server, nullptr) << message;
    const std::u16string sql = u"SELECT id, price, day, stamp, name, note, data FROM v ORDER BY id";
    Execution run;
    ASSERT_EQ(run.call(server, DbQueryKind_CommandText, nullptr, sql.c_str()), 0u) << run.errors.text();
    // The shells print bytes as they are (sqlite3) or escaped (psql): both
    // are asked for hexadecimal digits instead.
    const std::u16string shellSql = std::u16string(u"SELECT id, price, day, stamp, name, note, ") +
                                    (pg ? u"upper(encode(data, 'hex'))" : u"hex(data)") + u" FROM v ORDER BY id";
    Rows expected = ShellRows(GetParam(), sqlitePath(), pgDatabase(), shellSql);
    // Checked before expected[1] is changed, since that index needs two rows.
    ASSERT_EQ(expected.size(), 2u);
    // Appending works because data is the last column: the shell's row ends with the '|' before
    // it.
    if (!pg) expected[1] += "NULL";  // hex() of NULL is empty
    EXPECT_EQ(HandleRows(run.rowset), expected);
}

}  // namespace

namespace {

class QueryExecChild : public fieldstest::ShapedRowsetTest {};

TEST_F(QueryExecChild, AChildRequestOpensTheChapterOfTheParentsCurrentRecord)
{
    _ConnectionPtr connection = connect();
    // The source names the chapter, then the parent's statement, then the child's. The ? in the
    // child's statement stands for the customer of the parent's current record. The parent is
    // declared before the child, so it is also destroyed after it.
    DbRowsetHandle parent(open(connection, "CHAPTER Orders|SELECT id, name FROM customers ORDER BY id|"
                                           "SELECT id, qty FROM orders WHERE customer_id = ? ORDER BY id"));
    DbChildRowsetColumn column;
    column.chapterName = u"Orders";
    DbChildRowsetRequest request;
    request.column = &column;
    request.parent = &parent;

    Execution child;
    // No server is passed: the rows come from the parent's chapter. The parent hasn't been moved,
    // so they are the orders of its first customer.
    ASSERT_EQ(child.call(nullptr, DbQueryKind_ChildRowset, nullptr, u"Orders", &request), 0u) << child.errors.text();
    EXPECT_EQ(HandleRows(child.rowset), (Rows{"10|3", "11|4", "12|9"}));

    // The request points to this column, so changing the name here changes the request too.
    column.chapterName = u"Invoices";
    Execution missing;
    EXPECT_NE(missing.call(nullptr, DbQueryKind_ChildRowset, nullptr, u"Invoices", &request), 0u);
    EXPECT_EQ(missing.rowset, nullptr);
}

// The tests of QueryExec run for every engine of its instantiation above, although this one is
// defined after it, since GoogleTest combines the two when it starts.
TEST_P(QueryExec, AStoredProcedureCallRunsAsACommandTextWithItsRows)
{
    if (GetParam() != Engine::PostgreSQL) GTEST_SKIP() << "functions: PostgreSQL";
    _ConnectionPtr admin = openAdo(properties_);
    // The function is created over a connection of its own but in the database that server_ is
    // logged on to. The $$ quoting spares the body any escaping, and adExecuteNoRecords tells ADO
    // that no rows are wanted.
    admin->Execute(_bstr_t(u"CREATE FUNCTION orders_over(minimum INTEGER) RETURNS TABLE(id INTEGER, amount INTEGER) "
                           u"AS $$ SELECT id, amount FROM orders WHERE amount > minimum ORDER BY id $$ LANGUAGE SQL"),
                   nullptr, adCmdText | adExecuteNoRecords);
    qbtest::Query q;
    q.parameter(u"minimum", 1, qbtest::Int(90));
    // The argument 90 is already written into the text, so the shell can run the very same call.
    const std::u16string call = u"SELECT * FROM orders_over(90)";
    Execution procedure;
    ASSERT_EQ(procedure.call(server_, DbQueryKind_StoredProcedure, q.def.get(), call.c_str()), 0u)
        << procedure.errors.text();
    EXPECT_FALSE(procedure.rowset->adoCommand);  // a command text on this provider
    EXPECT_EQ(HandleRows(procedure.rowset), shellRows(call));
}

}  // namespace
