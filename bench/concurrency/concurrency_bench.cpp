// How the road scales: 1, 2, 4, 8 and 16 threads at once, each with its own
// logon, each reading the whole table through the exports; next to the raw
// library's own loop on as many threads (sqlite3 on the same file; a bound
// SQLFetch loop over psqlODBC when VXDB_PG_PORT names a server, both by the
// default read and by declare/fetch as the road reads). Prints each
// speed-up over one thread and the road's speed-up as a share of the raw one.
//   bench_concurrency [benchmark flags]   VXDB_BENCH_ROWS sets the row count (default 200,000)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "benchdata.h"
#include "benchroad.h"

namespace {

constexpr int THREAD_COUNTS[] = {1, 2, 4, 8, 16};
constexpr int PASSES = 2;

// Per benchmark and thread count: each pass's slowest thread, in seconds.
std::mutex g_lock;
std::map<std::string, std::map<int, std::vector<double>>> g_passes;

// Runs `pass` on every thread of the benchmark; `open` makes the thread's own
// connection before the timed passes.
template <class Open, class Pass>
void Measure(benchmark::State& state, const std::string& name, Open&& open, Pass&& pass)
{
    auto connection = open();
    int index = 0;
    int64_t rows = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        rows += pass(*connection);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::lock_guard guard(g_lock);
        auto& passes = g_passes[name][state.threads()];
        if (passes.size() <= static_cast<size_t>(index)) passes.resize(index + 1, 0);
        passes[index] = std::max(passes[index], seconds);
        ++index;
    }
    state.SetItemsProcessed(rows);
}

// Rows per second of the best pass at a thread count.
double Throughput(const std::string& name, int threads)
{
    const auto& passes = g_passes[name][threads];
    if (passes.empty()) return 0;
    return threads * static_cast<double>(vxbench::Rows()) / *std::min_element(passes.begin(), passes.end());
}

void Report(const char* what, const std::string& road, const std::string& raw)
{
    if (!g_passes.count(road) || !g_passes.count(raw)) return;
    std::printf("\n%s\n%8s %14s %14s %10s %10s %8s\n", what, "threads", "road rows/s", "raw rows/s", "road x1",
                "raw x1", "share");
    for (int n : THREAD_COUNTS) {
        const double a = Throughput(road, n), b = Throughput(raw, n);
        const double sa = a / Throughput(road, 1), sb = b / Throughput(raw, 1);
        std::printf("%8d %14.0f %14.0f %10.2f %10.2f %7.0f%%\n", n, a, b, sa, sb, 100.0 * sa / sb);
    }
}

template <class Open, class Pass>
void Register(const std::string& name, Open open, Pass pass)
{
    for (int n : THREAD_COUNTS)
        benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& s) { Measure(s, name, open, pass); })
            ->Threads(n)
            ->Iterations(PASSES)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv)
{
    if (!getenv("VXDB_BENCH_ROWS")) setenv("VXDB_BENCH_ROWS", "200000", 1);
    return vxbench::RunProgram("bench_concurrency", argc, argv, [&] {
        vxbench::SqliteData sqlite;
        const std::u16string file = TamLib500::FromUtf8(sqlite.path);
        Register(
            "sqlite/raw_sqlite3_step", [] { return std::make_unique<int>(0); },
            [&](int&) { return vxbench::SqliteStep(sqlite.path); });
        Register(
            "sqlite/road",
            [&] {
                return std::make_unique<vxbench::RoadLogon>(
                    std::initializer_list<std::pair<const char16_t*, const char16_t*>>{
                        {u"Provider", u"SQLite"}, {u"Data Source", file.c_str()}});
            },
            [](vxbench::RoadLogon& road) { return vxbench::ReadThroughTheRoad(road); });
        std::unique_ptr<vxbench::PgData> pg;
        std::u16string pgText;
        if (!vxbench::Env("VXDB_PG_PORT").empty()) {
            pg = std::make_unique<vxbench::PgData>();
            pgText = TamLib500::FromUtf8(vxbench::PgConnect(pg->database));
            // The road reads with declare/fetch: the raw loop does both, the
            // default read (the whole result buffered) and declare/fetch.
            for (const auto& [name, options] :
                 {std::pair<std::string, std::string>{"psqlodbc/raw_sqlfetch_bound", ""},
                  {"psqlodbc/raw_sqlfetch_bound_declare_fetch", "UseDeclareFetch=1;Fetch=2000;"}})
                Register(
                    name,
                    [&, options = options] {
                        return std::make_unique<vxbench::OdbcConnection>(vxbench::PgConnect(pg->database) + options);
                    },
                    [](vxbench::OdbcConnection& c) {
                        int64_t sum = 0;
                        const int64_t rows = vxbench::RawFetchPass(c, true, sum);
                        benchmark::DoNotOptimize(sum);
                        return rows;
                    });
            Register(
                "psqlodbc/road",
                [&] {
                    return std::make_unique<vxbench::RoadLogon>(
                        std::initializer_list<std::pair<const char16_t*, const char16_t*>>{
                            {u"Provider", u"MSDASQL"}, {u"Extended Properties", pgText.c_str()}});
                },
                [](vxbench::RoadLogon& road) { return vxbench::ReadThroughTheRoad(road); });
        }
        benchmark::RunSpecifiedBenchmarks();
        std::printf("\nspeed-up over one thread, best of %d passes (rows per thread: %ld)\n", PASSES,
                    vxbench::Rows());
        Report("SQLite provider vs sqlite3_step", "sqlite/road", "sqlite/raw_sqlite3_step");
        Report("MSDASQL over psqlODBC vs bound SQLFetch, default read", "psqlodbc/road",
               "psqlodbc/raw_sqlfetch_bound");
        Report("MSDASQL over psqlODBC vs bound SQLFetch, declare/fetch as the road reads", "psqlodbc/road",
               "psqlodbc/raw_sqlfetch_bound_declare_fetch");
    });
}
