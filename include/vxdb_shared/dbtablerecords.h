// The table records the host and the driver exchange: table-list options and
// filters, the qualifier tree, tables, their fields and their parameters.
// Each record begins with its own size; see dbrecords.h for the rules of
// copies and ownership.
#pragma once

#include "win32/wintypes.h"

#include "vxdb_shared/dbproperty.h"
#include "vxdb_shared/dbvalue.h"

#ifndef __cplusplus
typedef struct DbTableInfoOptions DbTableInfoOptions;
typedef struct DbTableListFilter DbTableListFilter;
typedef struct DbTableQualifiers DbTableQualifiers;
typedef struct DbTableInfo DbTableInfo;
typedef struct DbFieldInfo DbFieldInfo;
typedef struct DbParameterInfo DbParameterInfo;
#endif

struct DbTableInfoOptions {
    uint32_t size;
    uint32_t option1;
    uint16_t unqualifiedName;
    uint16_t reserved_[3];

#ifdef __cplusplus
    DbTableInfoOptions();
    explicit DbTableInfoOptions(const DbTableInfoOptions* other);
#endif
};
static_assert(sizeof(DbTableInfoOptions) == 16);
static_assert(offsetof(DbTableInfoOptions, size) == 0);
static_assert(offsetof(DbTableInfoOptions, option1) == 4);
static_assert(offsetof(DbTableInfoOptions, unqualifiedName) == 8);

// What DbFetchTableList lists; a switch is on when it is not 0.
struct DbTableListFilter {
    uint32_t size;
    uint16_t tables;
    uint16_t views;
    uint16_t systemTables;
    uint16_t synonyms;
    uint16_t storedProcedures;  // 0: procedures are not read at all
    uint16_t aliases;
    uint32_t maxCount;  // 0: no limit
    uint32_t reserved_;
    const WCHAR* namePattern;   // SQL LIKE pattern; null or empty accepts every name
    const WCHAR* ownerPattern;  // SQL LIKE pattern for the owner

#ifdef __cplusplus
    // Every type on, no limit, no patterns.
    DbTableListFilter();
    // The fields that `other`'s size covers (the pattern texts stay the
    // host's); defaults for the rest.
    explicit DbTableListFilter(const DbTableListFilter* other);
#endif
};
static_assert(sizeof(DbTableListFilter) == 40);
static_assert(offsetof(DbTableListFilter, size) == 0);
static_assert(offsetof(DbTableListFilter, tables) == 4);
static_assert(offsetof(DbTableListFilter, views) == 6);
static_assert(offsetof(DbTableListFilter, systemTables) == 8);
static_assert(offsetof(DbTableListFilter, synonyms) == 10);
static_assert(offsetof(DbTableListFilter, storedProcedures) == 12);
static_assert(offsetof(DbTableListFilter, aliases) == 14);
static_assert(offsetof(DbTableListFilter, maxCount) == 16);
static_assert(offsetof(DbTableListFilter, namePattern) == 24);
static_assert(offsetof(DbTableListFilter, ownerPattern) == 32);

// A node of a qualifier tree (catalog, schema, ...).
struct DbTableQualifiers {
    uint32_t size;
    uint32_t reserved0_;
    WCHAR* name;
    DbTableQualifiers* parent;  // not owned; null at the top level
    uint32_t nChildren;
    uint32_t reserved1_;
    DbTableQualifiers** children;
    void** extra;  // a second owned array, null from the driver

#ifdef __cplusplus
    DbTableQualifiers();
    DbTableQualifiers(const DbTableQualifiers&) = delete;
    DbTableQualifiers& operator=(const DbTableQualifiers&) = delete;
    ~DbTableQualifiers();
#endif
};
static_assert(sizeof(DbTableQualifiers) == 48);
static_assert(offsetof(DbTableQualifiers, size) == 0);
static_assert(offsetof(DbTableQualifiers, name) == 8);
static_assert(offsetof(DbTableQualifiers, parent) == 16);
static_assert(offsetof(DbTableQualifiers, nChildren) == 24);
static_assert(offsetof(DbTableQualifiers, children) == 32);
static_assert(offsetof(DbTableQualifiers, extra) == 40);

