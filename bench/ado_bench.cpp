// Reads 1,000,000 rows of (integer, double, ~20-character text, date) to the
// end through the ADO layer over the SQLite provider, and the same file with a
// raw sqlite3_step loop in the same run; then through MSDASQL over the SQLite3
// ODBC driver against a raw SQLFetch loop with bound columns. Prints each time
// and its ratio to the raw loop. Usage: bench_ado [rows]
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "adodb/ado.h"
#include "msdasql/odbcinc.h"
#include "tamlib/strconv.h"

namespace {

double Seconds(const std::function<void()>& f, int runs = 3)
{
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

long ResidentKb()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

void Check(int rc, sqlite3* db)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
}

void MakeData(const std::string& file, int rows)
{
    sqlite3* db = nullptr;
    Check(sqlite3_open(file.c_str(), &db), db);
    Check(sqlite3_exec(db, "CREATE TABLE t(i INTEGER, d REAL, s VARCHAR(24), dt DATE); BEGIN;", nullptr, nullptr,
                       nullptr),
          db);
    sqlite3_stmt* ins = nullptr;
    Check(sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?,?,?)", -1, &ins, nullptr), db);
    char text[32], date[16];
    uint32_t x = 12345;
    for (int r = 0; r < rows; ++r) {
        x = x * 1103515245 + 12345;
        std::snprintf(text, sizeof text, "customer %08x-%05d", x, r % 100000);  // 23 characters
        std::snprintf(date, sizeof date, "20%02d-%02d-%02d", r % 30, 1 + r % 12, 1 + r % 28);
        sqlite3_bind_int64(ins, 1, r);
        sqlite3_bind_double(ins, 2, r * 0.25);
        sqlite3_bind_text(ins, 3, text, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 4, date, -1, SQLITE_TRANSIENT);
        Check(sqlite3_step(ins), db);
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    Check(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), db);
    sqlite3_close(db);
}

size_t g_sink = 0;

void RawLoop(const std::string& file)
{
    sqlite3* db = nullptr;
    Check(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db);
    sqlite3_stmt* st = nullptr;
    Check(sqlite3_prepare_v2(db, "SELECT i, d, s, dt FROM t", -1, &st, nullptr), db);
    while (sqlite3_step(st) == SQLITE_ROW) {
        g_sink += static_cast<size_t>(sqlite3_column_int64(st, 0));
        g_sink += static_cast<size_t>(sqlite3_column_double(st, 1));
        g_sink += static_cast<size_t>(sqlite3_column_bytes(st, 2)) + (sqlite3_column_text(st, 2) ? 1 : 0);
        g_sink += static_cast<size_t>(sqlite3_column_bytes(st, 3)) + (sqlite3_column_text(st, 3) ? 1 : 0);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
}

constexpr const char* ODBC_DRIVER = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";

void RawFetchLoop(const std::string& file)
{
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLHSTMT st = nullptr;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    std::string cs = "Driver=SQLite3 Bench;Database=" + file;
    SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(cs.data()), SQL_NTS, nullptr, 0, nullptr,
                                    SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) {
        std::fprintf(stderr, "SQLDriverConnect failed\n");
        std::exit(1);
    }
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
    SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(const_cast<char*>("SELECT i, d, s, dt FROM t")), SQL_NTS);
    SQLBIGINT i = 0;
    double d = 0;
    char s[64], dt[32];
    SQLLEN li, ld, ls, ldt;
    SQLBindCol(st, 1, SQL_C_SBIGINT, &i, 0, &li);
    SQLBindCol(st, 2, SQL_C_DOUBLE, &d, 0, &ld);
    SQLBindCol(st, 3, SQL_C_CHAR, s, sizeof s, &ls);
    SQLBindCol(st, 4, SQL_C_CHAR, dt, sizeof dt, &ldt);
    while (SQL_SUCCEEDED(SQLFetch(st)))
        g_sink += static_cast<size_t>(i) + static_cast<size_t>(d) + static_cast<size_t>(ls + ldt);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
}

_ConnectionPtr Connect(const std::u16string& cs)
{
    _ConnectionPtr c;
    if (FAILED(c.CreateInstance(u"ADODB.Connection"))) {
        std::fprintf(stderr, "ADODB.Connection is not registered\n");
        std::exit(1);
    }
    c->Open(_bstr_t(cs.c_str()), _bstr_t(), _bstr_t(), adConnectUnspecified);
    return c;
}

