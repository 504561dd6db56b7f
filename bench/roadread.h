// One report's records read both ways, shared by the benchmarks: through the
// driver's exports as a host reads them (DbExecuteQuery, DbBindToField,
// DbReadRecord, DbReadVariantColumnValue), and through the raw libraries.
#pragma once

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>

#include "benchdata.h"
#include "benchroad.h"
#include "logon/hostlogon.h"
#include "vxdb_shared/dbapi.h"
#include "vxdb_shared/dbrowset.h"

namespace vxbench {

// The host's side of one report: open, bind every field, read every record's
// values. Returns the record count.
inline int64_t ReadThroughTheRoad(RoadLogon& road, const char* query = QUERY)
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
    int64_t rows = 0, sum = 0;
    uint32_t status = DbReadRecord(rowset, DbReadMode_First, nullptr, &state, &errors);
    for (; status == 0; status = DbReadRecord(rowset, DbReadMode_Next, nullptr, &state, &errors)) {
        for (DbFieldBinding* binding : bindings) {
            VARIANT value;
            VariantInit(&value);
            if (DbReadVariantColumnValue(rowset, binding, 0, 0, &value, &errors) != 0)
                throw std::runtime_error("DbReadVariantColumnValue");
            sum += value.vt;
            VariantClear(&value);
        }
        ++rows;
    }
    if (status != 500) throw std::runtime_error("DbReadRecord: " + std::to_string(status));
    benchmark::DoNotOptimize(sum);
    for (DbFieldBinding* binding : bindings) DbFreeFieldBinding(binding);
    DbCloseRowset(rowset, nullptr);
    DbFreeErrorInfo(errors);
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

}  // namespace vxbench
