// The whole road of a report's records against the floor of the interface and
// the raw library on the same data, in one run. The road: a logon through
// DbLogonServer, the command text executed by DbExecuteQuery (forward-only),
// its four fields bound with DbBindToField and every record read with
// DbReadRecord and DbReadVariantColumnValue. The floor (benchfloor.h): the
// same library read once per cell into the VARIANTs the driver hands out. The
// raw loops: sqlite3_step, and bound SQLFetch row by row and with row arrays.
// Paths: the SQLite provider, MSDASQL over the SQLite3 ODBC driver, and MSDASQL
// over psqlODBC when VXDB_PG_PORT names a server, where the raw loops and the
// floor read with declare/fetch as the road does (the raw default read, which
// buffers the whole result, is shown beside them), and there too texts of
// 100 KB (VXDB_BENCH_LONG_ROWS rows, 2,000), road against floor in time and peak.
//
// Every read runs in a process of its own, so that its peak memory is its own
// and its time leaves out its logon or connection; the reads of one path take
// turns, round after round, so that each round's ratios are measured side by
// side. Prints per read the median time and the peak, and per path road/floor
// and road/raw (the fastest raw loop of the round) as min/median/max over the
// rounds, after checking that the floor's VARIANTs equal the road's (a hash).
//   bench_road      VXDB_BENCH_ROWS sets the row count, VXDB_BENCH_ROUNDS the rounds (3)
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "benchroad.h"

