// Listing a PostgreSQL catalog of 2,000 tables in one schema, through the
// driver's exports (DbLogonServer, DbFetchTableList, DbFreeTableList on the
// loaded module), through the server handle's table-list reader linked in,
// and through raw SQLTablesW with bound wide columns, on the same psqlODBC
// driver in one run. Needs VXDB_PG_PORT (and VXDB_PG_HOST, VXDB_PG_USER);
// VXDB_BENCH_TABLES sets the table count.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

#include "ado/catalog/catalog.h"
#include "ado/logon/adologon.h"
#include "ado/serverh.h"
#include "benchlogon.h"
#include "benchratio.h"
#include "dbcommon/dbdllcommon.h"
#include "msdasql/odbcinc.h"
#include "tamlib/strconv.h"
#include "vxdb_shared/dbapi.h"

namespace {

constexpr const char* PG_DRIVER = "/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so";
constexpr const char16_t* SCHEMA = u"bench";

// A variable set to the empty string counts as unset and yields the fallback, so main's empty()
// test on VXDB_PG_PORT catches both cases.
std::string Env(const char* name, const char* fallback = "")
{
    const char* v = getenv(name);
    return v && *v ? v : fallback;
}

// Parsed anew on each call; std::stoi throws when the variable holds text that does not start with
// a number.
int Tables() { return std::stoi(Env("VXDB_BENCH_TABLES", "2000")); }

// The database is a parameter because PgData needs two: "postgres" to create and drop the
// benchmark's own, and that one for the tables. VXDB_PG_PORT has no fallback here, so main checks
// it before any connection is made.
std::string PgOdbc(const std::string& database)
{
    return std::string("DRIVER=") + PG_DRIVER + ";Server=" + Env("VXDB_PG_HOST", "127.0.0.1") +
           ";Port=" + Env("VXDB_PG_PORT") + ";Database=" + database + ";UID=" + Env("VXDB_PG_USER", "postgres") + ";";
}

// A raw ODBC connection.
struct RawConnection {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    explicit RawConnection(const std::string& connect)
    {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        // ODBC wants the version declared on the environment before a connection handle is
        // allocated from it; without it the next allocation fails with a sequence error.
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        // SQLDriverConnectW takes a non-const pointer, hence a named, writable copy of the text.
        std::u16string cs = TamLib500::FromUtf8(connect);
        if (!SQL_SUCCEEDED(SQLDriverConnectW(dbc, nullptr, cs.data(), SQL_NTS, nullptr, 0, nullptr,
                                             SQL_DRIVER_NOPROMPT)))
            throw std::runtime_error("connect failed: " + connect);
    }
    ~RawConnection()
    {
        // ODBC fixes this order: disconnect, then free the connection, then the environment it
        // came from.
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
    void exec(const std::string& sql)
    {
        SQLHSTMT stmt;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
        std::u16string text = TamLib500::FromUtf8(sql);
        const SQLRETURN rc = SQLExecDirectW(stmt, text.data(), SQL_NTS);
        // The statement is freed before the result is judged, so a throw does not leave it open.
        // SQL_NO_DATA, the answer of a statement that touched no rows, is not a failure.
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) throw std::runtime_error("failed: " + sql);
    }
};

// The database, made once per run and dropped at its end.
struct PgData {
    // The process id keeps runs going on at the same time from sharing a database.
    std::string database = "vxcatalog_bench_" + std::to_string(getpid());
    PgData()
    {
        // PostgreSQL refuses CREATE DATABASE inside a transaction block, so it is sent alone. The
        // temporary connection closes at the end of the statement, and the next one opens on the
        // new database.
        RawConnection(PgOdbc("postgres")).exec("CREATE DATABASE " + database);
        // One DO block makes all the tables in a single round trip: a count of 2000 gives bench.t1
        // to bench.t2000.
        RawConnection(PgOdbc(database))
            .exec("CREATE SCHEMA bench; DO $$ BEGIN FOR i IN 1.." + std::to_string(Tables()) +
                  " LOOP EXECUTE format('CREATE TABLE bench.t%s (a integer)', i); END LOOP; END $$;");
    }
    // A database cannot be dropped from a session connected to it, so this goes through
    // "postgres"; FORCE ends sessions still open on it.
    ~PgData() { RawConnection(PgOdbc("postgres")).exec("DROP DATABASE IF EXISTS " + database + " WITH (FORCE)"); }
};

// SQLTablesW for the schema, every column of the table-list reader (catalog,
// schema, name, type, remarks) fetched as bound wide text.
void RawSqlTables(benchmark::State& state, const std::string& connect)
{
    // Connecting stays outside the timed loop; allocating, binding, fetching and freeing the
    // statement are inside it.
    RawConnection c(connect);
    int64_t rows = 0;
    for (auto _ : state) {
        SQLHSTMT stmt;
        SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &stmt);
        std::u16string schema = SCHEMA, all = u"%";
        SQLTablesW(stmt, nullptr, 0, schema.data(), SQL_NTS, all.data(), SQL_NTS, nullptr, 0);
        SQLWCHAR text[5][256];
        SQLLEN ind[5];
        // ODBC numbers columns from 1, the arrays from 0. The buffer length is in bytes, not
        // characters, so sizeof is the right measure.
        for (SQLUSMALLINT i = 0; i < 5; ++i) SQLBindCol(stmt, i + 1, SQL_C_WCHAR, text[i], sizeof text[i], &ind[i]);
        int64_t sum = 0;
        while (SQL_SUCCEEDED(SQLFetch(stmt))) {
            // Index 2 is the third column, the table name. Its length and first character feed a
            // sum passed to DoNotOptimize, so the fetched data counts as used.
            sum += ind[2] + text[2][0];
            ++rows;
        }
        benchmark::DoNotOptimize(sum);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    }
    state.SetItemsProcessed(rows);
}

