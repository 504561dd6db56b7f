// Reading the fields, indexes and foreign keys of every table of a
// PostgreSQL schema of 500 tables, through the driver's exports
// (DbFetchTableFields, DbFetchTableIndexes, DbGetForeignKeyInfo with their
// free functions) and through raw SQLColumnsW, SQLStatisticsW and
// SQLForeignKeysW with bound wide columns, on the same psqlODBC driver in one
// run; and the foreign keys of SQLite files of 250, 1,000 and 4,000 tables
// through the SQLite provider, next to a raw walk of pragma_foreign_key_list
// over every table of the file. Each export's time is printed as a ratio to
// its raw loop. The PostgreSQL part needs VXDB_PG_PORT (and VXDB_PG_HOST,
// VXDB_PG_USER); VXDB_BENCH_TABLES sets its table count.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "benchdata.h"
#include "benchlogon.h"
#include "benchratio.h"
#include "dbcommon/dbdllcommon.h"
#include "vxdb_shared/dbapi.h"

namespace {

using vxbench::Env;

constexpr const char16_t* SCHEMA = u"bench";

int Tables() { return std::stoi(Env("VXDB_BENCH_TABLES", "500")); }

std::u16string TableName(int i) { return u"t" + TamLib500::FromUtf8(std::to_string(i)); }

// The schema: each table with a primary key, a second index over two columns
// and a foreign key to the table before it.
struct DetailsData {
    std::string database = "vxdetails_bench_" + std::to_string(getpid());
    DetailsData()
    {
        auto admin = vxbench::OpenProvider(vxbench::PgConnect("postgres"));
        vxbench::Exec(*admin, u"CREATE DATABASE " + TamLib500::FromUtf8(database));
        auto s = vxbench::OpenProvider(vxbench::PgConnect(database));
        vxbench::Exec(*s, u"CREATE SCHEMA bench");
        vxbench::Exec(*s, u"DO $$ BEGIN FOR i IN 1.." + TamLib500::FromUtf8(std::to_string(Tables())) +
                              u" LOOP EXECUTE format('CREATE TABLE bench.t%s (id integer PRIMARY KEY, parent integer"
                              u" REFERENCES bench.t%s (id), label varchar(40), amount numeric(10,2), day date,"
                              u" note text)', i, greatest(i - 1, 1)); EXECUTE format('CREATE INDEX t%s_by_label ON"
                              u" bench.t%s (label, day)', i, i); END LOOP; END $$");
    }
    ~DetailsData()
    {
        auto admin = vxbench::OpenProvider(vxbench::PgConnect("postgres"));
        vxbench::Exec(*admin, u"DROP DATABASE IF EXISTS " + TamLib500::FromUtf8(database) + u" WITH (FORCE)");
    }
    DetailsData(const DetailsData&) = delete;
    DetailsData& operator=(const DetailsData&) = delete;
};

// ---- raw ODBC --------------------------------------------------------------------

// The INDEXES rowset over ODBC also asks SQLPrimaryKeys which index is the
// primary key: StatisticsAndKeys is that pair of raw calls. ForeignKeys are
// the keys a table holds, ReferringKeys those that refer to it.
enum class Catalog { Columns, Statistics, ForeignKeys, ReferringKeys, StatisticsAndKeys };

// One call per table for the whole schema, every column of its result
// fetched as bound wide text; the rows fetched.
int64_t RawPass(vxbench::OdbcConnection& c, Catalog call)
{
    int64_t rows = 0, sum = 0;
    for (int i = 1; i <= Tables(); ++i) {
        SQLHSTMT stmt;
        SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &stmt);
        std::u16string schema = SCHEMA, table = TableName(i), all = u"%";
        auto* s = reinterpret_cast<SQLWCHAR*>(schema.data());
        auto* t = reinterpret_cast<SQLWCHAR*>(table.data());
        SQLSMALLINT columns = 0;
        switch (call) {
        case Catalog::Columns:
            SQLColumnsW(stmt, nullptr, 0, s, SQL_NTS, t, SQL_NTS, reinterpret_cast<SQLWCHAR*>(all.data()), SQL_NTS);
            columns = 18;
            break;
        case Catalog::Statistics:
            SQLStatisticsW(stmt, nullptr, 0, s, SQL_NTS, t, SQL_NTS, SQL_INDEX_ALL, SQL_QUICK);
            columns = 13;
            break;
        case Catalog::StatisticsAndKeys:
            SQLPrimaryKeysW(stmt, nullptr, 0, s, SQL_NTS, t, SQL_NTS);
            columns = 6;
            break;
        case Catalog::ForeignKeys:
            SQLForeignKeysW(stmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, s, SQL_NTS, t, SQL_NTS);
            columns = 14;
            break;
        case Catalog::ReferringKeys:
            SQLForeignKeysW(stmt, nullptr, 0, s, SQL_NTS, t, SQL_NTS, nullptr, 0, nullptr, 0, nullptr, 0);
            columns = 14;
            break;
        }
        SQLWCHAR text[18][256];
        SQLLEN ind[18];
        for (SQLSMALLINT col = 0; col < columns; ++col)
            SQLBindCol(stmt, static_cast<SQLUSMALLINT>(col + 1), SQL_C_WCHAR, text[col], sizeof text[col], &ind[col]);
        while (SQL_SUCCEEDED(SQLFetch(stmt))) {
            sum += ind[2] + text[3][0];
            ++rows;
        }
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    }
    benchmark::DoNotOptimize(sum);
    return rows;
}

