// A console report of Google Benchmark that ends with each benchmark's real
// time as a ratio to a raw loop's in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vxbench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Each pair is (benchmark, raw loop); with none, every benchmark is set
    // against `raw`, named in the lines as `rawText`.
    RatioReporter(std::vector<std::pair<std::string, std::string>> pairs, std::string raw = {}, std::string rawText = {})
        : pairs_(std::move(pairs)), raw_(std::move(raw)), rawText_(std::move(rawText))
    {
    }
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (!run.error_occurred) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::vector<std::pair<std::string, std::string>> pairs = pairs_;
        if (pairs.empty())
            for (const auto& [name, time] : times_)
                if (name != raw_) pairs.emplace_back(name, raw_);
        for (const auto& [name, raw] : pairs) {
            const auto t = times_.find(name), r = times_.find(raw);
            if (t == times_.end() || r == times_.end() || r->second <= 0) continue;
            const std::string text = rawText_.empty() ? raw : rawText_;
            std::printf("%-45s %.2f x %s\n", name.c_str(), t->second / r->second, text.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::string>> pairs_;
    std::string raw_;
    std::string rawText_;
    std::map<std::string, double> times_;
};

}  // namespace vxbench