DbTableListFilter TablesOnly(bool procedures)
{
    DbTableListFilter filter;
    filter.storedProcedures = procedures ? 1 : 0;
    return filter;
}

// The server handle's reader, linked in.
void Reader(benchmark::State& state, const std::string& connect, bool procedures)
{
    // Paired with DbTerminate at the end; the inner block makes sure the handle is destroyed
    // before that call.
    DbInitialize(nullptr, nullptr, nullptr);
    {
        DbServerHandle handle(u"");
        DbAdoLogonInfo info;
        // The ODBC text has semicolons of its own, so it is quoted to stay one value of the outer
        // connect string.
        ConnectStringToAdoLogonInfo(u"Provider=MSDASQL;Extended Properties=\"" + TamLib500::FromUtf8(connect) + u"\"",
                                    u"", info);
        DbErrorInfo* error = nullptr;
        if (handle.logon(info, nullptr, false, u"/", nullptr, &error, false) != 0 || handle.readLiterals() != 0 ||
            handle.readDataSourceProperties() != 0) {
            DbFreeErrorInfo(error);
            state.SkipWithError("logon failed");
        } else {
            const DbTableListFilter filter = TablesOnly(procedures);
            int64_t rows = 0;
            for (auto _ : state) {
                // A new array for each iteration, so its filling and its release are both timed.
                TamLib500::SIArray<DbTableEntry> tables;
                if (handle.fetchTableList(tables, u"", SCHEMA, u"", &filter, &error) != 0) {
                    state.SkipWithError("fetchTableList failed");
                    break;
                }
                rows += static_cast<int64_t>(tables.size());
            }
            DbFreeErrorInfo(error);
            state.SetItemsProcessed(rows);
        }
    }
    DbTerminate();
}

// The exports of the loaded module, as a host calls them.
class Module {
public:
    Module()
    {
        // The link resolves to the running binary, so the module is found beside it whatever the
        // working directory. RTLD_NOW resolves its functions at load rather than during a timed
        // call.
        const std::string path = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "vxdb_ado.so").string();
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_) throw std::runtime_error(dlerror());
    }
    ~Module() { dlclose(handle_); }
    template <class Fn>
    Fn bind(const char* name) const
    {
        // A missing symbol comes back as null; Exports checks every pointer before its first call.
        return reinterpret_cast<Fn>(dlsym(handle_, name));
    }

private:
    void* handle_;
};

// The header's declaration supplies the pointer type and #name the symbol text: BIND(module,
// DbInitialize) looks up "DbInitialize" in the module, not the copy linked into this program.
#define BIND(module, name) (module).bind<decltype(&::name)>(#name)

