// The data the benchmarks read: rows of (integer, double, text of about 20
// characters, date) in a SQLite file made in a private folder and, when a
// PostgreSQL server is given (VXDB_PG_PORT), in a database of their own.
// VXDB_BENCH_ROWS sets the row count (default 1,000,000).
#pragma once

#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "adodb/provider.h"
#include "msdasql/odbcinc.h"
#include "tamlib/strconv.h"

namespace vxbench {

// Drivers are named by file path, so they need no entry in the ODBC driver configuration.
constexpr const char* SQLITE_DRIVER = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";
constexpr const char* PG_DRIVER = "/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so";
// Readers take the columns by position (integer, double, text, date), so a change of order here
// must be followed in each read loop and binding.
constexpr const char* QUERY = "SELECT id, amount, label, day FROM bench";

// An unset and an empty variable both give the fallback, so an empty VXDB_PG_PORT counts as no
// server.
inline std::string Env(const char* name, const char* fallback = "")
{
    const char* v = getenv(name);
    return v && *v ? v : fallback;
}

// Text that does not start with a number makes std::stol throw.
inline long Rows() { return std::stol(Env("VXDB_BENCH_ROWS", "1000000")); }

// Takes the message from the connection, so db must still be open when this is called.
inline void Check(int rc, sqlite3* db)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
}

// The SQLite file, made once per run in a private folder.
struct SqliteData {
    std::string dir, path;
    SqliteData()
    {
        // mkdtemp writes the unique name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/vxbench-data.XXXXXX";
        if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
        dir = pattern;
        path = dir + "/bench.db";
        sqlite3* db = nullptr;
        Check(sqlite3_open(path.c_str(), &db), db);
        Check(sqlite3_exec(db, "CREATE TABLE bench (id INTEGER, amount REAL, label TEXT, day DATE)", nullptr, nullptr,
                           nullptr),
              db);
        // One INSERT fills the table in one transaction, which spares a commit per row. For x = 5
        // the row is 5, 1.25, "customer name 000005", "2000-01-06"; the dates start over every
        // 9,000 rows.
        const std::string fill =
            "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < " + std::to_string(Rows()) +
            ") INSERT INTO bench SELECT x, x * 0.25, printf('customer name %06d', x), "
            "date('2000-01-01', '+' || (x % 9000) || ' days') FROM n";
        Check(sqlite3_exec(db, fill.c_str(), nullptr, nullptr, nullptr), db);
        // Closed here, so the benchmarks open a finished file on their own connections.
        sqlite3_close(db);
    }
    ~SqliteData() { std::filesystem::remove_all(dir); }
    // The object owns its folder; a copy's destructor would delete the files under the other one.
    SqliteData(const SqliteData&) = delete;
    SqliteData& operator=(const SqliteData&) = delete;
};

inline std::string SqliteConnect(const SqliteData& d)
{
    return std::string("DRIVER=") + SQLITE_DRIVER + ";Database=" + d.path + ";";
}

// The port has no default, so callers test VXDB_PG_PORT first. No password goes into the string.
inline std::string PgConnect(const std::string& database)
{
    return std::string("DRIVER=") + PG_DRIVER + ";Server=" + Env("VXDB_PG_HOST", "127.0.0.1") +
           ";Port=" + Env("VXDB_PG_PORT") + ";Database=" + database + ";UID=" + Env("VXDB_PG_USER", "postgres") + ";";
}

// Enters below the ADO objects, at the provider itself, and hands the open source to the caller,
// whose pointer ends its life.
inline std::unique_ptr<dbprov::DataSource> OpenProvider(const std::string& odbc)
{
    auto source = dbprov::FindProvider(u"MSDASQL")->create();
    dbprov::ConnectionKeys keys;
    keys.set(u"Extended Properties", TamLib500::FromUtf8(odbc));
    source->open(keys);
    return source;
}

// Runs one statement without parameters and drops its result, which suits the DDL and the INSERT
// used here.
inline void Exec(dbprov::DataSource& s, const std::u16string& sql)
{
    auto cmd = s.createCommand();
    cmd->setText(dbprov::CommandKind::Text, sql);
    cmd->execute({});
}

// The PostgreSQL table, made once per run in a database of its own.
struct PgData {
    std::string database = "vxbench_" + std::to_string(getpid());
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
    // Adds the table bench_long of `rows` rows whose texts are about
    // `textBytes` long.
    void addLongTexts(long rows, long textBytes) const
    {
        auto s = OpenProvider(PgConnect(database));
        Exec(*s, u"CREATE TABLE bench_long (id integer, amount double precision, label text, day date)");
        Exec(*s, u"INSERT INTO bench_long SELECT x, x * 0.25, 'customer ' || x || ' ' || repeat('y', " +
                     TamLib500::FromUtf8(std::to_string(textBytes)) + u"), date '2000-01-01' + (x % 9000) " +
                     u"FROM generate_series(1, " + TamLib500::FromUtf8(std::to_string(rows)) + u") AS x");
    }
    ~PgData()
    {
        auto admin = OpenProvider(PgConnect("postgres"));
        Exec(*admin, u"DROP DATABASE IF EXISTS " + TamLib500::FromUtf8(database) + u" WITH (FORCE)");
    }
    PgData(const PgData&) = delete;
    PgData& operator=(const PgData&) = delete;
};

