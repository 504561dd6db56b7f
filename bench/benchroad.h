// What the benchmarks of the driver's exports share: the best pass and peak
// memory of each benchmark, one logon through DbLogonServer kept for a whole
// run, and one report's records read both ways: through the exports as a host
// reads them (DbExecuteQuery, DbBindToField, DbReadRecord,
// DbReadVariantColumnValue), and with the raw sqlite3 loop.
#pragma once

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>

#include "benchdata.h"
#include "benchfloor.h"
#include "logon/hostlogon.h"
#include "vxdb_shared/dbapi.h"
#include "vxdb_shared/dbrowset.h"

// Under callgrind a child's profile holds its timed part alone.
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define VXBENCH_CALLGRIND_ZERO() CALLGRIND_ZERO_STATS
#define VXBENCH_CALLGRIND_DUMP() CALLGRIND_DUMP_STATS_AT("timed")
#else
#define VXBENCH_CALLGRIND_ZERO()
#define VXBENCH_CALLGRIND_DUMP()
#endif

namespace vxbench {

// Best seconds per pass and peak memory of each benchmark, for the summary.
struct Result {
    double seconds = 1e30;
    double peakMb = 0;
};

// Runs the benchmark's passes into `results[name]`; `pass` answers the rows it read.
template <class Pass>
void Measure(benchmark::State& state, std::map<std::string, Result>& results, const std::string& name, Pass&& pass)
{
    ResetPeakMemory();
    int64_t rows = 0;
    Result& result = results[name];
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        rows += pass();
        result.seconds =
            std::min(result.seconds, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    result.peakMb = std::max(result.peakMb, PeakMemoryMb());
    state.SetItemsProcessed(rows);
    state.counters["peak_MB"] = result.peakMb;
}

// One logon through the export, kept for the whole run.
struct RoadLogon {
    vxtest::HostLogon logon;
    DbLogonInfo* info = nullptr;
    explicit RoadLogon(std::initializer_list<std::pair<const char16_t*, const char16_t*>> properties)
    {
        info = vxtest::NewLogon(properties);
        vxtest::LogOn(logon, info, false, u"/", u"en-US");
        if (logon.status != 0 || !logon.handle)
            throw std::runtime_error("DbLogonServer failed: " + std::to_string(logon.status));
    }
    ~RoadLogon() { DbFreeLogonInfo(info); }
    RoadLogon(const RoadLogon&) = delete;
    RoadLogon& operator=(const RoadLogon&) = delete;
};

// The host's side of one report: open, bind every field, read every record's
// values, each handed to `visit` before it is cleared. Returns the record count.
template <class Visit>
int64_t ReadThroughTheRoad(RoadLogon& road, Visit& visit, const char* query = QUERY)
{
    DbRowsetHandle* rowset = nullptr;
    DbErrorInfo* errors = nullptr;
    const std::u16string text = TamLib500::FromUtf8(query);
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
    int64_t rows = 0;
    uint32_t status = DbReadRecord(rowset, DbReadMode_First, nullptr, &state, &errors);
    for (; status == 0; status = DbReadRecord(rowset, DbReadMode_Next, nullptr, &state, &errors)) {
        for (DbFieldBinding* binding : bindings) {
            VARIANT value;
            VariantInit(&value);
            if (DbReadVariantColumnValue(rowset, binding, 0, 0, &value, &errors) != 0)
                throw std::runtime_error("DbReadVariantColumnValue");
            visit(value);
            VariantClear(&value);
        }
        ++rows;
    }
    if (status != 500) throw std::runtime_error("DbReadRecord: " + std::to_string(status));
    for (DbFieldBinding* binding : bindings) DbFreeFieldBinding(binding);
    DbCloseRowset(rowset, nullptr);
    DbFreeErrorInfo(errors);
    return rows;
}

// The road with a visit that only sums the value types.
inline int64_t ReadThroughTheRoad(RoadLogon& road, const char* query = QUERY)
{
    SumTypes visit;
    const int64_t rows = ReadThroughTheRoad(road, visit, query);
    benchmark::DoNotOptimize(visit.sum);
    return rows;
}

// The raw loop on the SQLite file: every value of every row, as sqlite3 gives it.
inline int64_t SqliteStep(const std::string& path, const char* query = QUERY)
{
    sqlite3* db = nullptr;
    Check(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db);
    sqlite3_stmt* st = nullptr;
    Check(sqlite3_prepare_v2(db, query, -1, &st, nullptr), db);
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

// What one read in a process of its own measured.
struct ChildResult {
    double seconds = 0;
    double peakMb = 0;
    uint64_t value = 0;  // what the read answered (a row count or a hash)
};

// Runs `read` in a child process, so that its peak memory is its own, and
// hands back its time, peak and answer. `read(timer)` calls `timer()` when
// its setup (a logon, a connection) is done and the timed part begins.
template <class Read>
ChildResult InChild(Read&& read)
{
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        close(fds[0]);
        ChildResult r;
        try {
            auto start = std::chrono::steady_clock::now();
            r.value = read([&start] {
                start = std::chrono::steady_clock::now();
                VXBENCH_CALLGRIND_ZERO();
            });
            r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            VXBENCH_CALLGRIND_DUMP();
            r.peakMb = PeakMemoryMb();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "child: %s\n", e.what());
            r.seconds = -1;
        } catch (...) {
            r.seconds = -1;
        }
        if (write(fds[1], &r, sizeof r) != sizeof r) _exit(1);
        _exit(0);
    }
    close(fds[1]);
    ChildResult r;
    const bool got = ::read(fds[0], &r, sizeof r) == sizeof r;
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    if (!got || r.seconds < 0) throw std::runtime_error("the read in the child process failed");
    return r;
}

// A benchmark program's frame: Google Benchmark set up from the command line,
// the driver initialised around `body`, and any failure printed under the
// program's name as exit code 1.
template <class Body>
int RunProgram(const char* name, int& argc, char** argv, Body&& body)
{
    benchmark::Initialize(&argc, argv);
    if (DbInitialize(nullptr, nullptr, nullptr) != 0) return 1;
    int code = 0;
    try {
        body();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", name, e.what());
        code = 1;
    } catch (const _com_error& e) {
        std::fprintf(stderr, "%s: ADO failure 0x%08x\n", name, static_cast<unsigned>(e.Error()));
        code = 1;
    }
    benchmark::Shutdown();
    DbTerminate();
    return code;
}

}  // namespace vxbench
