// What an SQLite engine behind an ODBC driver says of its own tables, read
// from its pragmas over the same connection. The SQLite3 ODBC driver's
// catalog calls leave generated columns out, invent a key index for an
// INTEGER PRIMARY KEY that is no rowid, and give a composite key's columns
// and an index's directions wrongly; the catalog asks the engine instead.
// Internal to platform/msdasql.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "msdasql/odbcstatement.h"

namespace msdasql::provider {

// Whether the connection reaches an SQLite engine, whatever its driver.
bool IsSqliteEngine(const OdbcConnection& connection);

struct EngineColumn {
    std::u16string name;
    std::u16string declaredType;
    bool notNull = false;
    std::optional<std::u16string> defaultValue;
    int64_t keyOrdinal = 0;  // place in the primary key from 1; 0 outside it
};

// The columns of `table` as SELECT * returns them, in that order: generated
// ones included, a virtual table's hidden ones left out. None when the
// engine does not answer (an old engine, no such table).
std::optional<std::vector<EngineColumn>> EngineColumns(const OdbcConnection& connection, const std::u16string& table);

// The type of each of `columns` of `table` as the driver reads its values;
// none when the driver cannot describe them.
std::optional<std::vector<OdbcColumn>> DescribedColumns(const OdbcConnection& connection, const std::u16string& table,
                                                        const std::vector<std::u16string>& columns);

struct EngineIndexColumn {
    std::u16string index;
    bool unique = false;
    bool primaryKey = false;
    int64_t ordinal = 1;  // place in the index from 1
    std::optional<std::u16string> column;  // none for an expression
    bool descending = false;
};

// The name under which the key of a rowid table, which has no index of its
// own, is listed: the one the driver gives it, which the engine reserves.
inline constexpr const char16_t* ROWID_KEY_INDEX = u"sqlite_autoindex_0";

// The key columns of every index of `table` in key order, the rowid key
// among them when the table has one. None when the engine does not answer.
std::optional<std::vector<EngineIndexColumn>> EngineIndexes(const OdbcConnection& connection,
                                                            const std::u16string& table);

}  // namespace msdasql::provider
