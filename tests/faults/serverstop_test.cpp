// A PostgreSQL server that stops answering (every process of it stopped with
// SIGSTOP) while the host waits on it: a cancel from another thread or the
// logon's time limit ends the wait with a status and a record, for
// executions, reads, a forward cursor's restart and every catalog export, and
// logging off does not wait for the server either.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "dbcommon/dbstrings.h"
#include "faults/own_server.h"
#include "query/roadfixture.h"

namespace {

using namespace roadtest;
using faulttest::OwnServer;
using faulttest::ProgramRun;

// The postmaster and every process it started (the backends), which a stopped
// postmaster alone would leave answering.
std::vector<pid_t> ServerProcesses(pid_t postmaster)
{
    std::vector<pid_t> pids{postmaster};
    DIR* proc = opendir("/proc");
    if (!proc) return pids;
    while (dirent* entry = readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(atol(entry->d_name));
        if (pid <= 0) continue;
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string line;
        std::getline(stat, line);
        const size_t close = line.rfind(')');  // the name may hold spaces
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 1));
        std::string state;
        long parent = 0;
        rest >> state >> parent;
        if (parent == postmaster) pids.push_back(pid);
    }
    closedir(proc);
    return pids;
}

// How the logon names the server: in the driver string, or by a data source name.
enum class Source { DsnLess, Dsn };

class ServerStop : public faulttest::OwnServerSuite {
protected:
    void TearDown() override
    {
        thaw();
        logon_.reset();
        // The calls given up on end once the server answers again, and let go
        // of their connections; the driver's own fetch is not killed under them,
        // since the driver may crash when the server dies in the middle of a batch.
        for (int i = 0; i < 1000 && otherClients() != "0"; ++i) usleep(10000);
        vxtest::Started::TearDown();
    }

    // declareFetch: rows come from the server a hundred at a time, so that
    // reading them waits on it. By a data source name, the DSN holds the
    // server's address and the driver's options.
    DbServerHandle* logOn(const char16_t* timeLimit = nullptr, bool declareFetch = false,
                          Source source = Source::DsnLess)
    {
        logon_ = std::make_unique<vxtest::HostLogon>();
        const std::string fetch = declareFetch ? "UseDeclareFetch=1;Fetch=100" : "UseDeclareFetch=0";
        DbLogonInfo* info = nullptr;
        if (source == Source::Dsn) {
            std::string lines = "Driver=" + std::string(querytest::PG_ODBC_DRIVER) + ";Servername=" +
                                server_->host() + ";Port=" + server_->port() + ";Database=postgres;Username=" +
                                server_->user() + ";" + fetch;
            std::replace(lines.begin(), lines.end(), ';', '\n');
            // unixODBC keeps what it read of odbc.ini: a new name for each logon.
            static int made = 0;
            const std::u16string dsn = FromUtf8("pgstop_" + std::to_string(++made));
            vxtest::WriteText(settings_.userOdbcIni(), "[" + ToUtf8(dsn) + "]\n" + lines + "\n");
            info = vxtest::NewLogon({{u"Provider", u"MSDASQL"}, {u"Data Source", dsn.c_str()}});
        } else {
            const std::u16string driver = server_->odbc("postgres", ";" + fetch);
            info = vxtest::NewLogon({{u"Provider", u"MSDASQL"}, {u"Extended Properties", driver.c_str()}});
        }
        if (timeLimit) vxtest::AddProperty(*info, vxtest::StringProperty(u"MaxTimeFetchLimit", timeLimit));
        vxtest::LogOn(*logon_, info, false, FromUtf8(settings_.dir().path().string()), u"");
        DbFreeLogonInfo(info);
        EXPECT_EQ(logon_->status, 0u) << Messages(logon_->errors);
        return logon_->status == 0 ? logon_->handle : nullptr;
    }

