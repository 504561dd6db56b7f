// Describing an expression over a large PostgreSQL table against the same
// call over an empty one, and against the raw driver's describe of the same
// one-row statement, in one run: DbParseExpressionOnServer through a logon of
// DbLogonServer (MSDASQL over psqlODBC), and SQLExecDirect with
// SQLDescribeCol on the same driver. psqlODBC reads a whole result into
// memory, so the call is only as cheap as the empty table's when the query
// asks for one row by its own text. Prints both ratios and the peak memory
// of each, and for scale the raw describe of the statement without its row
// limit. The logon reads through a server-side cursor (declare/fetch), which
// costs a second round trip to close: the raw describe is measured that way
// too, so that the road is compared with like as well as with the default.
//   bench_expr [benchmark flags]   needs VXDB_PG_PORT (and VXDB_PG_HOST,
//   VXDB_PG_USER); VXDB_BENCH_ROWS sets the row count (5,000,000 by default)
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>

#include "benchroad.h"
#include "vxdb_shared/dbapi.h"

namespace {

constexpr const char16_t* EXPRESSION = u"amount * 2 + id";

using vxbench::Result;
using vxbench::RoadLogon;
std::map<std::string, Result> g_results;

// Best seconds of a pass and the peak memory while the passes ran.
template <class Pass>
void Measure(benchmark::State& state, const std::string& name, Pass&& pass)
{
    vxbench::Measure(state, g_results, name, [&] {
        pass();
        return int64_t{1};
    });
}

void Describe(RoadLogon& road, const char16_t* table)
{
    DbTableInfo info;
    info.name = duplicateWideString(table);
    info.qualifiedName = duplicateWideString(table);
    DbTableInfo* tables[] = {&info};
    DbFieldInfo field;
    field.expression = duplicateWideString(EXPRESSION);
    DbErrorInfo* errors = nullptr;
    const uint32_t status = DbParseExpressionOnServer(road.logon.handle, &field, 1, tables, &errors);
    DbFreeErrorInfo(errors);
    if (status != 0 || field.valueType == unknownValue)
        throw std::runtime_error("DbParseExpressionOnServer: " + std::to_string(status));
    benchmark::DoNotOptimize(field.valueType);
}

// The raw driver's describe of the same one-row statement.
void RawDescribe(vxbench::OdbcConnection& connection, const char* table, bool limited)
{
    SQLHSTMT stmt = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, connection.dbc, &stmt);
    std::string sql = "SELECT (amount * 2 + id) AS expr1 FROM " + std::string(table) + (limited ? " LIMIT 1" : "");
    if (!SQL_SUCCEEDED(SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS)))
        throw std::runtime_error("SQLExecDirect failed");
    SQLCHAR name[64];
    SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    SQLDescribeCol(stmt, 1, name, sizeof name, &nameLength, &type, &size, &digits, &nullable);
    benchmark::DoNotOptimize(type);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
}

void Ratio(const char* what, const std::string& a, const std::string& b, double goal)
{
    if (!g_results.count(a) || !g_results.count(b)) return;
    const Result& x = g_results[a];
    const Result& y = g_results[b];
    const std::string goalText = goal > 0 ? " (goal " + std::to_string(goal).substr(0, 3) + ")" : "";
    std::printf("%-40s %8.3f ms / %8.3f ms = %5.2f%s   peak %6.1f MB / %6.1f MB\n", what, x.seconds * 1e3,
                y.seconds * 1e3, x.seconds / y.seconds, goalText.c_str(), x.peakMb, y.peakMb);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (vxbench::Env("VXDB_PG_PORT").empty()) {
        std::fprintf(stderr, "bench_expr: VXDB_PG_PORT names no PostgreSQL server\n");
        return 1;
    }
    setenv("VXDB_BENCH_ROWS", "5000000", 0);
    if (DbInitialize(nullptr, nullptr, nullptr) != 0) return 1;
    int code = 0;
    try {
        vxbench::PgData pg;
        {
            auto source = vxbench::OpenProvider(vxbench::PgConnect(pg.database));
            vxbench::Exec(*source, u"ANALYZE bench");
            vxbench::Exec(*source, u"CREATE TABLE bench_empty (LIKE bench)");
        }
        const std::u16string odbc = TamLib500::FromUtf8(vxbench::PgConnect(pg.database));
        RoadLogon road({{u"Provider", u"MSDASQL"}, {u"Extended Properties", odbc.c_str()}});
        vxbench::OdbcConnection raw(vxbench::PgConnect(pg.database));
        vxbench::OdbcConnection rawCursor(vxbench::PgConnect(pg.database) + "UseDeclareFetch=1;Fetch=2000;");
        benchmark::RegisterBenchmark("psqlodbc/expr_empty_table", [&](benchmark::State& s) {
            Measure(s, "empty", [&] { Describe(road, u"bench_empty"); });
        })->Unit(benchmark::kMillisecond)->Iterations(50);
        benchmark::RegisterBenchmark("psqlodbc/expr_large_table", [&](benchmark::State& s) {
            Measure(s, "large", [&] { Describe(road, u"bench"); });
        })->Unit(benchmark::kMillisecond)->Iterations(50);
        benchmark::RegisterBenchmark("psqlodbc/raw_describe_large_table", [&](benchmark::State& s) {
            Measure(s, "raw", [&] { RawDescribe(raw, "bench", true); });
        })->Unit(benchmark::kMillisecond)->Iterations(50);
        benchmark::RegisterBenchmark("psqlodbc/raw_describe_declare_fetch", [&](benchmark::State& s) {
            Measure(s, "raw cursor", [&] { RawDescribe(rawCursor, "bench", true); });
        })->Unit(benchmark::kMillisecond)->Iterations(50);
        // What a describe costs when the statement does not limit its rows.
        benchmark::RegisterBenchmark("psqlodbc/raw_describe_without_limit", [&](benchmark::State& s) {
            Measure(s, "unlimited", [&] { RawDescribe(raw, "bench", false); });
        })->Unit(benchmark::kMillisecond)->Iterations(1);
        benchmark::RunSpecifiedBenchmarks();
        std::printf("\nbest pass of each (rows: %ld)\n", vxbench::Rows());
        Ratio("large table / empty table", "large", "empty", 2.0);
        Ratio("DbParseExpressionOnServer / raw describe", "large", "raw", 2.0);
        Ratio("DbParseExpressionOnServer / raw cursor", "large", "raw cursor", 2.0);
        Ratio("raw describe without a row limit / with", "unlimited", "raw", 0);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_expr: %s\n", e.what());
        code = 1;
    } catch (const _com_error& e) {
        std::fprintf(stderr, "bench_expr: ADO failure 0x%08x\n", static_cast<unsigned>(e.Error()));
        code = 1;
    }
    benchmark::Shutdown();
    DbTerminate();
    return code;
}
