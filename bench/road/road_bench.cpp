// The whole road of a report's records against the raw library on the same
// data, in one run: logon through DbLogonServer, then per pass the command
// text executed by DbExecuteQuery (forward-only), its four fields bound with
// DbBindToField and every record read with DbReadRecord and
// DbReadVariantColumnValue; against a sqlite3_step loop (the SQLite provider)
// and a bound SQLFetch loop (MSDASQL over the SQLite3 ODBC driver, and over
// psqlODBC when VXDB_PG_PORT names a server). Three passes each; prints each
// road's best pass over the raw loop's and the peak memory of each.
//   bench_road [benchmark flags]     VXDB_BENCH_ROWS sets the row count
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>

#include "benchroad.h"
#include "vxdb_shared/dbapi.h"
#include "vxdb_shared/dbrowset.h"

namespace {

using vxbench::QUERY;

using vxbench::Result;
using vxbench::RoadLogon;
std::map<std::string, Result> g_results;

template <class Pass>
void Measure(benchmark::State& state, const std::string& name, Pass&& pass)
{
    vxbench::Measure(state, g_results, name, pass);
}

int64_t SqliteStep(const std::string& path)
{
    sqlite3* db = nullptr;
    vxbench::Check(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db);
    sqlite3_stmt* st = nullptr;
    vxbench::Check(sqlite3_prepare_v2(db, QUERY, -1, &st, nullptr), db);
    int64_t rows = 0, sum = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        sum += sqlite3_column_int64(st, 0);
        sum += static_cast<int64_t>(sqlite3_column_double(st, 1));
        sum += sqlite3_column_bytes(st, 2) + (sqlite3_column_text(st, 2) ? 1 : 0);
        sum += sqlite3_column_bytes(st, 3) + (sqlite3_column_text(st, 3) ? 1 : 0);
        ++rows;
    }
    benchmark::DoNotOptimize(sum);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

int64_t Raw(vxbench::OdbcConnection& connection, bool wide)
{
    int64_t sum = 0;
    const int64_t rows = vxbench::RawFetchPass(connection, wide, sum);
    benchmark::DoNotOptimize(sum);
    return rows;
}

// The host's side of one report: open, bind the four fields, read every
// record's four values.
int64_t ReadThroughTheRoad(RoadLogon& road)
{
    DbRowsetHandle* rowset = nullptr;
    DbErrorInfo* errors = nullptr;
    const std::u16string text = TamLib500::FromUtf8(QUERY);
    if (DbExecuteQuery(road.logon.handle, DbQueryKind_CommandText, nullptr, nullptr, text.c_str(), nullptr, &rowset,
                       nullptr, &errors) != 0)
        throw std::runtime_error("DbExecuteQuery");
    DbFieldBinding* bindings[4] = {};
    for (int32_t i = 0; i < 4; ++i) {
        DbFieldBindingInfo info;
        info.kind = DbFieldBindingKind_ByOrdinal;
        info.fieldOrdinal = i + 1;
        if (DbBindToField(rowset, &info, &bindings[i], &errors) != 0) throw std::runtime_error("DbBindToField");
    }
    DbReadRecordState state;
    int64_t rows = 0, sum = 0;
    uint32_t status = DbReadRecord(rowset, DbReadMode_First, nullptr, &state, &errors);
    for (; status == 0; status = DbReadRecord(rowset, DbReadMode_Next, nullptr, &state, &errors)) {
        for (DbFieldBinding* binding : bindings) {
            VARIANT value;
            VariantInit(&value);
            if (DbReadVariantColumnValue(rowset, binding, 0, 0, &value, &errors) != 0)
                throw std::runtime_error("DbReadVariantColumnValue");
            sum += value.vt;
            VariantClear(&value);
        }
        ++rows;
    }
    if (status != 500) throw std::runtime_error("DbReadRecord: " + std::to_string(status));
    benchmark::DoNotOptimize(sum);
    for (DbFieldBinding* binding : bindings) DbFreeFieldBinding(binding);
    DbCloseRowset(rowset, nullptr);
    DbFreeErrorInfo(errors);
    return rows;
}

void Ratio(const char* what, const std::string& road, const std::string& raw, double goal)
{
    if (!g_results.count(road) || !g_results.count(raw)) return;
    const Result& a = g_results[road];
    const Result& b = g_results[raw];
    std::printf("%-34s %7.3f s / %7.3f s = %5.2f (goal %.1f)   peak %6.1f MB / %6.1f MB\n", what, a.seconds,
                b.seconds, a.seconds / b.seconds, goal, a.peakMb, b.peakMb);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (DbInitialize(nullptr, nullptr, nullptr) != 0) return 1;
    int code = 0;
    try {
        vxbench::SqliteData sqlite;
        const std::u16string file = TamLib500::FromUtf8(sqlite.path);
        const std::u16string odbc = TamLib500::FromUtf8(vxbench::SqliteConnect(sqlite));
        RoadLogon native({{u"Provider", u"SQLite"}, {u"Data Source", file.c_str()}});
        RoadLogon viaOdbc({{u"Provider", u"MSDASQL"}, {u"Extended Properties", odbc.c_str()}});
        vxbench::OdbcConnection rawOdbc(vxbench::SqliteConnect(sqlite));
        benchmark::RegisterBenchmark("sqlite/raw_sqlite3_step", [&](benchmark::State& s) {
            Measure(s, "sqlite/raw", [&] { return SqliteStep(sqlite.path); });
        })->Unit(benchmark::kMillisecond)->Iterations(3);
        benchmark::RegisterBenchmark("sqlite/road", [&](benchmark::State& s) {
            Measure(s, "sqlite/road", [&] { return ReadThroughTheRoad(native); });
        })->Unit(benchmark::kMillisecond)->Iterations(3);
        benchmark::RegisterBenchmark("sqliteodbc/raw_sqlfetch_bound", [&](benchmark::State& s) {
            Measure(s, "sqliteodbc/raw", [&] { return Raw(rawOdbc, false); });
        })->Unit(benchmark::kMillisecond)->Iterations(3);
        benchmark::RegisterBenchmark("sqliteodbc/road", [&](benchmark::State& s) {
            Measure(s, "sqliteodbc/road", [&] { return ReadThroughTheRoad(viaOdbc); });
        })->Unit(benchmark::kMillisecond)->Iterations(3);
        std::unique_ptr<vxbench::PgData> pg;
        std::unique_ptr<RoadLogon> pgRoad;
        std::unique_ptr<vxbench::OdbcConnection> pgRaw;
        if (!vxbench::Env("VXDB_PG_PORT").empty()) {
            pg = std::make_unique<vxbench::PgData>();
            const std::u16string pgText = TamLib500::FromUtf8(vxbench::PgConnect(pg->database));
            pgRoad = std::make_unique<RoadLogon>(
                std::initializer_list<std::pair<const char16_t*, const char16_t*>>{
                    {u"Provider", u"MSDASQL"}, {u"Extended Properties", pgText.c_str()}});
            pgRaw = std::make_unique<vxbench::OdbcConnection>(vxbench::PgConnect(pg->database));
            benchmark::RegisterBenchmark("psqlodbc/raw_sqlfetch_bound", [&](benchmark::State& s) {
                Measure(s, "psqlodbc/raw", [&] { return Raw(*pgRaw, true); });
            })->Unit(benchmark::kMillisecond)->Iterations(3);
            benchmark::RegisterBenchmark("psqlodbc/road", [&](benchmark::State& s) {
                Measure(s, "psqlodbc/road", [&] { return ReadThroughTheRoad(*pgRoad); });
            })->Unit(benchmark::kMillisecond)->Iterations(3);
        }
        benchmark::RunSpecifiedBenchmarks();
        std::printf("\nroad / raw, best pass of each (rows: %ld)\n", vxbench::Rows());
        Ratio("SQLite provider / sqlite3_step", "sqlite/road", "sqlite/raw", 2.0);
        Ratio("MSDASQL / SQLFetch (SQLite3 ODBC)", "sqliteodbc/road", "sqliteodbc/raw", 1.3);
        Ratio("MSDASQL / SQLFetch (psqlODBC)", "psqlodbc/road", "psqlodbc/raw", 1.3);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_road: %s\n", e.what());
        code = 1;
    } catch (const _com_error& e) {
        std::fprintf(stderr, "bench_road: ADO failure 0x%08x\n", static_cast<unsigned>(e.Error()));
        code = 1;
    }
    benchmark::Shutdown();
    DbTerminate();
    return code;
}
