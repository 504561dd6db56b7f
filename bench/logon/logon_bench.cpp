// One logon and logoff through DbLogonServer and DbLogoffServer against the
// raw library's own open and close on the same data source: sqlite3_open_v2 +
// sqlite3_close on a SQLite file, and SQLDriverConnect + SQLDisconnect over
// psqlODBC when VXDB_PG_PORT names a server. Prints the ratios.
//   bench_logon [benchmark flags]
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <map>

#include "benchdata.h"
#include "benchroad.h"

namespace {

// Keyed by the name given to Measure; a name is absent until its benchmark has run.
std::map<std::string, double> g_seconds;  // mean seconds per logon

// Times the whole loop with its own clock and divides by the iteration count, so 0.2 s over 100
// passes is stored as 0.002. The library may call a benchmark several times while it settles the
// iteration count; each call overwrites the entry, so the last one stands.
template <class Once>
void Measure(benchmark::State& state, const std::string& name, Once&& once)
{
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) once();
    g_seconds[name] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                      static_cast<double>(state.iterations());
}

void LogonThroughTheExports(DbLogonInfo* info)
{
    vxtest::HostLogon logon;
    vxtest::LogOn(logon, info, false, u"/", u"en-US");
    if (logon.status != 0) throw std::runtime_error("DbLogonServer failed: " + std::to_string(logon.status));
}

void Ratio(const char* what, const std::string& road, const std::string& raw, double goal)
{
    // A benchmark left out by a filter or for want of a server has no entry. Testing with count
    // first matters, because operator[] would insert a zero and the division would use it.
    if (!g_seconds.count(road) || !g_seconds.count(raw)) return;
    // Seconds become microseconds: 0.0003 against 0.0001 prints 300.0 us / 100.0 us = 3.00.
    std::printf("%-36s %9.1f us / %9.1f us = %5.2f (goal %.1f)\n", what, g_seconds[road] * 1e6, g_seconds[raw] * 1e6,
                g_seconds[road] / g_seconds[raw], goal);
}

}  // namespace

int main(int argc, char** argv)
{
    // A row count set by the user wins. The default can be small because the timed passes run no
    // query of their own.
    if (!getenv("VXDB_BENCH_ROWS")) setenv("VXDB_BENCH_ROWS", "1000", 1);
    return vxbench::RunProgram("bench_logon", argc, argv, [&] {
        vxbench::SqliteData sqlite;
        const std::u16string file = TamLib500::FromUtf8(sqlite.path);
        DbLogonInfo* sqliteInfo = vxtest::NewLogon({{u"Provider", u"SQLite"}, {u"Data Source", file.c_str()}});
        benchmark::RegisterBenchmark("sqlite/raw_open_close", [&](benchmark::State& s) {
            Measure(s, "sqlite/raw", [&] {
                sqlite3* db = nullptr;
                vxbench::Check(sqlite3_open_v2(sqlite.path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db);
                sqlite3_close(db);
            });
        });
        benchmark::RegisterBenchmark("sqlite/logon_logoff", [&](benchmark::State& s) {
            Measure(s, "sqlite/road", [&] { LogonThroughTheExports(sqliteInfo); });
        });
        // Declared outside the if because the lambdas capture them by reference and run only in
        // RunSpecifiedBenchmarks, after that block has ended.
        std::unique_ptr<vxbench::PgData> pg;
        DbLogonInfo* pgInfo = nullptr;
        std::u16string pgText;
        if (!vxbench::Env("VXDB_PG_PORT").empty()) {
            pg = std::make_unique<vxbench::PgData>();
            pgText = TamLib500::FromUtf8(vxbench::PgConnect(pg->database));
            pgInfo = vxtest::NewLogon({{u"Provider", u"MSDASQL"}, {u"Extended Properties", pgText.c_str()}});
            benchmark::RegisterBenchmark("psqlodbc/raw_connect_disconnect", [&](benchmark::State& s) {
                // The connection lives for one pass, and building its connection string is timed
                // with it.
                Measure(s, "psqlodbc/raw", [&] { vxbench::OdbcConnection connection(vxbench::PgConnect(pg->database)); });
            });
            benchmark::RegisterBenchmark("psqlodbc/logon_logoff", [&](benchmark::State& s) {
                Measure(s, "psqlodbc/road", [&] { LogonThroughTheExports(pgInfo); });
            });
        }
        benchmark::RunSpecifiedBenchmarks();
        std::printf("\nlogon + logoff through the exports / the raw library's open + close\n");
        Ratio("SQLite provider / sqlite3_open_v2", "sqlite/road", "sqlite/raw", 3.0);
        Ratio("MSDASQL / SQLDriverConnect (psqlODBC)", "psqlodbc/road", "psqlodbc/raw", 1.2);
        // Freed only after the run, since every pass logs on with the same info.
        DbFreeLogonInfo(sqliteInfo);
        DbFreeLogonInfo(pgInfo);
    });
}