    // A forward-only rowset of sql, read on the server as the host steps through it.
    void openForward(DbServerHandle* server, const char16_t* sql, Rowset& rowset)
    {
        DbQueryOptions options;
        ErrorChain executed;
        ASSERT_EQ(DbExecuteQuery(server, DbQueryKind_CommandText, nullptr, &options, sql, nullptr, &rowset.handle,
                                 nullptr, &executed.info),
                  0u)
            << Messages(executed.info);
    }

    // How many client connections other than the one asking are open.
    std::string otherClients() const
    {
        ProgramRun run = server_->psql(
            "SELECT count(*) FROM pg_stat_activity WHERE backend_type = 'client backend' AND pid <> pg_backend_pid()");
        std::string out = run.out;
        while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
        return run.exitCode == 0 ? out : "?";
    }

    void freeze()
    {
        stopped_ = ServerProcesses(server_->pid());
        for (pid_t pid : stopped_) ::kill(pid, SIGSTOP);
    }
    void thaw()
    {
        for (pid_t pid : stopped_) ::kill(pid, SIGCONT);
        stopped_.clear();
    }

    std::unique_ptr<vxtest::HostLogon> logon_;
    std::vector<pid_t> stopped_;
};

struct StopCase {
    const char* name;
    bool scrollable;
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

const StopCase CURSORS[] = {{"ForwardOnly", false}, {"Static", true}};

class ServerStopDuringAsyncExecution : public ServerStop, public ::testing::WithParamInterface<StopCase> {};

// The cancel waited on the driver's cancel request, which waits on the stopped
// server, and logging off then waited on the statement still inside the driver.
TEST_P(ServerStopDuringAsyncExecution, CancelFromAnotherThreadEndsItAndLogoffReturns)
{
    DbServerHandle* server = logOn();
    ASSERT_NE(server, nullptr);
    const char16_t* const sql = u"SELECT g FROM generate_series(1, 1000) g";
    DbQueryOptions options;
    options.asyncExecution = 1;
    options.scrollableCursor = GetParam().scrollable ? 1 : 0;
    freeze();
    DbRowsetHandle* rowset = nullptr;
    ErrorChain first;
    uint32_t status =
        DbExecuteQuery(server, DbQueryKind_CommandText, nullptr, &options, sql, nullptr, &rowset, nullptr, &first.info);
    ASSERT_EQ(status, 300u) << Messages(first.info);

    std::atomic<bool> polled{false};
    std::atomic<uint32_t> cancelStatus{~0u};
    std::thread canceller([&] {
        while (!polled.load()) usleep(1000);
        ErrorChain errors;
        cancelStatus = DbCancelQuery(server, rowset, &errors.info);
    });
    std::string failure;
    for (int i = 0; status == 300 && i < 30000; ++i) {
        ErrorChain errors;
        DbRowsetHandle* same = rowset;
        status = DbExecuteQuery(server, DbQueryKind_CommandText, nullptr, &options, sql, nullptr, &same, nullptr,
                                &errors.info);
        polled = true;
        if (status != 300 && status != 0) {
            failure = Messages(errors.info);
            rowset = nullptr;  // a failed poll takes the handle with it
        }
        usleep(2000);
    }
    polled = true;
    canceller.join();
    EXPECT_EQ(cancelStatus.load(), 0u);
    EXPECT_NE(status, 300u);
    if (status != 0) {
        EXPECT_NE(failure, "") << "status " << status;
    }
    if (rowset) {
        EXPECT_EQ(DbCloseRowset(rowset, nullptr), 0u);
    }
    // Logging off returns while the stopped server still holds the statement.
    EXPECT_EQ(DbLogoffServer(logon_->handle, nullptr), 0u);
    logon_->handle = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Cursors, ServerStopDuringAsyncExecution, ::testing::ValuesIn(CURSORS),
                         [](const auto& info) { return std::string(info.param.name); });

class ServerStopDuringExecution : public ServerStop, public ::testing::WithParamInterface<StopCase> {};

// A synchronous execution ran without any time limit, though the logon gave
// one, and the driver's own limit needs the server to answer.
TEST_P(ServerStopDuringExecution, EndsAtTheLogonsTimeLimit)
{
    DbServerHandle* server = logOn(u"1");
    ASSERT_NE(server, nullptr);
    DbQueryOptions options;
    options.scrollableCursor = GetParam().scrollable ? 1 : 0;
    freeze();
    Rowset rowset;
    ErrorChain errors;
    const uint32_t status = DbExecuteQuery(server, DbQueryKind_CommandText, nullptr, &options, u"SELECT 1", nullptr,
                                           &rowset.handle, nullptr, &errors.info);
    EXPECT_NE(status, 0u);
    EXPECT_EQ(rowset.handle, nullptr);
    EXPECT_NE(Messages(errors.info).find("timeout"), std::string::npos) << Messages(errors.info);
    EXPECT_EQ(DbLogoffServer(logon_->handle, nullptr), 0u);
    logon_->handle = nullptr;
}

// The same limit on a server that answers: the statement that runs past it
// is cut off, and the logon goes on working.
TEST_P(ServerStopDuringExecution, LogonsTimeLimitEndsALongStatement)
{
    DbServerHandle* server = logOn(u"1");
    ASSERT_NE(server, nullptr);
    DbQueryOptions options;
    options.scrollableCursor = GetParam().scrollable ? 1 : 0;
    Rowset rowset;
    ErrorChain errors;
    const uint32_t status = DbExecuteQuery(server, DbQueryKind_CommandText, nullptr, &options,
                                           u"SELECT 1 FROM pg_sleep(30)", nullptr, &rowset.handle, nullptr,
                                           &errors.info);
    EXPECT_NE(status, 0u);
    EXPECT_NE(errors.info, nullptr);
    std::string error;
    EXPECT_EQ(ExecuteAndRead(server, DbQueryKind_CommandText, nullptr, u"SELECT 7", {Kind::Int}, error),
              Rows{Row{"7"}});
    EXPECT_EQ(error, "");
}

INSTANTIATE_TEST_SUITE_P(Cursors, ServerStopDuringExecution, ::testing::ValuesIn(CURSORS),
                         [](const auto& info) { return std::string(info.param.name); });

struct ReadCase {
    const char* name;
    const char16_t* timeLimit;  // null: a cancel from another thread ends the read
};

void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

const ReadCase READS[] = {{"CancelFromAnotherThread", nullptr}, {"LogonsTimeLimit", u"1"}};

class ServerStopDuringForwardRead : public ServerStop, public ::testing::WithParamInterface<ReadCase> {};

// A forward-only read fetched on the host's own thread, where nothing could
// end a fetch that the stopped server left waiting.
TEST_P(ServerStopDuringForwardRead, EndsWithAStatusAndARecord)
{
    DbServerHandle* server = logOn(GetParam().timeLimit, true);
    ASSERT_NE(server, nullptr);
    Rowset rowset;
    ASSERT_NO_FATAL_FAILURE(openForward(server, u"SELECT g FROM generate_series(1, 1000000) g", rowset));
    std::atomic<bool> frozen{false};
    std::atomic<uint32_t> cancelStatus{0};
    std::thread canceller;
    uint32_t rows = 0;
    uint32_t status = 0;
    std::string failure;
    DbReadRecordState state;
    for (uint32_t mode = DbReadMode_First;; mode = DbReadMode_Next) {
        ErrorChain moved;
        status = DbReadRecord(rowset.handle, mode, nullptr, &state, &moved.info);
        if (status != 0) {
            failure = Messages(moved.info);
            break;
        }
        if (++rows == 1000) {
            freeze();
            frozen = true;
            if (!GetParam().timeLimit) {
                canceller = std::thread([&] {
                    usleep(200000);  // while the read waits on the server
                    ErrorChain errors;
                    cancelStatus = DbCancelQuery(server, rowset.handle, &errors.info);
                });
            }
        }
    }
    if (canceller.joinable()) canceller.join();
    ASSERT_TRUE(frozen);
    EXPECT_EQ(cancelStatus.load(), 0u);
    EXPECT_NE(status, 500u) << rows << " rows";
    EXPECT_LT(rows, 1000000u);
    EXPECT_NE(failure, "") << "status " << status;
    // The batch given up on is lost: once the server answers again, reading on
    // must fail rather than go on past the missing rows.
    thaw();
    for (int i = 0; i < 50; ++i) {
        ErrorChain moved;
        const uint32_t again = DbReadRecord(rowset.handle, DbReadMode_Next, nullptr, &state, &moved.info);
        ASSERT_NE(again, 0u) << "a record was read after the rows given up on";
        usleep(100000);
    }
    EXPECT_EQ(DbCloseRowset(rowset.handle, nullptr), 0u);
    rowset.handle = nullptr;
    EXPECT_EQ(DbLogoffServer(logon_->handle, nullptr), 0u);
    logon_->handle = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Ends, ServerStopDuringForwardRead, ::testing::ValuesIn(READS),
                         [](const auto& info) { return std::string(info.param.name); });

class ServerStopDuringForwardRestart : public ServerStop,
                                       public ::testing::WithParamInterface<Source> {};

// A forward-only cursor moved back to its start runs its statement again,
// and did so on the host's own thread, where nothing ended a wait on a
// stopped server.
TEST_P(ServerStopDuringForwardRestart, EndsAtTheLogonsTimeLimit)
{
    DbServerHandle* server = logOn(u"1", false, GetParam());
    ASSERT_NE(server, nullptr);
    Rowset rowset;
    ASSERT_NO_FATAL_FAILURE(openForward(server, u"SELECT g FROM generate_series(1, 10) g", rowset));
    DbReadRecordState state;
    for (uint32_t mode : {DbReadMode_First, DbReadMode_Next}) {
        ErrorChain moved;
        ASSERT_EQ(DbReadRecord(rowset.handle, mode, nullptr, &state, &moved.info), 0u) << Messages(moved.info);
    }
    freeze();
    ErrorChain restarted;
    const uint32_t status = DbReadRecord(rowset.handle, DbReadMode_First, nullptr, &state, &restarted.info);
    EXPECT_NE(status, 0u);
    EXPECT_NE(Messages(restarted.info).find("timeout"), std::string::npos) << Messages(restarted.info);
    EXPECT_EQ(DbCloseRowset(rowset.handle, nullptr), 0u);
    rowset.handle = nullptr;
    EXPECT_EQ(DbLogoffServer(logon_->handle, nullptr), 0u);
    logon_->handle = nullptr;
}

const Source SOURCES[] = {Source::DsnLess, Source::Dsn};

std::string SourceName(Source source) { return source == Source::Dsn ? "Dsn" : "DsnLess"; }

INSTANTIATE_TEST_SUITE_P(Sources, ServerStopDuringForwardRestart, ::testing::ValuesIn(SOURCES),
                         [](const auto& info) { return SourceName(info.param); });

struct CloseCase {
    const char* name;
    bool scrollable;
    uint32_t maxRecords;  // a static cursor of the first rows leaves the server's cursor open
    const char16_t* timeLimit;
    bool logoffFirst;  // the logon is let go of while the rowset is still open
};

const CloseCase CLOSES[] = {
    {"ForwardOnly", false, 0, u"1", false},
    {"ForwardOnlyWithoutTimeLimit", false, 0, nullptr, false},
    {"StaticFirstRows", true, 10, u"1", false},
    {"StaticFirstRowsAfterLogoff", true, 10, u"1", true},
    {"ForwardOnlyAfterLogoff", false, 0, u"1", true},
};

struct CloseParam {
    Source source;
    CloseCase close;
};

void PrintTo(const CloseParam& c, std::ostream* out) { *out << SourceName(c.source) << "_" << c.close.name; }

std::vector<CloseParam> CloseParams()
{
    std::vector<CloseParam> params;
    for (Source source : SOURCES)
        for (const CloseCase& close : CLOSES) params.push_back({source, close});
    return params;
}

class ServerStopBeforeClose : public ServerStop, public ::testing::WithParamInterface<CloseParam> {
protected:
    void SetUp() override
    {
        ServerStop::SetUp();
        ASSERT_EQ(server_->psql("CREATE TABLE IF NOT EXISTS stop_rows AS SELECT g FROM generate_series(1, 2000) g")
                      .exitCode,
                  0);
    }
};

// A rowset whose cursor the server keeps (rows fetched a hundred at a time)
// let go of its statement on the host's thread when closed, and freeing the
// statement closes the cursor on the server: on a stopped server, for good.
TEST_P(ServerStopBeforeClose, CloseAndLogoffReturn)
{
    const CloseCase& c = GetParam().close;
    DbServerHandle* server = logOn(c.timeLimit, true, GetParam().source);
    ASSERT_NE(server, nullptr);
    Rowset rowset;
    DbQueryOptions options;
    options.scrollableCursor = c.scrollable ? 1 : 0;
    options.maxRecords = c.maxRecords;
    ErrorChain executed;
    ASSERT_EQ(DbExecuteQuery(server, DbQueryKind_CommandText, nullptr, &options, u"SELECT g FROM stop_rows", nullptr,
                             &rowset.handle, nullptr, &executed.info),
              0u)
        << Messages(executed.info);
    DbReadRecordState state;
    for (uint32_t mode : {DbReadMode_First, DbReadMode_Next}) {
        ErrorChain moved;
        ASSERT_EQ(DbReadRecord(rowset.handle, mode, nullptr, &state, &moved.info), 0u) << Messages(moved.info);
    }
    freeze();
    if (c.logoffFirst) {
        EXPECT_EQ(DbLogoffServer(logon_->handle, nullptr), 0u);
        logon_->handle = nullptr;
    }
    EXPECT_EQ(DbCloseRowset(rowset.handle, nullptr), 0u);
    rowset.handle = nullptr;
    if (!c.logoffFirst) {
        EXPECT_EQ(DbLogoffServer(logon_->handle, nullptr), 0u);
        logon_->handle = nullptr;
    }
}

INSTANTIATE_TEST_SUITE_P(Rowsets, ServerStopBeforeClose, ::testing::ValuesIn(CloseParams()),
                         [](const auto& info) {
                             return SourceName(info.param.source) + "_" + info.param.close.name;
                         });

// The records the catalog exports are handed, read while the server answered.
struct CatalogRecords {
    std::unique_ptr<DbTableInfo> parent, child, procedure, command;
};

struct CatalogCall {
    const char* name;
    uint32_t (*call)(DbServerHandle*, const CatalogRecords&, DbErrorInfo**);
};

// A detail export of one record, and the free function of what it hands out.
template <typename T>
uint32_t DetailCall(uint32_t (*fetch)(DbServerHandle*, const DbTableInfo*, uint32_t*, T***, DbErrorInfo**),
                    uint32_t (*release)(uint32_t, T**), DbServerHandle* h, const DbTableInfo* record,
                    DbErrorInfo** e)
{
    T** items = nullptr;
    uint32_t count = 0;
    const uint32_t status = fetch(h, record, &count, &items, e);
    release(count, items);
    return status;
}

uint32_t FieldsCall(DbServerHandle* h, const DbTableInfo* record, DbErrorInfo** e)
{
    DbFieldInfo** fields = nullptr;
    uint32_t count = 0;
    const uint32_t status = DbFetchTableFields(h, record, 0, nullptr, nullptr, &count, &fields, e);
    DbFreeFieldList(count, fields);
    return status;
}

const CatalogCall CATALOG_CALLS[] = {
    {"TableQualifiers",
     [](DbServerHandle* h, const CatalogRecords&, DbErrorInfo** e) {
         DbTableQualifiers** qualifiers = nullptr;
         uint32_t count = 0;
         const uint32_t status = DbFetchTableQualifiers(h, nullptr, nullptr, &qualifiers, &count, e);
         DbFreeTableQualifiers(count, qualifiers);
         return status;
     }},
    {"TableList",
     [](DbServerHandle* h, const CatalogRecords&, DbErrorInfo** e) {
         DbTableInfo** tables = nullptr;
         uint32_t count = 0;
         const uint32_t status = DbFetchTableList(h, nullptr, nullptr, 0, &tables, &count, e);
         DbFreeTableList(&count, tables);
         return status;
     }},
    {"TableInfo",
     [](DbServerHandle* h, const CatalogRecords&, DbErrorInfo** e) {
         DbTableInfo* table = nullptr;
         const uint32_t status = DbFetchTableInfo(h, u"stop_parent", &table, e);
         DbFreeTableInfo(table);
         return status;
     }},
    {"TableFields",
     [](DbServerHandle* h, const CatalogRecords& r, DbErrorInfo** e) { return FieldsCall(h, r.parent.get(), e); }},
    {"ProcedureFields",
     [](DbServerHandle* h, const CatalogRecords& r, DbErrorInfo** e) { return FieldsCall(h, r.procedure.get(), e); }},
    {"ChildTableAndFieldList",
     [](DbServerHandle* h, const CatalogRecords& r, DbErrorInfo** e) {
         DbTableInfo** tables = nullptr;
         uint32_t count = 0;
         DbFieldInfo*** fields = nullptr;
         uint32_t* counts = nullptr;
         const uint32_t status = DbFetchChildTableAndFieldList(h, r.parent.get(), &tables, &count, &fields, &counts, e);
         DbFreeChildTableAndFieldList(&tables, &count, &fields, &counts);
         return status;
     }},
    {"TableIndexes",
     [](DbServerHandle* h, const CatalogRecords& r, DbErrorInfo** e) {
         return DetailCall(DbFetchTableIndexes, DbFreeIndexList, h, r.parent.get(), e);
     }},
    {"ForeignKeyInfo",
     [](DbServerHandle* h, const CatalogRecords& r, DbErrorInfo** e) {
         DbForeignKeyInfo** keys = nullptr;
         uint32_t count = 0;
         const uint32_t status = DbGetForeignKeyInfo(h, r.parent.get(), r.child.get(), &count, &keys, e);
         DbFreeForeignKeyInfoList(count, keys);
         return status;
     }},
    {"ProcedureParameters",
     [](DbServerHandle* h, const CatalogRecords& r, DbErrorInfo** e) {
         return DetailCall(DbFetchTableParameters, DbFreeParametersList, h, r.procedure.get(), e);
     }},
    {"CommandParameters",
     [](DbServerHandle* h, const CatalogRecords& r, DbErrorInfo** e) {
         return DetailCall(DbFetchTableParameters, DbFreeParametersList, h, r.command.get(), e);
     }},
};

struct CatalogCase {
    Source source;
    CatalogCall call;
};

void PrintTo(const CatalogCase& c, std::ostream* out) { *out << SourceName(c.source) << "_" << c.call.name; }

std::vector<CatalogCase> CatalogCases()
{
    std::vector<CatalogCase> cases;
    for (Source source : SOURCES)
        for (const CatalogCall& call : CATALOG_CALLS) cases.push_back({source, call});
    return cases;
}

class ServerStopDuringCatalogCall : public ServerStop, public ::testing::WithParamInterface<CatalogCase> {
protected:
    void SetUp() override
    {
        ServerStop::SetUp();
        ASSERT_EQ(server_
                      ->psql("CREATE TABLE IF NOT EXISTS stop_parent (id int PRIMARY KEY, name text);\n"
                             "CREATE TABLE IF NOT EXISTS stop_child (id int, parent int REFERENCES stop_parent (id));\n"
                             "CREATE INDEX IF NOT EXISTS stop_child_parent ON stop_child (parent);\n"
                             "CREATE OR REPLACE FUNCTION stop_double (a int) RETURNS int AS 'SELECT 2 * a' "
                             "LANGUAGE sql;\n")
                      .exitCode,
                  0);
    }

