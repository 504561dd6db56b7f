// Forward-only reading through the MSDASQL provider and through ADODB.Recordset
// against a raw SQLFetch loop with bound columns, on the same driver and data:
// rows of (integer, double, text of about 20 characters, date).
//   bench_odbc                  SQLite3 ODBC driver on a file made here
//   VXDB_PG_PORT=... bench_odbc also psqlODBC (Unicode) on that server
// VXDB_BENCH_ROWS sets the row count (default 1,000,000).
#include <benchmark/benchmark.h>

#include <string>

#include "adodb/ado.h"
#include "benchdata.h"
#include "msdasql/odbcinc.h"
#include "tamlib/strconv.h"

namespace {

using vxbench::QUERY;

// The raw loop: one SQLFetch per row into bound columns.
void RawFetch(benchmark::State& state, const std::string& connect, bool wide)
{
    vxbench::OdbcConnection connection(connect);
    int64_t rows = 0;
    for (auto _ : state) {
        int64_t sum = 0;
        rows += vxbench::RawFetchPass(connection, wide, sum);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(rows);
}

// The provider's forward-only stream, reading every cell of every row.
void ProviderFetch(benchmark::State& state, const std::string& connect)
{
    auto source = vxbench::OpenProvider(connect);
    int64_t rows = 0;
    for (auto _ : state) {
        auto cmd = source->createCommand();
        cmd->setText(dbprov::CommandKind::Text, TamLib500::FromUtf8(QUERY));
        auto stream = cmd->execute({});
        dbprov::Cell cell;
        int64_t sum = 0;
        while (stream->next()) {
            stream->cell(0, cell);
            sum += cell.i;
            stream->cell(1, cell);
            sum += static_cast<int64_t>(cell.d);
            stream->cell(2, cell);
            sum += static_cast<int64_t>(cell.s.n);
            stream->cell(3, cell);
            sum += static_cast<int64_t>(cell.d);
            ++rows;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(rows);
}

// ADODB.Recordset, forward-only, every Field.Value of every row through held
// Field objects.
void RecordsetFetch(benchmark::State& state, const std::string& connect)
{
    _ConnectionPtr connection;
    connection.CreateInstance(u"ADODB.Connection");
    const std::u16string text = u"Provider=MSDASQL;Extended Properties=\"" + TamLib500::FromUtf8(connect) + u"\"";
    connection->Open(_bstr_t(text.c_str()), _bstr_t(), _bstr_t(), adConnectUnspecified);
    int64_t rows = 0;
    for (auto _ : state) {
        _RecordsetPtr rs;
        rs.CreateInstance(u"ADODB.Recordset");
        rs->Open(_variant_t(QUERY), _variant_t(static_cast<IDispatch*>(connection.GetInterfacePtr())),
                 adOpenForwardOnly, adLockReadOnly, adCmdText);
        FieldsPtr fields = rs->GetFields();
        FieldPtr f[4];
        for (int32_t i = 0; i < 4; ++i) f[i] = fields->GetItem(_variant_t(i));
        int64_t sum = 0;
        while (!rs->GetEOF()) {
            for (auto& field : f) {
                _variant_t v = field->GetValue();
                sum += v.vt;
            }
            ++rows;
            rs->MoveNext();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(rows);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    vxbench::SqliteData sqlite;
    const std::string sqliteConnect = vxbench::SqliteConnect(sqlite);
    benchmark::RegisterBenchmark("sqliteodbc/raw_sqlfetch_bound", [&](benchmark::State& s) { RawFetch(s, sqliteConnect, false); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("sqliteodbc/provider_forward_only", [&](benchmark::State& s) { ProviderFetch(s, sqliteConnect); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("sqliteodbc/recordset_forward_only", [&](benchmark::State& s) { RecordsetFetch(s, sqliteConnect); })
        ->Unit(benchmark::kMillisecond);
    std::unique_ptr<vxbench::PgData> pg;
    std::string pgConnect;
    if (!vxbench::Env("VXDB_PG_PORT").empty()) {
        pg = std::make_unique<vxbench::PgData>();
        pgConnect = vxbench::PgConnect(pg->database);
        benchmark::RegisterBenchmark("psqlodbc/raw_sqlfetch_bound", [&](benchmark::State& s) { RawFetch(s, pgConnect, true); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("psqlodbc/provider_forward_only", [&](benchmark::State& s) { ProviderFetch(s, pgConnect); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("psqlodbc/recordset_forward_only", [&](benchmark::State& s) { RecordsetFetch(s, pgConnect); })
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