void Raw(benchmark::State& state, const std::string& connect, Catalog call)
{
    vxbench::OdbcConnection c(connect);
    int64_t rows = 0;
    for (auto _ : state) {
        // The pair: statistics, then the primary keys of each table.
        if (call == Catalog::StatisticsAndKeys) rows += RawPass(c, Catalog::Statistics);
        rows += RawPass(c, call);
    }
    state.SetItemsProcessed(rows);
}

// ---- the exports -------------------------------------------------------------------

// A logon through DbLogonServer and the records of the named tables, as a
// host holds them after DbFetchTableInfo.
class Logon {
public:
    Logon(const std::function<void(DbLogonInfo&)>& properties, const std::vector<std::u16string>& names)
        : wanted_(names.size())
    {
        DbInitialize(nullptr, nullptr, nullptr);
        DbLogonInfo info;
        properties(info);
        DbErrorInfo* error = nullptr;
        DbLogonInfo* used = nullptr;
        const uint32_t status = DbLogonServer(&info, &used, nullptr, u"/", nullptr, &handle_, &error);
        DbFreeLogonInfo(used);
        if (status != 0) {
            std::fprintf(stderr, "DbLogonServer: %u %s\n", status,
                         error && error->message ? TamLib500::ToUtf8(error->message).c_str() : "");
            DbFreeErrorInfo(error);
            return;
        }
        for (const std::u16string& name : names) {
            DbTableInfo* table = nullptr;
            if (DbFetchTableInfo(handle_, name.c_str(), &table, &error) != 0 || !table) break;
            tables_.push_back(table);
        }
        DbFreeErrorInfo(error);
    }
    ~Logon()
    {
        for (DbTableInfo* table : tables_) DbFreeTableInfo(table);
        DbLogoffServer(handle_, nullptr);
        DbTerminate();
    }
    Logon(const Logon&) = delete;
    Logon& operator=(const Logon&) = delete;

    bool ready() const { return handle_ && tables_.size() == wanted_; }
    DbServerHandle* handle() const { return handle_; }
    const std::vector<DbTableInfo*>& tables() const { return tables_; }

private:
    size_t wanted_;
    DbServerHandle* handle_ = nullptr;
    std::vector<DbTableInfo*> tables_;
};

// The schema's tables as the host names them.
std::vector<std::u16string> PgTableNames()
{
    std::vector<std::u16string> names;
    for (int i = 1; i <= Tables(); ++i) names.push_back(std::u16string(SCHEMA) + u"." + TableName(i));
    return names;
}