namespace {

using vxbench::ChildResult;

// The long values' table and the length of its texts.
constexpr const char* LONG_QUERY = "SELECT id, amount, label, day FROM bench_long";
constexpr long LONG_TEXT = 100 * 1024;
using Timer = std::function<void()>;
using Read = std::function<uint64_t(const Timer&)>;

struct Reader {
    std::string name;
    Read read;
    std::vector<ChildResult> runs;
};

struct Path {
    std::string title;
    double floorGoal = 0;
    bool memoryAgainstFloor = false;  // the goal is within 10% of the floor's peak
    std::vector<Reader> raws;  // compared with the road, fastest of each round
    std::vector<Reader> shown;  // printed beside them only
    Reader floor, road;
    Read floorHash, roadHash;
};

using Properties = std::initializer_list<std::pair<const char16_t*, const char16_t*>>;

Read RoadRead(std::u16string provider, std::u16string key, std::u16string value, const char* query = vxbench::QUERY)
{
    return [=](const Timer& timer) -> uint64_t {
        vxbench::RoadLogon road(Properties{{u"Provider", provider.c_str()}, {key.c_str(), value.c_str()}});
        timer();
        return static_cast<uint64_t>(vxbench::ReadThroughTheRoad(road, query));
    };
}

Read RoadHash(std::u16string provider, std::u16string key, std::u16string value, const char* query = vxbench::QUERY)
{
    return [=](const Timer&) -> uint64_t {
        vxbench::RoadLogon road(Properties{{u"Provider", provider.c_str()}, {key.c_str(), value.c_str()}});
        vxbench::HashValues visit;
        vxbench::ReadThroughTheRoad(road, visit, query);
        return visit.hash;
    };
}

Read OdbcRead(std::string connect, bool wide, bool arrays)
{
    return [=](const Timer& timer) -> uint64_t {
        vxbench::OdbcConnection connection(connect);
        timer();
        int64_t sum = 0;
        const int64_t rows = arrays ? vxbench::RawArrayFetchPass(connection, wide, sum)
                                    : vxbench::RawFetchPass(connection, wide, sum);
        benchmark::DoNotOptimize(sum);
        return static_cast<uint64_t>(rows);
    };
}

Read OdbcFloor(std::string connect, bool wide, const char* query = vxbench::QUERY, size_t textChars = 4096)
{
    return [=](const Timer& timer) -> uint64_t {
        vxbench::OdbcConnection connection(connect);
        timer();
        vxbench::SumTypes visit;
        const int64_t rows = vxbench::OdbcFloor(connection, wide, visit, query, textChars);
        benchmark::DoNotOptimize(visit.sum);
        return static_cast<uint64_t>(rows);
    };
}

Read OdbcFloorHash(std::string connect, bool wide, const char* query = vxbench::QUERY, size_t textChars = 4096)
{
    return [=](const Timer&) -> uint64_t {
        vxbench::OdbcConnection connection(connect);
        vxbench::HashValues visit;
        vxbench::OdbcFloor(connection, wide, visit, query, textChars);
        return visit.hash;
    };
}

// Adds the MSDASQL path over an ODBC driver; `raw` is the connection string
// the raw loops and the floor use, `shownRaw` one whose raw read is only shown.
Path OdbcPath(std::string title, double goal, const std::string& connect, const std::string& raw, bool wide,
              const std::string& shownRaw = {})
{
    const std::u16string text = TamLib500::FromUtf8(connect);
    Path p;
    p.title = std::move(title);
    p.floorGoal = goal;
    p.raws.push_back({"raw SQLFetch bound", OdbcRead(raw, wide, false), {}});
    p.raws.push_back({"raw SQLFetch row arrays", OdbcRead(raw, wide, true), {}});
    if (!shownRaw.empty()) p.shown.push_back({"raw SQLFetch bound, default read", OdbcRead(shownRaw, wide, false), {}});
    p.floor = {"floor", OdbcFloor(raw, wide), {}};
    p.road = {"road", RoadRead(u"MSDASQL", u"Extended Properties", text), {}};
    p.floorHash = OdbcFloorHash(raw, wide);
    p.roadHash = RoadHash(u"MSDASQL", u"Extended Properties", text);
    return p;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void PrintReader(const Reader& r)
{
    std::vector<double> t;
    double peak = 0;
    for (const ChildResult& c : r.runs) t.push_back(c.seconds), peak = std::max(peak, c.peakMb);
    std::printf("  %-36s %9.1f ms  (%.1f .. %.1f)  peak %7.1f MB\n", r.name.c_str(), Median(t) * 1e3,
                *std::min_element(t.begin(), t.end()) * 1e3, *std::max_element(t.begin(), t.end()) * 1e3, peak);
}

void PrintRatio(const char* what, const std::vector<double>& ratios, double goal)
{
    std::printf("  %-36s min %.2f  median %.2f  max %.2f", what, *std::min_element(ratios.begin(), ratios.end()),
                Median(ratios), *std::max_element(ratios.begin(), ratios.end()));
    if (goal > 0) std::printf("   (goal <= %.2f)", goal);
    std::printf("\n");
}

double Peak(const Reader& r)
{
    double peak = 0;
    for (const ChildResult& c : r.runs) peak = std::max(peak, c.peakMb);
    return peak;
}

}  // namespace

int main(int argc, char** argv)
{
    return vxbench::RunProgram("bench_road", argc, argv, [&] {
        const int rounds = std::max(1, std::stoi(vxbench::Env("VXDB_BENCH_ROUNDS", "3")));
        vxbench::SqliteData sqlite;
        std::vector<Path> paths;
        {
            Path p;
            p.title = "SQLite provider";
            p.floorGoal = 1.3;
            const std::string file = sqlite.path;
            p.raws.push_back({"raw sqlite3_step", [file](const Timer& timer) -> uint64_t {
                                  timer();
                                  return static_cast<uint64_t>(vxbench::SqliteStep(file));
                              }, {}});
            p.floor = {"floor", [file](const Timer& timer) -> uint64_t {
                           timer();
                           vxbench::SumTypes visit;
                           const int64_t rows = vxbench::SqliteFloor(file, visit);
                           benchmark::DoNotOptimize(visit.sum);
                           return static_cast<uint64_t>(rows);
                       }, {}};
            const std::u16string wideFile = TamLib500::FromUtf8(file);
            p.road = {"road", RoadRead(u"SQLite", u"Data Source", wideFile), {}};
            p.floorHash = [file](const Timer&) -> uint64_t {
                vxbench::HashValues visit;
                vxbench::SqliteFloor(file, visit);
                return visit.hash;
            };
            p.roadHash = RoadHash(u"SQLite", u"Data Source", wideFile);
            paths.push_back(std::move(p));
        }
        const std::string sqliteOdbc = vxbench::SqliteConnect(sqlite);
        paths.push_back(OdbcPath("MSDASQL over the SQLite3 ODBC driver", 1.2, sqliteOdbc, sqliteOdbc, false));
        std::unique_ptr<vxbench::PgData> pg;
        if (!vxbench::Env("VXDB_PG_PORT").empty()) {
            pg = std::make_unique<vxbench::PgData>();
            const std::string connect = vxbench::PgConnect(pg->database);
            // The road asks psqlODBC for declare/fetch with blocks of 2,000 rows.
            const std::string declareFetch = connect + "UseDeclareFetch=1;Fetch=2000;";
            paths.push_back(OdbcPath("MSDASQL over psqlODBC (declare/fetch)", 1.15, connect, declareFetch, true, connect));
            // Long values: texts of 100 KB, no raw loop of their own.
            const long longRows = std::stol(vxbench::Env("VXDB_BENCH_LONG_ROWS", "2000"));
            pg->addLongTexts(longRows, LONG_TEXT);
            Path p;
            p.title = "MSDASQL over psqlODBC, texts of 100 KB (declare/fetch, " + std::to_string(longRows) + " rows)";
            p.floorGoal = 1.3;
            p.memoryAgainstFloor = true;
            const std::u16string text = TamLib500::FromUtf8(connect);
            p.floor = {"floor", OdbcFloor(declareFetch, true, LONG_QUERY, LONG_TEXT + 100), {}};
            p.road = {"road", RoadRead(u"MSDASQL", u"Extended Properties", text, LONG_QUERY), {}};
            p.floorHash = OdbcFloorHash(declareFetch, true, LONG_QUERY, LONG_TEXT + 100);
            p.roadHash = RoadHash(u"MSDASQL", u"Extended Properties", text, LONG_QUERY);
            paths.push_back(std::move(p));
        }
        int code = 0;
        for (Path& p : paths) {
            const uint64_t floorHash = vxbench::InChild(p.floorHash).value;
            const uint64_t roadHash = vxbench::InChild(p.roadHash).value;
            if (floorHash != roadHash) {
                std::fprintf(stderr, "bench_road: %s: the floor's VARIANTs differ from the road's (%016llx, %016llx)\n",
                             p.title.c_str(), static_cast<unsigned long long>(floorHash),
                             static_cast<unsigned long long>(roadHash));
                code = 1;
            }
        }
        for (int round = 0; round < rounds; ++round)
            for (Path& p : paths) {
                for (Reader& r : p.raws) r.runs.push_back(vxbench::InChild(r.read));
                for (Reader& r : p.shown) r.runs.push_back(vxbench::InChild(r.read));
                p.floor.runs.push_back(vxbench::InChild(p.floor.read));
                p.road.runs.push_back(vxbench::InChild(p.road.read));
            }
        std::printf("rows: %ld, rounds: %d; each read in a process of its own\n", vxbench::Rows(), rounds);
        for (const Path& p : paths) {
            std::printf("\n%s\n", p.title.c_str());
            for (const Reader& r : p.raws) PrintReader(r);
            for (const Reader& r : p.shown) PrintReader(r);
            PrintReader(p.floor);
            PrintReader(p.road);
            std::vector<double> overFloor, overRaw;
            for (int i = 0; i < rounds; ++i) {
                double raw = 1e30;
                for (const Reader& r : p.raws) raw = std::min(raw, r.runs[i].seconds);
                overFloor.push_back(p.road.runs[i].seconds / p.floor.runs[i].seconds);
                if (!p.raws.empty()) overRaw.push_back(p.road.runs[i].seconds / raw);
            }
            PrintRatio("road / floor", overFloor, p.floorGoal);
            if (!overRaw.empty()) PrintRatio("road / fastest raw loop", overRaw, 0);
            if (p.memoryAgainstFloor) {
                std::printf("  %-36s %+.1f%% (goal <= +10%%)\n", "road peak over the floor's",
                            100.0 * (Peak(p.road) / Peak(p.floor) - 1));
            } else {
                double rawPeak = 0;
                for (const Reader& r : p.raws) rawPeak = std::max(rawPeak, Peak(r));
                std::printf("  %-36s %+.1f MB (goal <= +10)\n", "road peak - raw loops' peak", Peak(p.road) - rawPeak);
            }
        }
        if (code) throw std::runtime_error("the floor and the road read different values");
    });
}