// One connection to an ODBC driver for the raw loop.
struct OdbcConnection {
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    // Takes the string by value because SQLDriverConnect wants a non-const buffer.
    explicit OdbcConnection(std::string connect)
    {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        // The version must be set before the connection handle is allocated, or the driver manager
        // refuses the allocation.
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(connect.data()), SQL_NTS,
                                            nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)))
            throw std::runtime_error("SQLDriverConnect failed: " + connect);
    }
    // ODBC requires this order: disconnect, free the connection, then free its environment.
    ~OdbcConnection()
    {
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
    OdbcConnection(const OdbcConnection&) = delete;
    OdbcConnection& operator=(const OdbcConnection&) = delete;
};

// One pass of the raw loop: one SQLFetch per row into bound columns.
inline int64_t RawFetchPass(OdbcConnection& connection, bool wide, int64_t& sum)
{
    SQLHSTMT stmt = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, connection.dbc, &stmt);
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
    // The wide form takes the label as UTF-16, the other as bytes. Both buffers hold the 20
    // characters and the terminator with room to spare.
    if (wide)
        SQLBindCol(stmt, 3, SQL_C_WCHAR, wlabel, sizeof wlabel, &ind[2]);
    else
        SQLBindCol(stmt, 3, SQL_C_CHAR, label, sizeof label, &ind[2]);
    SQLBindCol(stmt, 4, SQL_C_TYPE_DATE, &day, 0, &ind[3]);
    int64_t rows = 0;
    while (SQL_SUCCEEDED(SQLFetch(stmt))) {
        // ind[2] is the label's length in bytes, so a 20-character label adds 20 in the narrow
        // form and 40 in the wide one.
        sum += id + static_cast<int64_t>(amount) + ind[2] + day.day;
        ++rows;
    }
    // The bound addresses are locals of this function, so the statement is freed before they go
    // out of scope.
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return rows;
}

// Rows per SQLFetch of the loops that read row arrays.
constexpr SQLULEN ROW_ARRAY = 256;

// A statement that fetches ROW_ARRAY rows of columns bound by column at a time
// into `fetched`, with `query` executed on it. The caller frees it.
inline SQLHSTMT ExecuteForRowArrays(OdbcConnection& connection, const char* query, SQLULEN& fetched)
{
    SQLHSTMT stmt = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, connection.dbc, &stmt);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_TYPE, SQL_BIND_BY_COLUMN, 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(ROW_ARRAY), 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    std::string q = query;
    if (!SQL_SUCCEEDED(SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(q.data()), SQL_NTS))) {
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        throw std::runtime_error("SQLExecDirect failed");
    }
    return stmt;
}

// One pass of the raw loop with row arrays: SQLFetch fills ROW_ARRAY rows of
// bound columns at a time (SQL_ATTR_ROW_ARRAY_SIZE), the fastest way a raw
// ODBC client reads.
inline int64_t RawArrayFetchPass(OdbcConnection& connection, bool wide, int64_t& sum)
{
    SQLULEN fetched = 0;
    SQLHSTMT stmt = ExecuteForRowArrays(connection, QUERY, fetched);
    static thread_local SQLBIGINT id[ROW_ARRAY];
    static thread_local double amount[ROW_ARRAY];
    static thread_local char16_t wlabel[ROW_ARRAY][64];
    static thread_local char label[ROW_ARRAY][128];
    static thread_local SQL_DATE_STRUCT day[ROW_ARRAY];
    static thread_local SQLLEN ind[4][ROW_ARRAY];
    SQLBindCol(stmt, 1, SQL_C_SBIGINT, id, 0, ind[0]);
    SQLBindCol(stmt, 2, SQL_C_DOUBLE, amount, 0, ind[1]);
    if (wide)
        SQLBindCol(stmt, 3, SQL_C_WCHAR, wlabel, sizeof wlabel[0], ind[2]);
    else
        SQLBindCol(stmt, 3, SQL_C_CHAR, label, sizeof label[0], ind[2]);
    SQLBindCol(stmt, 4, SQL_C_TYPE_DATE, day, 0, ind[3]);
    int64_t rows = 0;
    while (SQL_SUCCEEDED(SQLFetch(stmt)))
        for (SQLULEN r = 0; r < fetched; ++r, ++rows) sum += id[r] + static_cast<int64_t>(amount[r]) + ind[2][r] + day[r].day;
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return rows;
}

// Starts measuring the peak resident size again.
inline void ResetPeakMemory()
{
    // Writing 5 makes the kernel set the peak back to the current resident size, not to zero. The
    // temporary stream is flushed and closed at the end of the statement.
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The peak resident size since the last ResetPeakMemory, in MB.
inline double PeakMemoryMb()
{
    // VmHWM is in kB, so 204800 becomes 200 MB; without the line the result is 0.
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10) / 1024.0;
    return 0;
}

}  // namespace vxbench
