// Makes the SQLite databases of the tests with libsqlite3 itself.
#pragma once

#include <sqlite3.h>

#include <stdexcept>
#include <string>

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

}  // namespace adotest
