// Peak memory of a forward-only read of the whole table through MSDASQL, next
// to the raw driver's default read of the same rows: over psqlODBC (when
// VXDB_PG_PORT names a server) and over the SQLite3 ODBC driver. Each read runs
// in a child process of its own, so that its peak is its own; its time
// includes its connection.
//   bench_stream [benchmark flags]   VXDB_BENCH_ROWS sets the row count
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

#include "benchdata.h"
#include "benchroad.h"

namespace {

std::map<std::string, vxbench::ChildResult> g_results;

template <class Read>
void Register(const std::string& name, Read read)
{
    benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& s) {
        for (auto _ : s) {
            const vxbench::ChildResult r = vxbench::InChild([&](auto) {
                read();
                return uint64_t{0};
            });
            s.SetIterationTime(r.seconds);
            g_results[name] = r;
            s.counters["peak_MB"] = r.peakMb;
        }
    })->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

int64_t RawDefaultRead(const std::string& connect, bool wide)
{
    vxbench::OdbcConnection connection(connect);
    int64_t sum = 0;
    return vxbench::RawFetchPass(connection, wide, sum);
}

int64_t RoadRead(const std::u16string& odbc)
{
    vxbench::RoadLogon road({{u"Provider", u"MSDASQL"}, {u"Extended Properties", odbc.c_str()}});
    return vxbench::ReadThroughTheRoad(road);
}

void Line(const char* what, const std::string& name)
{
    if (!g_results.count(name)) return;
    std::printf("%-44s %8.2f s %9.1f MB\n", what, g_results[name].seconds, g_results[name].peakMb);
}

}  // namespace

int main(int argc, char** argv)
{
    return vxbench::RunProgram("bench_stream", argc, argv, [&] {
        vxbench::SqliteData sqlite;
        const std::string sqliteConnect = vxbench::SqliteConnect(sqlite);
        const std::u16string sqliteText = TamLib500::FromUtf8(sqliteConnect);
        Register("sqliteodbc/raw_default_read", [=] { RawDefaultRead(sqliteConnect, false); });
        Register("sqliteodbc/road_forward_only", [=] { RoadRead(sqliteText); });
        std::unique_ptr<vxbench::PgData> pg;
        if (!vxbench::Env("VXDB_PG_PORT").empty()) {
            pg = std::make_unique<vxbench::PgData>();
            const std::string pgConnect = vxbench::PgConnect(pg->database);
            const std::u16string pgText = TamLib500::FromUtf8(pgConnect);
            Register("psqlodbc/raw_default_read", [=] { RawDefaultRead(pgConnect, true); });
            Register("psqlodbc/raw_declare_fetch",
                     [=] { RawDefaultRead(pgConnect + "UseDeclareFetch=1;Fetch=2000;", true); });
            Register("psqlodbc/road_forward_only", [=] { RoadRead(pgText); });
        }
        benchmark::RunSpecifiedBenchmarks();
        std::printf("\nforward-only read of %ld rows, each in a process of its own: time, peak memory\n",
                    vxbench::Rows());
        Line("SQLite3 ODBC driver, raw default read", "sqliteodbc/raw_default_read");
        Line("SQLite3 ODBC driver, through the exports", "sqliteodbc/road_forward_only");
        Line("psqlODBC, raw default read", "psqlodbc/raw_default_read");
        Line("psqlODBC, raw declare/fetch", "psqlodbc/raw_declare_fetch");
        Line("psqlODBC, through the exports", "psqlodbc/road_forward_only");
    });
}
