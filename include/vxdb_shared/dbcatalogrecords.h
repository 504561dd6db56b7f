// The catalog-detail records the host and the driver exchange: indexes and
// their key columns, foreign keys, child tables and child rowsets.
// Each record begins with its own size; see dbrecords.h for the rules of
// copies and ownership.
#pragma once

#include "win32/wintypes.h"

#include "vxdb_shared/dbtablerecords.h"

#ifndef __cplusplus
typedef struct DbIndexInfo DbIndexInfo;
typedef struct DbKeyColumnInfo DbKeyColumnInfo;
typedef struct DbForeignKeyInfo DbForeignKeyInfo;
typedef struct DbChildTableInfo DbChildTableInfo;
typedef struct DbChildRowsetInfo DbChildRowsetInfo;
#endif

struct DbIndexInfo {
    uint32_t size;
    uint32_t reserved0_;
    WCHAR* name;
    uint32_t nColumns;
    uint32_t reserved1_;
    WCHAR** columns;
    uint16_t primaryKey;
    uint16_t unique;
    uint32_t reserved2_;

#ifdef __cplusplus
    DbIndexInfo();
    DbIndexInfo(const DbIndexInfo&) = delete;
    DbIndexInfo& operator=(const DbIndexInfo&) = delete;
    ~DbIndexInfo();
#endif
};
static_assert(sizeof(DbIndexInfo) == 40);
static_assert(offsetof(DbIndexInfo, size) == 0);
static_assert(offsetof(DbIndexInfo, name) == 8);
static_assert(offsetof(DbIndexInfo, nColumns) == 16);
static_assert(offsetof(DbIndexInfo, columns) == 24);
static_assert(offsetof(DbIndexInfo, primaryKey) == 32);
static_assert(offsetof(DbIndexInfo, unique) == 34);
// Destroys each non-null record and the array; null is accepted.
void FreeIndexInfoItems(uint32_t count, DbIndexInfo** items);

// Column pairs of a foreign key; also the qualifier record of a child table.
struct DbKeyColumnInfo {
    uint32_t size;
    uint32_t reserved0_;
    WCHAR* foreignTable;  // the referencing table
    WCHAR* primaryTable;  // the referenced table
    uint32_t nColumns;
    uint32_t reserved1_;
    WCHAR** foreignColumns;
    WCHAR** primaryColumns;  // pairwise with foreignColumns

#ifdef __cplusplus
    DbKeyColumnInfo();
    DbKeyColumnInfo(const DbKeyColumnInfo&) = delete;
    DbKeyColumnInfo& operator=(const DbKeyColumnInfo&) = delete;
    ~DbKeyColumnInfo();
#endif
};
static_assert(sizeof(DbKeyColumnInfo) == 48);
static_assert(offsetof(DbKeyColumnInfo, size) == 0);
static_assert(offsetof(DbKeyColumnInfo, foreignTable) == 8);
static_assert(offsetof(DbKeyColumnInfo, primaryTable) == 16);
static_assert(offsetof(DbKeyColumnInfo, nColumns) == 24);
static_assert(offsetof(DbKeyColumnInfo, foreignColumns) == 32);
static_assert(offsetof(DbKeyColumnInfo, primaryColumns) == 40);

struct DbForeignKeyInfo {
    uint32_t size;
    uint32_t reserved0_;
    WCHAR* primaryKeyName;
    WCHAR* foreignKeyName;
    DbKeyColumnInfo* keyColumns;
    uint32_t trailingWord1;
    uint32_t trailingWord2;

#ifdef __cplusplus
    DbForeignKeyInfo();
    DbForeignKeyInfo(const DbForeignKeyInfo&) = delete;
    DbForeignKeyInfo& operator=(const DbForeignKeyInfo&) = delete;
    ~DbForeignKeyInfo();
#endif
};
static_assert(sizeof(DbForeignKeyInfo) == 40);
static_assert(offsetof(DbForeignKeyInfo, size) == 0);
static_assert(offsetof(DbForeignKeyInfo, primaryKeyName) == 8);
static_assert(offsetof(DbForeignKeyInfo, foreignKeyName) == 16);
static_assert(offsetof(DbForeignKeyInfo, keyColumns) == 24);
static_assert(offsetof(DbForeignKeyInfo, trailingWord1) == 32);
static_assert(offsetof(DbForeignKeyInfo, trailingWord2) == 36);
// Destroys each non-null record and the array; null is accepted.
void FreeForeignKeyInfoItems(uint32_t count, DbForeignKeyInfo** items);

struct DbChildTableInfo {
    uint32_t size;
    uint32_t reserved0_;
    WCHAR* name;
    DbKeyColumnInfo* qualifiers;
    uint16_t flag;
    uint16_t reserved1_[3];

#ifdef __cplusplus
    DbChildTableInfo();
    DbChildTableInfo(const DbChildTableInfo&) = delete;
    DbChildTableInfo& operator=(const DbChildTableInfo&) = delete;
    ~DbChildTableInfo();
#endif
};
static_assert(sizeof(DbChildTableInfo) == 32);
static_assert(offsetof(DbChildTableInfo, size) == 0);
static_assert(offsetof(DbChildTableInfo, name) == 8);
static_assert(offsetof(DbChildTableInfo, qualifiers) == 16);
static_assert(offsetof(DbChildTableInfo, flag) == 24);

// A chapter column of a rowset.
struct DbChildRowsetInfo {
    uint32_t size;
    uint32_t reserved0_;
    DbChildTableInfo* table;
    WCHAR* name1;
    WCHAR* name2;

#ifdef __cplusplus
    DbChildRowsetInfo();
    DbChildRowsetInfo(const DbChildRowsetInfo&) = delete;
    DbChildRowsetInfo& operator=(const DbChildRowsetInfo&) = delete;
    ~DbChildRowsetInfo();
#endif
};
static_assert(sizeof(DbChildRowsetInfo) == 32);
static_assert(offsetof(DbChildRowsetInfo, size) == 0);
static_assert(offsetof(DbChildRowsetInfo, table) == 8);
static_assert(offsetof(DbChildRowsetInfo, name1) == 16);
static_assert(offsetof(DbChildRowsetInfo, name2) == 24);

// Destroys each non-null record of the list, then the array.
void FreeChildRowsetInfoItems(uint32_t count, DbChildRowsetInfo** items);