// One export's call for one table record, with its free function, counting
// what it answers; false, with the benchmark skipped, when it fails.
bool CallExport(benchmark::State& state, DbServerHandle* handle, const DbTableInfo* table, Catalog call,
                int64_t& items)
{
    uint32_t count = 0;
    DbErrorInfo* error = nullptr;
    uint32_t status = 0;
    switch (call) {
    case Catalog::Columns: {
        DbFieldInfo** fields = nullptr;
        status = DbFetchTableFields(handle, table, 0, nullptr, nullptr, &count, &fields, &error);
        DbFreeFieldList(count, fields);
        break;
    }
    case Catalog::Statistics:
    case Catalog::StatisticsAndKeys: {
        DbIndexInfo** indexes = nullptr;
        status = DbFetchTableIndexes(handle, table, &count, &indexes, &error);
        DbFreeIndexList(count, indexes);
        break;
    }
    case Catalog::ForeignKeys:
    case Catalog::ReferringKeys: {
        DbForeignKeyInfo** keys = nullptr;
        status = call == Catalog::ForeignKeys ? DbGetForeignKeyInfo(handle, nullptr, table, &count, &keys, &error)
                                              : DbGetForeignKeyInfo(handle, table, nullptr, &count, &keys, &error);
        DbFreeForeignKeyInfoList(count, keys);
        break;
    }
    }
    DbFreeErrorInfo(error);
    if (status != 0) {
        state.SkipWithError("an export failed");
        return false;
    }
    items += count;
    return true;
}

// The export over the records from `first` up to `end` (every one by default).
void ExportLoop(benchmark::State& state, const Logon& logon, Catalog call, size_t first = 0, size_t end = SIZE_MAX)
{
    if (!logon.ready()) {
        state.SkipWithError("logon or table records failed");
        return;
    }
    const auto& tables = logon.tables();
    int64_t items = 0;
    for (auto _ : state)
        for (size_t i = first; i < std::min(end, tables.size()); ++i)
            if (!CallExport(state, logon.handle(), tables[i], call, items)) return;
    state.SetItemsProcessed(items);
}

void Exports(benchmark::State& state, const std::string& connect, Catalog call)
{
    Logon logon([&connect](DbLogonInfo& info) { vxbench::AddOdbcLogonProperties(info, connect); }, PgTableNames());
    ExportLoop(state, logon, call);
}

// ---- the SQLite provider -------------------------------------------------------------

// A SQLite file of `tables` tables shaped as the PostgreSQL ones, in a private
// folder: each with a rowid key, a second index and a key to the table before.
struct SqliteDetailsData {
    std::filesystem::path dir;
    std::string path;
    int tables;
    explicit SqliteDetailsData(int count) : tables(count)
    {
        dir = std::filesystem::temp_directory_path() / ("vxdetails_bench_" + std::to_string(getpid()) + "_" +
                                                        std::to_string(count));
        std::filesystem::create_directories(dir);
        path = (dir / "details.db").string();
        std::string sql = "BEGIN;";
        for (int i = 1; i <= count; ++i) {
            const std::string t = "t" + std::to_string(i);
            sql += "CREATE TABLE " + t + " (id INTEGER PRIMARY KEY, parent INTEGER REFERENCES t" +
                   std::to_string(i > 1 ? i - 1 : 1) + " (id), label VARCHAR(40), amount NUMERIC(10,2), day DATE, note TEXT);"
                   "CREATE INDEX " + t + "_by_label ON " + t + " (label, day);";
        }
        sql += "COMMIT;";
        sqlite3* db = nullptr;
        vxbench::Check(sqlite3_open(path.c_str(), &db), db);
        vxbench::Check(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), db);
        sqlite3_close(db);
    }
    ~SqliteDetailsData() { std::filesystem::remove_all(dir); }
    SqliteDetailsData(const SqliteDetailsData&) = delete;
    SqliteDetailsData& operator=(const SqliteDetailsData&) = delete;

    std::vector<std::u16string> names() const
    {
        std::vector<std::u16string> out;
        for (int i = 1; i <= tables; ++i) out.push_back(TableName(i));
        return out;
    }
};

// pragma_foreign_key_list of every table of the file, each column read as text.
void RawForeignKeyList(benchmark::State& state, const SqliteDetailsData& data)
{
    sqlite3* db = nullptr;
    vxbench::Check(sqlite3_open_v2(data.path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db);
    sqlite3_stmt* stmt = nullptr;
    vxbench::Check(sqlite3_prepare_v2(db,
                                      "SELECT id, seq, \"table\", \"from\", \"to\", on_update, on_delete, \"match\" "
                                      "FROM pragma_foreign_key_list(?1)",
                                      -1, &stmt, nullptr),
                   db);
    int64_t rows = 0, sum = 0;
    for (auto _ : state) {
        for (int i = 1; i <= data.tables; ++i) {
            const std::string name = "t" + std::to_string(i);
            sqlite3_bind_text(stmt, 1, name.c_str(), -1, SQLITE_TRANSIENT);
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                for (int c = 0; c < 8; ++c) sum += sqlite3_column_bytes(stmt, c) + (sqlite3_column_text(stmt, c) != nullptr);
                ++rows;
            }
            sqlite3_reset(stmt);
        }
    }
    benchmark::DoNotOptimize(sum);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    state.SetItemsProcessed(rows);
}

