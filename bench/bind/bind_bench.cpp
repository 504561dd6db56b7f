// Binding every field of a wide result by ordinal, as a host binds a report's
// fields: DbExecuteQuery on a one-row SQLite table of 250, 500, 1,000 and 2,000
// columns, then DbBindToField for each ordinal. Prints the best pass per
// width, the opening alone, and how the whole grows from one width to the
// next (2 is linear).
//   bench_bind [benchmark flags]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "benchroad.h"

namespace {

std::map<std::string, vxbench::Result> g_results;
constexpr int WIDTHS[] = {250, 500, 1000, 2000};  // SQLite holds at most 2,000 columns

// A file with one table of `columns` integer columns and one row.
std::string WideFile(int columns)
{
    const std::string path = "/tmp/bench_bind_" + std::to_string(getpid()) + "_" + std::to_string(columns) + ".db";
    unlink(path.c_str());
    sqlite3* db = nullptr;
    vxbench::Check(sqlite3_open(path.c_str(), &db), db);
    std::string create = "CREATE TABLE wide(", insert = "INSERT INTO wide VALUES(";
    for (int i = 1; i <= columns; ++i) {
        create += (i > 1 ? ", c" : "c") + std::to_string(i) + " INTEGER";
        insert += (i > 1 ? ", " : "") + std::to_string(i);
    }
    vxbench::Check(sqlite3_exec(db, (create + "); " + insert + ");").c_str(), nullptr, nullptr, nullptr), db);
    sqlite3_close(db);
    return path;
}

// One pass: the query opened and, with `bind`, every field bound by
// ordinal; answers the fields bound.
int64_t BindAll(vxbench::RoadLogon& road, int columns, bool bind = true)
{
    DbRowsetHandle* rowset = nullptr;
    DbErrorInfo* errors = nullptr;
    if (DbExecuteQuery(road.logon.handle, DbQueryKind_CommandText, nullptr, nullptr, u"SELECT * FROM wide", nullptr,
                       &rowset, nullptr, &errors) != 0)
        throw std::runtime_error("DbExecuteQuery");
    std::vector<DbFieldBinding*> bindings(static_cast<size_t>(bind ? columns : 0), nullptr);
    for (int i = 0; i < static_cast<int>(bindings.size()); ++i) {
        DbFieldBindingInfo info;
        info.kind = DbFieldBindingKind_ByOrdinal;
        info.fieldOrdinal = i + 1;
        if (DbBindToField(rowset, &info, &bindings[static_cast<size_t>(i)], &errors) != 0)
            throw std::runtime_error("DbBindToField");
    }
    for (DbFieldBinding* binding : bindings) DbFreeFieldBinding(binding);
    DbCloseRowset(rowset, nullptr);
    DbFreeErrorInfo(errors);
    return columns;
}

}  // namespace

int main(int argc, char** argv)
{
    return vxbench::RunProgram("bench_bind", argc, argv, [&] {
        std::vector<std::string> files;
        std::vector<std::unique_ptr<vxbench::RoadLogon>> logons;
        for (int columns : WIDTHS) {
            files.push_back(WideFile(columns));
            const std::u16string path = TamLib500::FromUtf8(files.back());
            logons.push_back(std::make_unique<vxbench::RoadLogon>(
                std::initializer_list<std::pair<const char16_t*, const char16_t*>>{{u"Provider", u"SQLite"},
                                                                                   {u"Data Source", path.c_str()}}));
            vxbench::RoadLogon& road = *logons.back();
            const std::string name = "sqlite/bind_by_ordinal/" + std::to_string(columns);
            benchmark::RegisterBenchmark(name.c_str(), [&road, columns, name](benchmark::State& s) {
                vxbench::Measure(s, g_results, name, [&] { return BindAll(road, columns); });
            })->Unit(benchmark::kMillisecond)->Iterations(3);
            const std::string open = "sqlite/open_only/" + std::to_string(columns);
            benchmark::RegisterBenchmark(open.c_str(), [&road, columns, open](benchmark::State& s) {
                vxbench::Measure(s, g_results, open, [&] { return BindAll(road, columns, false); });
            })->Unit(benchmark::kMillisecond)->Iterations(3);
        }
        benchmark::RunSpecifiedBenchmarks();
        std::printf("\nbinding every field by ordinal (best of 3 passes):\n");
        double previous = 0;
        for (int columns : WIDTHS) {
            const double seconds = g_results["sqlite/bind_by_ordinal/" + std::to_string(columns)].seconds;
            const double open = g_results["sqlite/open_only/" + std::to_string(columns)].seconds;
            std::printf("  %5d columns  %9.3f ms (opening alone %8.3f ms)", columns, seconds * 1e3, open * 1e3);
            if (previous > 0) std::printf("   x%.1f over the width before (2.0 is linear)", seconds / previous);
            std::printf("\n");
            previous = seconds;
        }
        logons.clear();
        for (const auto& file : files) unlink(file.c_str());
    });
}
