#include "sqlite/sqlitehandle.h"

#include <cstdint>

namespace VxSqlite {

bool Database::open(const std::string& path, bool readOnly, SqliteError& error)
{
    close();
    if (path.empty() || path.find('\0') != std::string::npos) {
        error = {SQLITE_CANTOPEN, "The data source is not a valid file name."};
        return false;
    }
    // A build with URI names enabled by default would read "file:..." as a URI
    // with options; a relative name is made explicit so that it stays a name.
    std::string name = path;
    if (name.rfind("file:", 0) == 0) name = "./" + name;
    int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                SQLITE_OPEN_EXRESCODE;
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        error.code = db ? sqlite3_extended_errcode(db) : rc;
        error.message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close_v2(db);
        return false;
    }
    sqlite3_extended_result_codes(db, 1);
    // A data source is a file from outside: what its schema holds (views,
    // triggers) may not call functions with side effects, and no SQL may
    // hand the full-text engine a tokenizer by address or damage the file's
    // structure on purpose.
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    db_ = db;
    return true;
}

void Database::close()
{
    if (db_) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

SqliteError Database::lastError() const
{
    if (!db_) return {SQLITE_MISUSE, "The connection is closed."};
    return {sqlite3_extended_errcode(db_), sqlite3_errmsg(db_)};
}

int Statement::prepare(sqlite3* db, std::string_view sql, std::string_view* rest)
{
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    if (sql.size() > static_cast<size_t>(INT32_MAX)) {
        if (rest) *rest = {};
        return SQLITE_TOOBIG;
    }
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, &tail);
    if (rest) {
        size_t used = tail ? static_cast<size_t>(tail - sql.data()) : sql.size();
        *rest = sql.substr(used);
    }
    return rc;
}

void Statement::reset()
{
    if (stmt_) {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
}

}  // namespace VxSqlite
