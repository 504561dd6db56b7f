// The whole road of a report's records against the raw library on the same
// data, in one run: logon through DbLogonServer, then per pass the command
// text executed by DbExecuteQuery (forward-only), its four fields bound with
// DbBindToField and every record read with DbReadRecord and
// DbReadVariantColumnValue; against a sqlite3_step loop (the SQLite provider)
// and the faster of two bound SQLFetch loops, row by row and with row arrays
// (MSDASQL over the SQLite3 ODBC driver, and over psqlODBC when VXDB_PG_PORT
// names a server). Three passes each; prints each
// road's best pass over the raw loop's and the peak memory of each.
//   bench_road [benchmark flags]     VXDB_BENCH_ROWS sets the row count
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>

#include "benchroad.h"

namespace {

using vxbench::ReadThroughTheRoad;
using vxbench::RoadLogon;
using vxbench::SqliteStep;

using vxbench::Result;
std::map<std::string, Result> g_results;

template <class Pass>
void Measure(benchmark::State& state, const std::string& name, Pass&& pass)
{
    vxbench::Measure(state, g_results, name, pass);
}

int64_t Raw(vxbench::OdbcConnection& connection, bool wide)
{
    int64_t sum = 0;
    const int64_t rows = vxbench::RawFetchPass(connection, wide, sum);
    benchmark::DoNotOptimize(sum);
    return rows;
}

int64_t RawArrays(vxbench::OdbcConnection& connection, bool wide)
{
    int64_t sum = 0;
    const int64_t rows = vxbench::RawArrayFetchPass(connection, wide, sum);
    benchmark::DoNotOptimize(sum);
    return rows;
}

// The road against the fastest of the raw loops given.
void Ratio(const char* what, const std::string& road, std::initializer_list<std::string> raws, double goal)
{
    if (!g_results.count(road)) return;
    const Result* best = nullptr;
    for (const auto& raw : raws)
        if (g_results.count(raw) && (!best || g_results[raw].seconds < best->seconds)) best = &g_results[raw];
    if (!best) return;
    const Result& a = g_results[road];
    const Result& b = *best;
    std::printf("%-34s %7.3f s / %7.3f s = %5.2f (goal %.1f)   peak %6.1f MB / %6.1f MB\n", what, a.seconds,
                b.seconds, a.seconds / b.seconds, goal, a.peakMb, b.peakMb);
}

}  // namespace

int main(int argc, char** argv)
{
    return vxbench::RunProgram("bench_road", argc, argv, [&] {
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
        benchmark::RegisterBenchmark("sqliteodbc/raw_sqlfetch_row_arrays", [&](benchmark::State& s) {
            Measure(s, "sqliteodbc/raw_arrays", [&] { return RawArrays(rawOdbc, false); });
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
            benchmark::RegisterBenchmark("psqlodbc/raw_sqlfetch_row_arrays", [&](benchmark::State& s) {
                Measure(s, "psqlodbc/raw_arrays", [&] { return RawArrays(*pgRaw, true); });
            })->Unit(benchmark::kMillisecond)->Iterations(3);
            benchmark::RegisterBenchmark("psqlodbc/road", [&](benchmark::State& s) {
                Measure(s, "psqlodbc/road", [&] { return ReadThroughTheRoad(*pgRoad); });
            })->Unit(benchmark::kMillisecond)->Iterations(3);
        }
        benchmark::RunSpecifiedBenchmarks();
        std::printf("\nroad / raw, best pass of each (rows: %ld)\n", vxbench::Rows());
        Ratio("SQLite provider / sqlite3_step", "sqlite/road", {"sqlite/raw"}, 1.5);
        Ratio("MSDASQL / SQLFetch (SQLite3 ODBC)", "sqliteodbc/road", {"sqliteodbc/raw", "sqliteodbc/raw_arrays"}, 1.1);
        Ratio("MSDASQL / SQLFetch (psqlODBC)", "psqlodbc/road", {"psqlodbc/raw", "psqlodbc/raw_arrays"}, 1.1);
    });
}