    // The tables' and the procedure's records as the table list gives them.
    CatalogRecords records(DbServerHandle* server)
    {
        CatalogRecords out;
        DbTableListFilter filter;
        filter.namePattern = u"stop%";
        DbTableInfo** tables = nullptr;
        uint32_t count = 0;
        ErrorChain errors;
        EXPECT_EQ(DbFetchTableList(server, &filter, nullptr, 0, &tables, &count, &errors.info), 0u)
            << Messages(errors.info);
        for (uint32_t i = 0; i < count; ++i) {
            const std::string name = tables[i]->name ? ToUtf8(tables[i]->name) : "";
            std::unique_ptr<DbTableInfo>* slot = name == "stop_parent" ? &out.parent
                                                 : name == "stop_child"  ? &out.child
                                                 : name == "stop_double" ? &out.procedure
                                                                         : nullptr;
            if (slot) *slot = std::make_unique<DbTableInfo>(tables[i]);
        }
        DbFreeTableList(&count, tables);
        // A command table: its text in the record's data block.
        static const char16_t COMMAND[] = u"SELECT name FROM stop_parent WHERE id = ?";
        out.command = std::make_unique<DbTableInfo>();
        out.command->name = duplicateWideString(u"lookup");
        out.command->tableType = TableType_Command;
        out.command->data = new uint8_t[sizeof(COMMAND)];
        std::memcpy(out.command->data, COMMAND, sizeof(COMMAND));
        out.command->dataLength = sizeof(COMMAND);
        out.command->ownsData = 1;
        return out;
    }
};

// A catalog call read the provider's schema rowset (or described the command)
// with no time limit at all, so that a stopped server kept it waiting for good.
TEST_P(ServerStopDuringCatalogCall, EndsAtTheLogonsTimeLimitWithARecord)
{
    DbServerHandle* server = logOn(u"1", false, GetParam().source);
    ASSERT_NE(server, nullptr);
    const CatalogRecords held = records(server);
    ASSERT_TRUE(held.parent && held.child && held.procedure);
    // The call works while the server answers.
    {
        ErrorChain errors;
        ASSERT_EQ(GetParam().call.call(server, held, &errors.info), 0u) << Messages(errors.info);
    }
    freeze();
    ErrorChain errors;
    const uint32_t status = GetParam().call.call(server, held, &errors.info);
    EXPECT_NE(status, 0u);
    EXPECT_NE(Messages(errors.info).find("timeout"), std::string::npos) << "status " << status << " "
                                                                        << Messages(errors.info);
    EXPECT_EQ(DbLogoffServer(logon_->handle, nullptr), 0u);
    logon_->handle = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Exports, ServerStopDuringCatalogCall, ::testing::ValuesIn(CatalogCases()),
                         [](const auto& info) {
                             return SourceName(info.param.source) + "_" + info.param.call.name;
                         });

// The provider's own catalog query inside a schema rowset (the databases a
// PostgreSQL role may connect to, read from pg_database for CATALOGS) ran with
// no time limit, as the rest of the schema call did.
TEST_F(ServerStop, CatalogsRowsetEndsAtTheConnectionsTimeLimit)
{
    _ConnectionPtr connection;
    ASSERT_EQ(connection.CreateInstance(u"ADODB.Connection"), S_OK);
    const std::u16string text =
        u"Provider=MSDASQL;Extended Properties=\"" + server_->odbc("postgres", ";UseDeclareFetch=0") + u"\"";
    connection->Open(_bstr_t(text.c_str()), _bstr_t(), _bstr_t(), adConnectUnspecified);
    connection->PutCommandTimeout(1);
    EXPECT_GT(connection->OpenSchema(adSchemaCatalogs, _variant_t(), _variant_t())->GetRecordCount(), 0);
    freeze();
    HRESULT failure = S_OK;
    try {
        connection->OpenSchema(adSchemaCatalogs, _variant_t(), _variant_t());
    } catch (const _com_error& error) {
        failure = error.Error();
    }
    EXPECT_EQ(failure, MakeHResult(0x80040E31));  // DB_E_ABORTLIMITREACHED
    EXPECT_EQ(connection->GetErrors()->GetCount(), 1);
    connection->Close();
}

}  // namespace
