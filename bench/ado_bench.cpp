// Reads 1,000,000 rows of (integer, double, ~20-character text, date) to the
// end through the ADO layer over the SQLite provider, and the same file with a
// raw sqlite3_step loop in the same run; prints each time and its ratio to the
// raw loop. Usage: bench_ado [rows]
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

_ConnectionPtr Connect(const std::string& file)
{
    _ConnectionPtr c;
    if (FAILED(c.CreateInstance(u"ADODB.Connection"))) {
        std::fprintf(stderr, "ADODB.Connection is not registered\n");
        std::exit(1);
    }
    std::u16string cs = u"Provider=SQLite;Data Source=" + TamLib500::FromUtf8(file);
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
    try {
        _ConnectionPtr c = Connect(file);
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
    } catch (const _com_error& e) {
        std::fprintf(stderr, "ADO failure 0x%08x\n", static_cast<unsigned>(e.Error()));
        std::filesystem::remove_all(dir);
        return 1;
    }
    std::filesystem::remove_all(dir);
    return g_sink == 42 ? 2 : 0;
}
