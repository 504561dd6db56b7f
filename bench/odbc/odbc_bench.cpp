// Forward-only reading through the MSDASQL provider and through ADODB.Recordset
// against a raw SQLFetch loop with bound columns, on the same driver and data:
// rows of (integer, double, text of about 20 characters, date).
//   bench_odbc                  SQLite3 ODBC driver on a file made here
//   VXDB_PG_PORT=... bench_odbc also psqlODBC (Unicode) on that server
// VXDB_BENCH_ROWS sets the row count (default 1,000,000).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "adodb/ado.h"
#include "adodb/provider.h"
#include "msdasql/odbcinc.h"
#include "tamlib/strconv.h"

namespace {

constexpr const char* SQLITE_DRIVER = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";
constexpr const char* PG_DRIVER = "/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so";
constexpr const char* QUERY = "SELECT id, amount, label, day FROM bench";

std::string Env(const char* name, const char* fallback = "")
{
    const char* v = getenv(name);
    return v && *v ? v : fallback;
}

long Rows() { return std::stol(Env("VXDB_BENCH_ROWS", "1000000")); }

void Check(int rc, sqlite3* db)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
}

// The SQLite file, made once per run in a private folder.
struct SqliteData {
    std::string dir, path;
    SqliteData()
    {
        char pattern[] = "/tmp/vxodbc-bench.XXXXXX";
        if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
        dir = pattern;
        path = dir + "/bench.db";
        sqlite3* db = nullptr;
        Check(sqlite3_open(path.c_str(), &db), db);
        Check(sqlite3_exec(db, "CREATE TABLE bench (id INTEGER, amount REAL, label TEXT, day DATE)", nullptr, nullptr,
                           nullptr),
              db);
        const std::string fill =
            "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < " + std::to_string(Rows()) +
            ") INSERT INTO bench SELECT x, x * 0.25, printf('customer name %06d', x), "
            "date('2000-01-01', '+' || (x % 9000) || ' days') FROM n";
        Check(sqlite3_exec(db, fill.c_str(), nullptr, nullptr, nullptr), db);
        sqlite3_close(db);
    }
    ~SqliteData() { std::filesystem::remove_all(dir); }
};

std::string SqliteConnect(const SqliteData& d) { return std::string("DRIVER=") + SQLITE_DRIVER + ";Database=" + d.path + ";"; }

std::string PgConnect(const std::string& database)
{
    return std::string("DRIVER=") + PG_DRIVER + ";Server=" + Env("VXDB_PG_HOST", "127.0.0.1") +
           ";Port=" + Env("VXDB_PG_PORT") + ";Database=" + database + ";UID=" + Env("VXDB_PG_USER", "postgres") + ";";
}

std::unique_ptr<dbprov::DataSource> OpenProvider(const std::string& odbc)
{
    auto source = dbprov::FindProvider(u"MSDASQL")->create();
    dbprov::ConnectionKeys keys;
    keys.set(u"Extended Properties", TamLib500::FromUtf8(odbc));
    source->open(keys);
    return source;
}

void Exec(dbprov::DataSource& s, const std::u16string& sql)
{
    auto cmd = s.createCommand();
    cmd->setText(dbprov::CommandKind::Text, sql);
    cmd->execute({});
}

// The PostgreSQL table, made once per run in a database of its own.
struct PgData {
    std::string database = "vxodbc_bench_" + std::to_string(getpid());
    PgData()
    {
        auto admin = OpenProvider(PgConnect("postgres"));
        Exec(*admin, u"CREATE DATABASE " + TamLib500::FromUtf8(database));
        auto s = OpenProvider(PgConnect(database));
        Exec(*s, u"CREATE TABLE bench (id integer, amount double precision, label varchar(40), day date)");
        Exec(*s, u"INSERT INTO bench SELECT x, x * 0.25, 'customer name ' || lpad(x::text, 6, '0'), "
                 u"date '2000-01-01' + (x % 9000) FROM generate_series(1, " +
                     TamLib500::FromUtf8(std::to_string(Rows())) + u") AS x");
    }
    ~PgData()
    {
        auto admin = OpenProvider(PgConnect("postgres"));
        Exec(*admin, u"DROP DATABASE IF EXISTS " + TamLib500::FromUtf8(database) + u" WITH (FORCE)");
    }
};