void Exports(benchmark::State& state, const std::string& connect, bool procedures)
{
    // Declared first, so it is destroyed last and the module stays loaded until every call below
    // is done.
    Module module;
    const auto initialize = BIND(module, DbInitialize);
    const auto terminate = BIND(module, DbTerminate);
    const auto logon = BIND(module, DbLogonServer);
    const auto logoff = BIND(module, DbLogoffServer);
    const auto fetchQualifiers = BIND(module, DbFetchTableQualifiers);
    const auto freeQualifiers = BIND(module, DbFreeTableQualifiers);
    const auto fetchTables = BIND(module, DbFetchTableList);
    const auto freeTables = BIND(module, DbFreeTableList);
    const auto freeErrors = BIND(module, DbFreeErrorInfo);
    const auto freeLogon = BIND(module, DbFreeLogonInfo);
    if (!freeLogon || !initialize || !terminate || !logon || !logoff || !fetchQualifiers || !freeQualifiers || !fetchTables ||
        !freeTables || !freeErrors) {
        state.SkipWithError("the module lacks an export");
        return;
    }
    initialize(nullptr, nullptr, nullptr);
    DbLogonInfo info;
    vxbench::AddOdbcLogonProperties(info, connect);
    DbServerHandle* handle = nullptr;
    DbErrorInfo* error = nullptr;
    DbLogonInfo* used = nullptr;
    const uint32_t status = logon(&info, &used, nullptr, u"/", nullptr, &handle, &error);
    // Released before the status is examined, so both outcomes are covered.
    freeLogon(used);
    if (status != 0) {
        std::fprintf(stderr, "DbLogonServer: %u %s\n", status,
                     error && error->message ? TamLib500::ToUtf8(error->message).c_str() : "");
        freeErrors(error);
        terminate();
        state.SkipWithError("DbLogonServer failed");
        return;
    }
    // The schema's node of the qualifier tree, as a host picks it.
    DbTableQualifiers** nodes = nullptr;
    // Starting from zero, a call that leaves the count untouched skips the search, and the null
    // schema is reported below.
    uint32_t nodeCount = 0;
    fetchQualifiers(handle, nullptr, nullptr, &nodes, &nodeCount, &error);
    const DbTableQualifiers* schema = nullptr;
    for (uint32_t i = 0; i < nodeCount; ++i)
        for (uint32_t j = 0; nodes[i] && j < nodes[i]->nChildren; ++j)
            if (std::u16string_view(nodes[i]->children[j]->name) == SCHEMA) schema = nodes[i]->children[j];
    if (!schema) {
        state.SkipWithError("no qualifier node for the schema");
    } else {
        const DbTableListFilter filter = TablesOnly(procedures);
        int64_t rows = 0;
        for (auto _ : state) {
            DbTableInfo** tables = nullptr;
            uint32_t count = 0;
            if (fetchTables(handle, &filter, schema, 0, &tables, &count, &error) != 0) {
                // SkipWithError does not leave the loop by itself; the break does.
                state.SkipWithError("DbFetchTableList failed");
                break;
            }
            // Added before the free function, which receives the count by address.
            rows += count;
            freeTables(&count, tables);
        }
        state.SetItemsProcessed(rows);
    }
    // `schema` points into these nodes, so they are held until the loop has ended.
    freeQualifiers(nodeCount, nodes);
    freeErrors(error);
    logoff(handle, nullptr);
    terminate();
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (Env("VXDB_PG_PORT").empty()) {
        std::fprintf(stderr, "bench_catalog: set VXDB_PG_PORT (and VXDB_PG_HOST, VXDB_PG_USER)\n");
        return 1;
    }
    // Lives until main returns, so the database outlasts the benchmarks, whose lambdas hold
    // `connect` by reference.
    PgData pg;
    const std::string connect = PgOdbc(pg.database);
    // The reporter below finds its baseline by this name; change both together.
    benchmark::RegisterBenchmark("psqlodbc/raw_sqltables", [&](benchmark::State& s) { RawSqlTables(s, connect); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("psqlodbc/exports_tables", [&](benchmark::State& s) { Exports(s, connect, false); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("psqlodbc/exports_tables_and_procedures",
                                 [&](benchmark::State& s) { Exports(s, connect, true); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("psqlodbc/reader_tables", [&](benchmark::State& s) { Reader(s, connect, false); })
        ->Unit(benchmark::kMillisecond);
    // Each benchmark as a ratio to the raw SQLTables loop.
    vxbench::RatioReporter reporter({}, "psqlodbc/raw_sqltables", "raw SQLTables");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
