// A minimal row stream over libsqlite3 for the cursor engine's tests: the
// column types are given by the test, so no declared-type mapping is needed.
#pragma once

#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "adodb/provider.h"
#include "tamlib/strconv.h"

namespace adotest {

inline void Exec(sqlite3* db, const char* sql)
{
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : "sqlite3_exec";
        sqlite3_free(err);
        throw std::runtime_error(msg);
    }
}

class SqliteStream : public dbprov::RowStream {
public:
    SqliteStream(sqlite3* db, const char* sql, std::vector<DataTypeEnum> types)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
        for (int i = 0; i < sqlite3_column_count(stmt_); ++i)
            cols_.push_back({TamLib500::FromUtf8(sqlite3_column_name(stmt_, i)), types.at(i), 0, 0, 0,
                             DBCOLUMNFLAGS_ISNULLABLE | DBCOLUMNFLAGS_MAYBENULL});
    }
    ~SqliteStream() override { sqlite3_finalize(stmt_); }
    const std::vector<dbprov::ColumnInfo>& columns() const override { return cols_; }
    bool next() override { return sqlite3_step(stmt_) == SQLITE_ROW; }
    void cell(uint32_t col, dbprov::Cell& out) override
    {
        int c = static_cast<int>(col);
        switch (sqlite3_column_type(stmt_, c)) {
        case SQLITE_NULL: out.setNull(); break;
        case SQLITE_INTEGER: out.setInt(sqlite3_column_int64(stmt_, c)); break;
        case SQLITE_FLOAT:
            if (cols_[col].type == adDBDate)
                out.setDate(sqlite3_column_double(stmt_, c));
            else
                out.setDouble(sqlite3_column_double(stmt_, c));
            break;
        case SQLITE_BLOB: out.setBytes(sqlite3_column_blob(stmt_, c), sqlite3_column_bytes(stmt_, c)); break;
        default:
            out.setText8(reinterpret_cast<const char*>(sqlite3_column_text(stmt_, c)), sqlite3_column_bytes(stmt_, c));
        }
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
    std::vector<dbprov::ColumnInfo> cols_;
};

}  // namespace adotest