_RecordsetPtr Open(const _ConnectionPtr& c, CursorTypeEnum type)
{
    _RecordsetPtr rs;
    rs.CreateInstance(u"ADODB.Recordset");
    rs->Open(_variant_t(u"SELECT i, d, s, dt FROM t"), _variant_t(static_cast<IDispatch*>(c.GetInterfacePtr())),
             type, adLockReadOnly, adCmdText);
    return rs;
}

// Reads every row's four values through held Field objects, as a driver does.
void ReadAll(const _RecordsetPtr& rs)
{
    FieldsPtr fields = rs->GetFields();
    FieldPtr f[4];
    for (int32_t i = 0; i < 4; ++i)
        f[i] = fields->GetItem(_variant_t(i));
    for (; !rs->GetEOF(); rs->MoveNext()) {
        for (auto& field : f) {
            _variant_t v = field->GetValue();
            g_sink += v.vt;
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
    char dir[] = "/tmp/vxbench-XXXXXX";
    if (!mkdtemp(dir))
        return 1;
    std::string file = std::string(dir) + "/bench.db";
    MakeData(file, rows);
    // A private driver list for the ODBC part; the process's settings are the bench's own.
    {
        std::ofstream inst(std::string(dir) + "/odbcinst.ini");
        inst << "[SQLite3 Bench]\nDriver=" << ODBC_DRIVER << "\n";
    }
    setenv("ODBCSYSINI", dir, 1);
    try {
        _ConnectionPtr c = Connect(u"Provider=SQLite;Data Source=" + TamLib500::FromUtf8(file));
        double raw = Seconds([&] { RawLoop(file); });
        double fwd = Seconds([&] { ReadAll(Open(c, adOpenForwardOnly)); });
        double stat = Seconds([&] { ReadAll(Open(c, adOpenStatic)); });
        long before = ResidentKb();
        _RecordsetPtr kept = Open(c, adOpenStatic);
        long kept_kb = ResidentKb() - before;
        double sort = Seconds([&] { kept->PutSort(_bstr_t(u"s")); });
        double filter = Seconds([&] { kept->PutFilter(_variant_t(u"s LIKE 'customer 1*'")); });
        long count = static_cast<long>(kept->GetRecordCount());
        // The data itself: 8 + 8 bytes of numbers, the text and the date text per row.
        double dataMb = rows * (8.0 + 8.0 + 23.0 + 10.0) / 1e6;
        std::printf("rows                      %d\n", rows);
        std::printf("raw sqlite3_step loop     %.3f s\n", raw);
        std::printf("forward-only Field.Value  %.3f s  ratio %.2f\n", fwd, fwd / raw);
        std::printf("static Field.Value        %.3f s  ratio %.2f\n", stat, stat / raw);
        std::printf("static rows kept          %.1f MB for %.1f MB of data  ratio %.2f\n", kept_kb / 1024.0, dataMb,
                    kept_kb / 1024.0 / dataMb);
        std::printf("Sort by text              %.3f s  ratio %.2f\n", sort, sort / raw);
        std::printf("Filter LIKE on text       %.3f s  ratio %.2f  (%ld rows)\n", filter, filter / raw, count);
        kept = nullptr;
        _ConnectionPtr odbc = Connect(u"Provider=MSDASQL;Extended Properties=\"Driver=SQLite3 Bench;Database=" +
                                      TamLib500::FromUtf8(file) + u"\"");
        double fetch = Seconds([&] { RawFetchLoop(file); });
        double viaOdbc = Seconds([&] { ReadAll(Open(odbc, adOpenForwardOnly)); });
        std::printf("raw SQLFetch, bound       %.3f s  (SQLite3 ODBC driver)\n", fetch);
        std::printf("MSDASQL forward-only      %.3f s  ratio %.2f\n", viaOdbc, viaOdbc / fetch);
    } catch (const _com_error& e) {
        std::fprintf(stderr, "ADO failure 0x%08x\n", static_cast<unsigned>(e.Error()));
        std::filesystem::remove_all(dir);
        return 1;
    }
    std::filesystem::remove_all(dir);
    return g_sink == 42 ? 2 : 0;
}