// A table, view, procedure, synonym, alias or command.
struct DbTableInfo {
    uint32_t size;
    uint32_t reserved0_;
    WCHAR* name;
    WCHAR* description;
    WCHAR* qualifiedName;
    uint32_t nQualifiers;
    uint32_t reserved1_;
    WCHAR** qualifiers;  // nQualifiers names, outermost first
    uint32_t tableType;
    uint32_t reserved2_;
    WCHAR* alias;
    uint16_t flag1;
    uint16_t usableInSql;  // the table can take part in SQL statements
    uint32_t reserved3_;
    WCHAR* trailingText1;
    uint16_t trailingWord;
    uint16_t reserved4_[3];
    WCHAR* trailingText2;
    uint8_t* data;  // for a command table, its NUL-terminated wide text
    uint32_t dataLength;
    uint16_t ownsData;
    uint16_t reserved5_;
    WCHAR** qualifierTexts;  // nQualifiers texts, or null
    uint16_t trailingFlag1;
    uint16_t trailingFlag2;
    uint32_t reserved6_;
    DbPropertyCollection* properties;

#ifdef __cplusplus
    DbTableInfo();
    explicit DbTableInfo(const DbTableInfo* other);
    DbTableInfo(const DbTableInfo&) = delete;
    DbTableInfo& operator=(const DbTableInfo&) = delete;
    ~DbTableInfo();
#endif
};
static_assert(sizeof(DbTableInfo) == 136);
static_assert(offsetof(DbTableInfo, size) == 0);
static_assert(offsetof(DbTableInfo, name) == 8);
static_assert(offsetof(DbTableInfo, description) == 16);
static_assert(offsetof(DbTableInfo, qualifiedName) == 24);
static_assert(offsetof(DbTableInfo, nQualifiers) == 32);
static_assert(offsetof(DbTableInfo, qualifiers) == 40);
static_assert(offsetof(DbTableInfo, tableType) == 48);
static_assert(offsetof(DbTableInfo, alias) == 56);
static_assert(offsetof(DbTableInfo, flag1) == 64);
static_assert(offsetof(DbTableInfo, usableInSql) == 66);
static_assert(offsetof(DbTableInfo, trailingText1) == 72);
static_assert(offsetof(DbTableInfo, trailingWord) == 80);
static_assert(offsetof(DbTableInfo, trailingText2) == 88);
static_assert(offsetof(DbTableInfo, data) == 96);
static_assert(offsetof(DbTableInfo, dataLength) == 104);
static_assert(offsetof(DbTableInfo, ownsData) == 108);
static_assert(offsetof(DbTableInfo, qualifierTexts) == 112);
static_assert(offsetof(DbTableInfo, trailingFlag1) == 120);
static_assert(offsetof(DbTableInfo, trailingFlag2) == 122);
static_assert(offsetof(DbTableInfo, properties) == 128);

enum DbFieldKind VX_ENUM_BASE(uint32_t) {
    DbFieldKind_Column = 1,
    DbFieldKind_Expression = 2,  // name is the alias, expression the SQL text
};