// The raw loop: one SQLFetch per row into bound columns.
void RawFetch(benchmark::State& state, const std::string& connect, bool wide)
{
    SQLHENV env;
    SQLHDBC dbc;
    SQLHSTMT stmt;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    std::string cs = connect;
    if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(cs.data()), SQL_NTS, nullptr, 0,
                                        nullptr, SQL_DRIVER_NOPROMPT))) {
        state.SkipWithError("connect failed");
        return;
    }
    int64_t rows = 0;
    for (auto _ : state) {
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
        std::string q = QUERY;
        SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(q.data()), SQL_NTS);
        SQLBIGINT id;
        double amount;
        char16_t wlabel[64];
        char label[128];
        SQL_DATE_STRUCT day;
        SQLLEN ind[4];
        SQLBindCol(stmt, 1, SQL_C_SBIGINT, &id, 0, &ind[0]);
        SQLBindCol(stmt, 2, SQL_C_DOUBLE, &amount, 0, &ind[1]);
        if (wide) SQLBindCol(stmt, 3, SQL_C_WCHAR, wlabel, sizeof wlabel, &ind[2]);
        else SQLBindCol(stmt, 3, SQL_C_CHAR, label, sizeof label, &ind[2]);
        SQLBindCol(stmt, 4, SQL_C_TYPE_DATE, &day, 0, &ind[3]);
        int64_t sum = 0;
        while (SQL_SUCCEEDED(SQLFetch(stmt))) {
            sum += id + static_cast<int64_t>(amount) + ind[2] + day.day;
            ++rows;
        }
        benchmark::DoNotOptimize(sum);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    }
    state.SetItemsProcessed(rows);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
}

// The provider's forward-only stream, reading every cell of every row.
void ProviderFetch(benchmark::State& state, const std::string& connect)
{
    auto source = OpenProvider(connect);
    int64_t rows = 0;
    for (auto _ : state) {
        auto cmd = source->createCommand();
        cmd->setText(dbprov::CommandKind::Text, TamLib500::FromUtf8(QUERY));
        auto stream = cmd->execute({});
        dbprov::Cell cell;
        int64_t sum = 0;
        while (stream->next()) {
            stream->cell(0, cell);
            sum += cell.i;
            stream->cell(1, cell);
            sum += static_cast<int64_t>(cell.d);
            stream->cell(2, cell);
            sum += static_cast<int64_t>(cell.s.n);
            stream->cell(3, cell);
            sum += static_cast<int64_t>(cell.d);
            ++rows;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(rows);
}

// ADODB.Recordset, forward-only, every Field.Value of every row through held
// Field objects.
void RecordsetFetch(benchmark::State& state, const std::string& connect)
{
    _ConnectionPtr connection;
    connection.CreateInstance(u"ADODB.Connection");
    const std::u16string text = u"Provider=MSDASQL;Extended Properties=\"" + TamLib500::FromUtf8(connect) + u"\"";
    connection->Open(_bstr_t(text.c_str()), _bstr_t(), _bstr_t(), adConnectUnspecified);
    int64_t rows = 0;
    for (auto _ : state) {
        _RecordsetPtr rs;
        rs.CreateInstance(u"ADODB.Recordset");
        rs->Open(_variant_t(QUERY), _variant_t(static_cast<IDispatch*>(connection.GetInterfacePtr())),
                 adOpenForwardOnly, adLockReadOnly, adCmdText);
        FieldsPtr fields = rs->GetFields();
        FieldPtr f[4];
        for (int32_t i = 0; i < 4; ++i) f[i] = fields->GetItem(_variant_t(i));
        int64_t sum = 0;
        while (!rs->GetEOF()) {
            for (auto& field : f) {
                _variant_t v = field->GetValue();
                sum += v.vt;
            }
            ++rows;
            rs->MoveNext();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(rows);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    SqliteData sqlite;
    const std::string sqliteConnect = SqliteConnect(sqlite);
    benchmark::RegisterBenchmark("sqliteodbc/raw_sqlfetch_bound", [&](benchmark::State& s) { RawFetch(s, sqliteConnect, false); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("sqliteodbc/provider_forward_only", [&](benchmark::State& s) { ProviderFetch(s, sqliteConnect); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("sqliteodbc/recordset_forward_only", [&](benchmark::State& s) { RecordsetFetch(s, sqliteConnect); })
        ->Unit(benchmark::kMillisecond);
    std::unique_ptr<PgData> pg;
    std::string pgConnect;
    if (!Env("VXDB_PG_PORT").empty()) {
        pg = std::make_unique<PgData>();
        pgConnect = PgConnect(pg->database);
        benchmark::RegisterBenchmark("psqlodbc/raw_sqlfetch_bound", [&](benchmark::State& s) { RawFetch(s, pgConnect, true); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("psqlodbc/provider_forward_only", [&](benchmark::State& s) { ProviderFetch(s, pgConnect); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("psqlodbc/recordset_forward_only", [&](benchmark::State& s) { RecordsetFetch(s, pgConnect); })
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
