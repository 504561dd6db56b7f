// What the benchmarks of the driver's exports share: the best pass and peak
// memory of each benchmark, and one logon through DbLogonServer kept for a
// whole run.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <stdexcept>
#include <string>

#include "benchdata.h"
#include "logon/hostlogon.h"
#include "vxdb_shared/dbapi.h"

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

}  // namespace vxbench