// A field of a table, a rowset, a query or a structured column.
struct DbFieldInfo {
    uint32_t size;
    uint32_t reserved0_;
    DbTableInfo* table;  // not owned
    uint32_t fieldKind;
    uint32_t reserved1_;
    WCHAR* name;
    WCHAR* expression;
    uint32_t summaryOperation;
    uint32_t reserved2_;
    WCHAR* description;
    uint32_t valueType;
    uint32_t nBytesInField;
    uint32_t flags;
    uint32_t word4;
    WCHAR* trailingText;
    uint32_t trailingWord;
    uint32_t reserved3_;

#ifdef __cplusplus
    DbFieldInfo();
    explicit DbFieldInfo(const DbFieldInfo* other);
    DbFieldInfo(const DbFieldInfo&) = delete;
    DbFieldInfo& operator=(const DbFieldInfo&) = delete;
    ~DbFieldInfo();
#endif
};
static_assert(sizeof(DbFieldInfo) == 88);
static_assert(offsetof(DbFieldInfo, size) == 0);
static_assert(offsetof(DbFieldInfo, table) == 8);
static_assert(offsetof(DbFieldInfo, fieldKind) == 16);
static_assert(offsetof(DbFieldInfo, name) == 24);
static_assert(offsetof(DbFieldInfo, expression) == 32);
static_assert(offsetof(DbFieldInfo, summaryOperation) == 40);
static_assert(offsetof(DbFieldInfo, description) == 48);
static_assert(offsetof(DbFieldInfo, valueType) == 56);
static_assert(offsetof(DbFieldInfo, nBytesInField) == 60);
static_assert(offsetof(DbFieldInfo, flags) == 64);
static_assert(offsetof(DbFieldInfo, word4) == 68);
static_assert(offsetof(DbFieldInfo, trailingText) == 72);
static_assert(offsetof(DbFieldInfo, trailingWord) == 80);

// Destroys each non-null record of the list, then the array.
void FreeFieldInfoItems(uint32_t count, DbFieldInfo** items);

enum DbParameterDirection VX_ENUM_BASE(uint32_t) {
    DbParameterDirection_Input = 1,
    DbParameterDirection_Output = 2,
    DbParameterDirection_InputOutput = 3,
    DbParameterDirection_ReturnValue = 4,
};

// A parameter of a procedure, a command or a query.
struct DbParameterInfo {
#ifdef __cplusplus
    static constexpr int TRAILING_WORDS = 6;  // the length of trailingWords
#endif

    uint32_t size;
    uint32_t reserved0_;
    WCHAR* name;
    WCHAR* description;
    uint32_t direction;
    uint32_t valueType;
    uint32_t byteSize;
    uint32_t flags;
    uint32_t word5;
    uint16_t nullable;
    uint16_t word2;
    uint16_t word3;
    uint16_t reserved1_[3];
    DbValue* defaultValue;
    uint16_t trailingWords[6];
    uint16_t trailingWord7;
    uint16_t reserved2_;

#ifdef __cplusplus
    DbParameterInfo();
    explicit DbParameterInfo(const DbParameterInfo* other);
    DbParameterInfo(const DbParameterInfo&) = delete;
    DbParameterInfo& operator=(const DbParameterInfo&) = delete;
    ~DbParameterInfo();
#endif
};
static_assert(sizeof(DbParameterInfo) == 80);
static_assert(offsetof(DbParameterInfo, size) == 0);
static_assert(offsetof(DbParameterInfo, name) == 8);
static_assert(offsetof(DbParameterInfo, description) == 16);
static_assert(offsetof(DbParameterInfo, direction) == 24);
static_assert(offsetof(DbParameterInfo, valueType) == 28);
static_assert(offsetof(DbParameterInfo, byteSize) == 32);
static_assert(offsetof(DbParameterInfo, flags) == 36);
static_assert(offsetof(DbParameterInfo, word5) == 40);
static_assert(offsetof(DbParameterInfo, nullable) == 44);
static_assert(offsetof(DbParameterInfo, word2) == 46);
static_assert(offsetof(DbParameterInfo, word3) == 48);
static_assert(offsetof(DbParameterInfo, defaultValue) == 56);
static_assert(offsetof(DbParameterInfo, trailingWords) == 64);
static_assert(offsetof(DbParameterInfo, trailingWord7) == 76);
// Destroys each non-null record and the array; null is accepted.
void FreeParameterInfoItems(uint32_t count, DbParameterInfo** items);
