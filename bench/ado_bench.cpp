// Reads the shared bench rows of (integer, double, ~20-character text, date) to
// the end through the ADO layer over the SQLite provider, and the same file with
// a raw sqlite3_step loop in the same run; then through MSDASQL over the SQLite3
// ODBC driver against a raw SQLFetch loop with bound columns. Prints each time
// and its ratio to the raw loop. VXDB_BENCH_ROWS sets the row count (default
// 1,000,000).
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "adodb/ado.h"
#include "benchdata.h"
#include "tamlib/strconv.h"

namespace {

// Runs f several times and returns the fastest run in seconds, so a slow first pass over cold
// caches does not enter the ratios.
double Seconds(const std::function<void()>& f, int runs = 3)
{
    // Larger than a real run can take, so the first run replaces it; with runs at 0 this value
    // itself would come back.
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

// Finds the VmRSS line, which the kernel gives in kB; strtol skips the blanks after the
// six-character prefix and stops at the unit. Gives 0 if the file or the line is absent.
long ResidentKb()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

// The values read are added here and main's exit code depends on the sum, so the compiler cannot
// drop the reads as unused.
size_t g_sink = 0;

void RawLoop(const std::string& file, const char* query = vxbench::QUERY)
{
    sqlite3* db = nullptr;
    vxbench::Check(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db);
    sqlite3_stmt* st = nullptr;
    vxbench::Check(sqlite3_prepare_v2(db, query, -1, &st, nullptr), db);
    while (sqlite3_step(st) == SQLITE_ROW) {
        g_sink += static_cast<size_t>(sqlite3_column_int64(st, 0));
        g_sink += static_cast<size_t>(sqlite3_column_double(st, 1));
        g_sink += static_cast<size_t>(sqlite3_column_bytes(st, 2)) + (sqlite3_column_text(st, 2) ? 1 : 0);
        g_sink += static_cast<size_t>(sqlite3_column_bytes(st, 3)) + (sqlite3_column_text(st, 3) ? 1 : 0);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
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

// The connection travels as an IDispatch pointer in a variant, so the recordset works on the
// connection already open instead of making one from a string.
_RecordsetPtr Open(const _ConnectionPtr& c, CursorTypeEnum type)
{
    _RecordsetPtr rs;
    rs.CreateInstance(u"ADODB.Recordset");
    rs->Open(_variant_t(TamLib500::FromUtf8(vxbench::QUERY).c_str()), _variant_t(static_cast<IDispatch*>(c.GetInterfacePtr())),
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
    // The end is tested before the first read, so an empty result reads nothing. The held Field
    // objects give the values of whichever record is current.
    for (; !rs->GetEOF(); rs->MoveNext()) {
        for (auto& field : f) {
            _variant_t v = field->GetValue();
            g_sink += v.vt;
        }
    }
}

}  // namespace

int main()
{
    try {
        const vxbench::SqliteData data;
        const long rows = vxbench::Rows();
        _ConnectionPtr c = Connect(u"Provider=SQLite;Data Source=" + TamLib500::FromUtf8(data.path));
        double raw = Seconds([&] { RawLoop(data.path); });
        // The engine's own sort, under the same rule as Sort (texts ignoring case).
        const std::string ordered = std::string(vxbench::QUERY) + " ORDER BY label COLLATE NOCASE";
        double orderBy = Seconds([&] { RawLoop(data.path, ordered.c_str()); });
        double fwd = Seconds([&] { ReadAll(Open(c, adOpenForwardOnly)); });
        double stat = Seconds([&] { ReadAll(Open(c, adOpenStatic)); });
        long before = ResidentKb();
        _RecordsetPtr kept = Open(c, adOpenStatic);
        long kept_kb = ResidentKb() - before;
        double sort = Seconds([&] { kept->PutSort(_bstr_t(u"label")); });
        double filter = Seconds([&] { kept->PutFilter(_variant_t(u"label LIKE 'customer name 0*'")); });
        long count = static_cast<long>(kept->GetRecordCount());
        // The data itself: 8 + 8 bytes of numbers, the text and the date text per row.
        double dataMb = rows * (8.0 + 8.0 + 20.0 + 10.0) / 1e6;
        std::printf("rows                      %ld\n", rows);
        std::printf("raw sqlite3_step loop     %.3f s\n", raw);
        std::printf("forward-only Field.Value  %.3f s  ratio %.2f\n", fwd, fwd / raw);
        std::printf("static Field.Value        %.3f s  ratio %.2f\n", stat, stat / raw);
        std::printf("static rows kept          %.1f MB for %.1f MB of data  ratio %.2f\n", kept_kb / 1024.0, dataMb,
                    kept_kb / 1024.0 / dataMb);
        std::printf("Sort by text              %.3f s  ratio %.2f to ORDER BY in sqlite3 (%.3f s)\n", sort,
                    sort / orderBy, orderBy);
        std::printf("Filter LIKE on text       %.3f s  ratio %.2f to a full read (%ld rows)\n", filter, filter / fwd,
                    count);
        kept = nullptr;
        const std::string odbcConnect = vxbench::SqliteConnect(data);
        _ConnectionPtr odbc =
            Connect(u"Provider=MSDASQL;Extended Properties=\"" + TamLib500::FromUtf8(odbcConnect) + u"\"");
        vxbench::OdbcConnection rawOdbc(odbcConnect);
        int64_t sum = 0;
        double fetch = Seconds([&] { vxbench::RawFetchPass(rawOdbc, false, sum); });
        g_sink += static_cast<size_t>(sum);
        double viaOdbc = Seconds([&] { ReadAll(Open(odbc, adOpenForwardOnly)); });
        std::printf("raw SQLFetch, bound       %.3f s  (SQLite3 ODBC driver)\n", fetch);
        std::printf("MSDASQL forward-only      %.3f s  ratio %.2f\n", viaOdbc, viaOdbc / fetch);
    } catch (const _com_error& e) {
        std::fprintf(stderr, "ADO failure 0x%08x\n", static_cast<unsigned>(e.Error()));
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return g_sink == 42 ? 2 : 0;
}
