// The driver's own entries for what is inside one table: its parameters (of a
// stored procedure or a command), its indexes and its foreign keys. The column
// entries are the rowset field reader's (DbFieldEntry). Each list is owned by
// the caller of the reader that fills it.
#pragma once

#include <cstdint>
#include <list>

#include "ado/query/rowseth.h"
#include "tamlib/SWCharString.h"

// One parameter of a procedure or a command. Directions are ADO's numbering:
// 1 input, 2 output, 3 input-output, 4 return value.
struct DbParameterEntry {
    TamLib500::SWCharString name;
    TamLib500::SWCharString description;
    uint32_t direction = 0;
    uint32_t valueType = 0;
    uint32_t byteSize = 0;
    uint32_t flags = 0;
    uint32_t fifthWord = 0;
    uint8_t nullable = 0;
    uint8_t hasDefault = 0;
    TamLib500::SWCharString defaultText;
    TamLib500::SWCharString typeName;  // as the provider declares it; may be empty
};
using DbParameterEntryList = std::list<DbParameterEntry>;

// The time limit, in seconds, of a run that learns a procedure's result
// columns: the logon's limit, or none (0) when the logon sets none.
int32_t ProcedureRunTimeout(uint32_t logonTimeLimit);

// One index with its columns in key order.
struct DbIndexEntry {
    TamLib500::SWCharString name;
    uint8_t primaryKey = 0;
    uint8_t unique = 0;
    std::list<TamLib500::SWCharString> columnNames;

    DbIndexEntry() = default;
    // The first column is kept only when it is not empty.
    DbIndexEntry(TamLib500::SWCharString name, bool primaryKey, bool unique,
                 const TamLib500::SWCharString& firstColumn);
};
using DbIndexEntryList = std::list<DbIndexEntry>;

// One foreign key; the n-th foreign column refers to the n-th primary column.
// Table names are fully qualified.
struct DbForeignKeyEntry {
    TamLib500::SWCharString pkName;
    TamLib500::SWCharString fkName;
    TamLib500::SWCharString pkTableName;
    TamLib500::SWCharString fkTableName;
    std::list<TamLib500::SWCharString> pkColumnNames;
    std::list<TamLib500::SWCharString> fkColumnNames;

    DbForeignKeyEntry() = default;
    // Each first column is kept only when it is not empty.
    DbForeignKeyEntry(TamLib500::SWCharString pkName, TamLib500::SWCharString fkName,
                      TamLib500::SWCharString pkTableName, TamLib500::SWCharString fkTableName,
                      const TamLib500::SWCharString& firstPkColumn, const TamLib500::SWCharString& firstFkColumn);
};
using DbForeignKeyEntryList = std::list<DbForeignKeyEntry>;

// Removes every later entry whose name (compared exactly) an earlier one
// already has; the first of each name stays in its place. Always 0.
uint32_t RemoveDuplicateFields(DbFieldEntryList& fields);

// The name under which a stored-procedure record is looked up: a record named
// "Proc(name)" (any case) stands for name; any other name is taken as it is.
TamLib500::SWCharString ProcedureLookupName(const WCHAR* recordName);

// The queries that find a synonym's base table; each value is a string
// literal with its quotes doubled.
TamLib500::SWCharString buildOracleSynonymQuery(const TamLib500::SWCharString& tableName,
                                                const TamLib500::SWCharString& owner);
TamLib500::SWCharString buildSqlServerSynonymQuery(const TamLib500::SWCharString& tableName);