// The keys of the file through DbGetForeignKeyInfo: those that refer to one
// table (which asks every table for its keys), or those each table holds.
void SqliteKeys(benchmark::State& state, const SqliteDetailsData& data, Catalog call)
{
    const std::u16string file = TamLib500::FromUtf8(data.path);
    Logon logon([&file](DbLogonInfo& info) { vxbench::AddLogonProperties(info, {{u"Provider", u"SQLite"}, {u"Data Source", file}}); },
                data.names());
    const size_t middle = static_cast<size_t>(data.tables) / 2;
    if (call == Catalog::ReferringKeys) ExportLoop(state, logon, call, middle, middle + 1);
    else ExportLoop(state, logon, call);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    std::vector<std::pair<std::string, std::string>> ratios;
    std::unique_ptr<DetailsData> pg;
    std::string connect;
    if (Env("VXDB_PG_PORT").empty()) {
        std::fprintf(stderr, "bench_details: VXDB_PG_PORT unset (and VXDB_PG_HOST, VXDB_PG_USER): SQLite only\n");
    } else {
        pg = std::make_unique<DetailsData>();
        connect = vxbench::PgConnect(pg->database);
        const std::pair<const char*, Catalog> calls[] = {{"sqlcolumns", Catalog::Columns},
                                                         {"sqlstatistics", Catalog::Statistics},
                                                         {"sqlforeignkeys", Catalog::ForeignKeys}};
        const char* exportNames[] = {"fields", "indexes", "foreign_keys"};
        for (size_t i = 0; i < 3; ++i) {
            const Catalog call = calls[i].second;
            benchmark::RegisterBenchmark((std::string("psqlodbc/raw_") + calls[i].first).c_str(),
                                         [&connect, call](benchmark::State& s) { Raw(s, connect, call); })
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark((std::string("psqlodbc/exports_") + exportNames[i]).c_str(),
                                         [&connect, call](benchmark::State& s) { Exports(s, connect, call); })
                ->Unit(benchmark::kMillisecond);
        }
        benchmark::RegisterBenchmark("psqlodbc/raw_sqlstatistics_sqlprimarykeys", [&connect](benchmark::State& s) {
            Raw(s, connect, Catalog::StatisticsAndKeys);
        })->Unit(benchmark::kMillisecond);
        ratios = {{"psqlodbc/exports_fields", "psqlodbc/raw_sqlcolumns"},
                  {"psqlodbc/exports_indexes", "psqlodbc/raw_sqlstatistics"},
                  {"psqlodbc/exports_indexes", "psqlodbc/raw_sqlstatistics_sqlprimarykeys"},
                  {"psqlodbc/exports_foreign_keys", "psqlodbc/raw_sqlforeignkeys"}};
    }
    // The SQLite provider at three sizes, to show how its keys grow.
    std::vector<std::unique_ptr<SqliteDetailsData>> files;
    for (const int count : {250, 1000, 4000}) {
        files.push_back(std::make_unique<SqliteDetailsData>(count));
        const SqliteDetailsData& data = *files.back();
        const std::string prefix = "sqlite_" + std::to_string(count) + "/";
        benchmark::RegisterBenchmark((prefix + "raw_pragma_foreign_key_list").c_str(),
                                     [&data](benchmark::State& s) { RawForeignKeyList(s, data); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((prefix + "exports_keys_referring_to_one").c_str(),
                                     [&data](benchmark::State& s) { SqliteKeys(s, data, Catalog::ReferringKeys); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((prefix + "exports_keys_held_by_each").c_str(),
                                     [&data](benchmark::State& s) { SqliteKeys(s, data, Catalog::ForeignKeys); })
            ->Unit(benchmark::kMillisecond);
        ratios.emplace_back(prefix + "exports_keys_referring_to_one", prefix + "raw_pragma_foreign_key_list");
        ratios.emplace_back(prefix + "exports_keys_held_by_each", prefix + "raw_pragma_foreign_key_list");
    }
    // Each export as a ratio to its raw loop.
    vxbench::RatioReporter reporter(ratios);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
