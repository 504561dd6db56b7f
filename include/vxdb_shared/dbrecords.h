// The records the host and the driver exchange through the exports. Each
// begins with its own size. A host may hand in an older, shorter record: a copy
// reads a trailing field only when the source's size covers it and otherwise
// keeps the constructor's default. Strings and arrays are new[]-allocated and
// owned; copies are deep; a null source gives a default record.
#pragma once

#include "win32/wintypes.h"

#include "vxdb_shared/dbproperty.h"
#include "vxdb_shared/dbvalue.h"

#ifndef __cplusplus
typedef struct DbLogonInfo DbLogonInfo;
typedef struct DbMatchLogonOptions DbMatchLogonOptions;
typedef struct DbLogonOptions DbLogonOptions;
typedef struct DbTableInfoOptions DbTableInfoOptions;
typedef struct DbTableListFilter DbTableListFilter;
typedef struct DbTableQualifiers DbTableQualifiers;
typedef struct DbTableInfo DbTableInfo;
typedef struct DbFieldInfo DbFieldInfo;
typedef struct DbParameterInfo DbParameterInfo;
typedef struct DbIndexInfo DbIndexInfo;
typedef struct DbKeyColumnInfo DbKeyColumnInfo;
typedef struct DbForeignKeyInfo DbForeignKeyInfo;
typedef struct DbChildTableInfo DbChildTableInfo;
typedef struct DbChildRowsetInfo DbChildRowsetInfo;
typedef struct DbOptionTextEntry DbOptionTextEntry;
typedef struct DbOptionTextBlock DbOptionTextBlock;
typedef struct DbQueryOptions DbQueryOptions;
typedef struct DbServerFunctionArg DbServerFunctionArg;
typedef struct DbServerFunctionAddInfo DbServerFunctionAddInfo;
typedef struct DbServerFunctionInfo DbServerFunctionInfo;
typedef struct DbServerFunctionCategory DbServerFunctionCategory;
typedef struct DbServerFunctionCategoryList DbServerFunctionCategoryList;
typedef struct DbSortField DbSortField;
typedef struct DbGroupField DbGroupField;
typedef struct DbTopNInfo DbTopNInfo;
typedef struct DbSelectionLeaf DbSelectionLeaf;
typedef struct DbSelectionNode DbSelectionNode;
typedef struct DbLinkTree DbLinkTree;
typedef struct DbJoinTree DbJoinTree;
typedef struct DbQueryDefinition DbQueryDefinition;
#endif

struct DbLogonInfo {
    uint32_t size;
    uint32_t reserved0_;
    DbPropertyCollection* logonProperties;
    uint8_t* data;  // bytes the host attaches to the logon
    uint32_t dataLength;
    uint16_t ownsData;  // not 0: freeing the record frees the block
    uint16_t reserved1_;
    DbValue* token;

#ifdef __cplusplus
    DbLogonInfo();
    explicit DbLogonInfo(const DbLogonInfo* other);
    DbLogonInfo(const DbLogonInfo&) = delete;
    DbLogonInfo& operator=(const DbLogonInfo&) = delete;
    ~DbLogonInfo();
#endif
};
static_assert(sizeof(DbLogonInfo) == 40);
static_assert(offsetof(DbLogonInfo, size) == 0);
static_assert(offsetof(DbLogonInfo, logonProperties) == 8);
static_assert(offsetof(DbLogonInfo, data) == 16);
static_assert(offsetof(DbLogonInfo, dataLength) == 24);
static_assert(offsetof(DbLogonInfo, ownsData) == 28);
static_assert(offsetof(DbLogonInfo, token) == 32);

// How DbMatchLogonInfo compares two logons; nothing past the flag is read.
struct DbMatchLogonOptions {
    uint32_t size;
    uint16_t matchAuthenticationProps;  // not 0: the authentication properties must match too
    uint16_t reserved_;
};
static_assert(sizeof(DbMatchLogonOptions) == 8);
static_assert(offsetof(DbMatchLogonOptions, size) == 0);
static_assert(offsetof(DbMatchLogonOptions, matchAuthenticationProps) == 4);

struct DbLogonOptions {
    uint32_t size;
    uint16_t asyncExecution;  // open the connection asynchronously
    uint16_t option2;
    uint16_t option3;
    uint16_t option4;
    uint16_t option5;
    uint16_t option6;

#ifdef __cplusplus
    DbLogonOptions();
    explicit DbLogonOptions(const DbLogonOptions* other);
#endif
};
static_assert(sizeof(DbLogonOptions) == 16);
static_assert(offsetof(DbLogonOptions, size) == 0);
static_assert(offsetof(DbLogonOptions, asyncExecution) == 4);
static_assert(offsetof(DbLogonOptions, option2) == 6);
static_assert(offsetof(DbLogonOptions, option3) == 8);
static_assert(offsetof(DbLogonOptions, option4) == 10);
static_assert(offsetof(DbLogonOptions, option5) == 12);
static_assert(offsetof(DbLogonOptions, option6) == 14);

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

struct DbOptionTextEntry {
    uint16_t word;
    uint16_t reserved_[3];
    WCHAR* text1;
    WCHAR* text2;
};
static_assert(sizeof(DbOptionTextEntry) == 24);
static_assert(offsetof(DbOptionTextEntry, word) == 0);
static_assert(offsetof(DbOptionTextEntry, text1) == 8);
static_assert(offsetof(DbOptionTextEntry, text2) == 16);

// Three entries of a word and two texts; no size field.
struct DbOptionTextBlock {
#ifdef __cplusplus
    static constexpr int ENTRIES = 3;  // the length of entries
#endif
    DbOptionTextEntry entries[3];

#ifdef __cplusplus
    DbOptionTextBlock();
    explicit DbOptionTextBlock(const DbOptionTextBlock* other);
    DbOptionTextBlock(const DbOptionTextBlock&) = delete;
    DbOptionTextBlock& operator=(const DbOptionTextBlock&) = delete;
    ~DbOptionTextBlock();
#endif
};
static_assert(sizeof(DbOptionTextBlock) == 72);
static_assert(offsetof(DbOptionTextBlock, entries) == 0);

struct DbQueryOptions {
    uint32_t size;
    uint32_t maxRecords;  // 0: no limit
    uint16_t asyncExecution;
    uint16_t scrollableCursor;
    uint16_t useBookmarks;
    uint16_t option14;
    DbOptionTextBlock* textBlock;
    uint16_t option24;
    uint16_t option26;
    uint16_t option28;
    uint16_t reserved_;

#ifdef __cplusplus
    DbQueryOptions();
    explicit DbQueryOptions(const DbQueryOptions* other);
    DbQueryOptions(const DbQueryOptions&) = delete;
    DbQueryOptions& operator=(const DbQueryOptions&) = delete;
    ~DbQueryOptions();
#endif
};
static_assert(sizeof(DbQueryOptions) == 32);
static_assert(offsetof(DbQueryOptions, size) == 0);
static_assert(offsetof(DbQueryOptions, maxRecords) == 4);
static_assert(offsetof(DbQueryOptions, asyncExecution) == 8);
static_assert(offsetof(DbQueryOptions, scrollableCursor) == 10);
static_assert(offsetof(DbQueryOptions, useBookmarks) == 12);
static_assert(offsetof(DbQueryOptions, option14) == 14);
static_assert(offsetof(DbQueryOptions, textBlock) == 16);
static_assert(offsetof(DbQueryOptions, option24) == 24);
static_assert(offsetof(DbQueryOptions, option26) == 26);
static_assert(offsetof(DbQueryOptions, option28) == 28);

struct DbServerFunctionArg {
    uint32_t size;
    uint32_t reserved0_;
    WCHAR* name;
    uint32_t valueType;
    uint32_t reserved1_;

#ifdef __cplusplus
    DbServerFunctionArg();
    DbServerFunctionArg(const DbServerFunctionArg&) = delete;
    DbServerFunctionArg& operator=(const DbServerFunctionArg&) = delete;
    ~DbServerFunctionArg();
#endif
};
static_assert(sizeof(DbServerFunctionArg) == 24);
static_assert(offsetof(DbServerFunctionArg, size) == 0);
static_assert(offsetof(DbServerFunctionArg, name) == 8);
static_assert(offsetof(DbServerFunctionArg, valueType) == 16);

struct DbServerFunctionAddInfo {
    uint32_t size;
    uint32_t nEntries;
    DbServerFunctionArg** entries;
    uint32_t typeIndex;  // 2: the SQL type map
    uint32_t reserved_;

#ifdef __cplusplus
    DbServerFunctionAddInfo();
    DbServerFunctionAddInfo(const DbServerFunctionAddInfo&) = delete;
    DbServerFunctionAddInfo& operator=(const DbServerFunctionAddInfo&) = delete;
    ~DbServerFunctionAddInfo();
#endif
};
static_assert(sizeof(DbServerFunctionAddInfo) == 24);
static_assert(offsetof(DbServerFunctionAddInfo, size) == 0);
static_assert(offsetof(DbServerFunctionAddInfo, nEntries) == 4);
static_assert(offsetof(DbServerFunctionAddInfo, entries) == 8);
static_assert(offsetof(DbServerFunctionAddInfo, typeIndex) == 16);

struct DbServerFunctionInfo {
    uint32_t size;
    uint32_t reserved0_;
    WCHAR* name;
    uint32_t resultType;
    uint32_t nArguments;
    DbServerFunctionArg** arguments;
    DbServerFunctionAddInfo* addInfo;  // or null
    uint32_t flags;
    uint32_t reserved1_;

#ifdef __cplusplus
    DbServerFunctionInfo();
    DbServerFunctionInfo(const DbServerFunctionInfo&) = delete;
    DbServerFunctionInfo& operator=(const DbServerFunctionInfo&) = delete;
    ~DbServerFunctionInfo();
#endif
};
static_assert(sizeof(DbServerFunctionInfo) == 48);
static_assert(offsetof(DbServerFunctionInfo, size) == 0);
static_assert(offsetof(DbServerFunctionInfo, name) == 8);
static_assert(offsetof(DbServerFunctionInfo, resultType) == 16);
static_assert(offsetof(DbServerFunctionInfo, nArguments) == 20);
static_assert(offsetof(DbServerFunctionInfo, arguments) == 24);
static_assert(offsetof(DbServerFunctionInfo, addInfo) == 32);
static_assert(offsetof(DbServerFunctionInfo, flags) == 40);

struct DbServerFunctionCategory {
    uint32_t size;
    uint32_t reserved0_;
    WCHAR* name;
    uint32_t nFunctions;
    uint32_t reserved1_;
    DbServerFunctionInfo** functions;

#ifdef __cplusplus
    DbServerFunctionCategory();
    DbServerFunctionCategory(const DbServerFunctionCategory&) = delete;
    DbServerFunctionCategory& operator=(const DbServerFunctionCategory&) = delete;
    ~DbServerFunctionCategory();
#endif
};
static_assert(sizeof(DbServerFunctionCategory) == 32);
static_assert(offsetof(DbServerFunctionCategory, size) == 0);
static_assert(offsetof(DbServerFunctionCategory, name) == 8);
static_assert(offsetof(DbServerFunctionCategory, nFunctions) == 16);
static_assert(offsetof(DbServerFunctionCategory, functions) == 24);

// The list header of the server functions: the DbPropertyCollection layout.
struct DbServerFunctionCategoryList {
    uint32_t size;
    uint32_t count;
    DbServerFunctionCategory** categories;

#ifdef __cplusplus
    DbServerFunctionCategoryList();
#endif
};
static_assert(sizeof(DbServerFunctionCategoryList) == 16);
static_assert(offsetof(DbServerFunctionCategoryList, size) == 0);
static_assert(offsetof(DbServerFunctionCategoryList, count) == 4);
static_assert(offsetof(DbServerFunctionCategoryList, categories) == 8);

// Destroys every category and the category array; the header itself is the
// caller's. Null is a no-op.
void FreeServerFunctionCategories(DbServerFunctionCategoryList* list);

// ---- Query definition: how a report's data is asked for. The codes these
// records carry (operators, summaries, join kinds) are in dbquerycodes.h.

struct DbSortField {
    uint32_t size;
    uint32_t reserved0_;
    DbFieldInfo* field;  // owned
    uint16_t ascending;  // not 0: ascending
    uint16_t reserved1_[3];

#ifdef __cplusplus
    DbSortField();
    DbSortField(const DbSortField&) = delete;
    DbSortField& operator=(const DbSortField&) = delete;
    ~DbSortField();
#endif
};
static_assert(sizeof(DbSortField) == 24);
static_assert(offsetof(DbSortField, size) == 0);
static_assert(offsetof(DbSortField, field) == 8);
static_assert(offsetof(DbSortField, ascending) == 16);

struct DbGroupField {
    uint32_t size;
    uint32_t reserved0_;
    DbFieldInfo* field;  // owned

#ifdef __cplusplus
    DbGroupField();
    DbGroupField(const DbGroupField&) = delete;
    DbGroupField& operator=(const DbGroupField&) = delete;
    ~DbGroupField();
#endif
};
static_assert(sizeof(DbGroupField) == 16);
static_assert(offsetof(DbGroupField, size) == 0);
static_assert(offsetof(DbGroupField, field) == 8);

// Keeps the numToDo groups of groupField that rank first by the summary of
// summaryField.
struct DbTopNInfo {
    uint32_t size;
    uint32_t reserved0_;
    DbFieldInfo* groupField;    // owned
    DbFieldInfo* summaryField;  // owned
    uint16_t doTopN;
    uint16_t reserved1_;
    int32_t numToDo;  // -1: every group
    uint16_t includeTies;
    uint16_t includeOthers;
    uint32_t reserved2_;
    uint64_t reserved3_;

#ifdef __cplusplus
    DbTopNInfo();
    DbTopNInfo(const DbTopNInfo&) = delete;
    DbTopNInfo& operator=(const DbTopNInfo&) = delete;
    ~DbTopNInfo();
#endif
};
static_assert(sizeof(DbTopNInfo) == 48);
static_assert(offsetof(DbTopNInfo, size) == 0);
static_assert(offsetof(DbTopNInfo, groupField) == 8);
static_assert(offsetof(DbTopNInfo, summaryField) == 16);
static_assert(offsetof(DbTopNInfo, doTopN) == 24);
static_assert(offsetof(DbTopNInfo, numToDo) == 28);
static_assert(offsetof(DbTopNInfo, includeTies) == 32);
static_assert(offsetof(DbTopNInfo, includeOthers) == 34);

struct DbSelectionLeaf {
    uint32_t size;
    uint32_t reserved0_;
    DbFieldInfo* field;  // owned
    uint32_t comparison;
    uint32_t reserved1_;
    DbValue* value;  // owned, may be null

#ifdef __cplusplus
    DbSelectionLeaf();
    DbSelectionLeaf(const DbSelectionLeaf&) = delete;
    DbSelectionLeaf& operator=(const DbSelectionLeaf&) = delete;
    ~DbSelectionLeaf();
#endif
};
static_assert(sizeof(DbSelectionLeaf) == 32);
static_assert(offsetof(DbSelectionLeaf, size) == 0);
static_assert(offsetof(DbSelectionLeaf, field) == 8);
static_assert(offsetof(DbSelectionLeaf, comparison) == 16);
static_assert(offsetof(DbSelectionLeaf, value) == 24);

// A node of a selection tree: kinds 1 and 2 combine their children, kind 3
// holds a comparison leaf.
struct DbSelectionNode {
    uint32_t size;
    int32_t kind;
    uint32_t nChildren;
    uint32_t reserved0_;
    DbSelectionNode** children;
    DbSelectionLeaf* leaf;

#ifdef __cplusplus
    // A deep copy of the source's tree, or an empty node (kind 0).
    explicit DbSelectionNode(const DbSelectionNode* other = nullptr);
    DbSelectionNode(const DbSelectionNode&) = delete;
    DbSelectionNode& operator=(const DbSelectionNode&) = delete;
    ~DbSelectionNode();
#endif
};
static_assert(sizeof(DbSelectionNode) == 32);
static_assert(offsetof(DbSelectionNode, size) == 0);
static_assert(offsetof(DbSelectionNode, kind) == 4);
static_assert(offsetof(DbSelectionNode, nChildren) == 8);
static_assert(offsetof(DbSelectionNode, children) == 16);
static_assert(offsetof(DbSelectionNode, leaf) == 24);

struct DbLinkTree;

// A join tree node: an operator node joins its two subtrees, a leaf names a
// table of the definition.
struct DbJoinTree {
    uint32_t size;
    uint32_t operatorType;
    DbJoinTree* left;   // owned
    DbJoinTree* right;  // owned
    DbTableInfo* table;  // not owned
    WCHAR* text;         // owned
    DbLinkTree* linkTree;  // owned: the join's condition
    DbJoinTree* parent;    // not owned; null at the root
    uint16_t word1;
    uint16_t word2;
    uint16_t word3;
    uint16_t reserved0_;
    uint32_t nodeKind;
    uint32_t reserved1_;
    uint64_t trailingField;
    uint16_t trailingWord;
    uint16_t reserved2_[3];

#ifdef __cplusplus
    // A copy of the source's tree below it, or a default (empty) node.
    explicit DbJoinTree(const DbJoinTree* other = nullptr);
    DbJoinTree(const DbJoinTree&) = delete;
    DbJoinTree& operator=(const DbJoinTree&) = delete;
    ~DbJoinTree();

    // Trace lines of this node and everything below it.
    static void dump(const DbJoinTree* node, uint32_t level, const WCHAR* title, int32_t traceLevel);
#endif
};
static_assert(sizeof(DbJoinTree) == 88);
static_assert(offsetof(DbJoinTree, size) == 0);
static_assert(offsetof(DbJoinTree, operatorType) == 4);
static_assert(offsetof(DbJoinTree, left) == 8);
static_assert(offsetof(DbJoinTree, right) == 16);
static_assert(offsetof(DbJoinTree, table) == 24);
static_assert(offsetof(DbJoinTree, text) == 32);
static_assert(offsetof(DbJoinTree, linkTree) == 40);
static_assert(offsetof(DbJoinTree, parent) == 48);
static_assert(offsetof(DbJoinTree, word1) == 56);
static_assert(offsetof(DbJoinTree, word2) == 58);
static_assert(offsetof(DbJoinTree, word3) == 60);
static_assert(offsetof(DbJoinTree, nodeKind) == 64);
static_assert(offsetof(DbJoinTree, trailingField) == 72);
static_assert(offsetof(DbJoinTree, trailingWord) == 80);

// A link tree node: an operator node combines or compares its two subtrees, a
// leaf holds a field reference (value kind 4) or a single value (kind 1).
struct DbLinkTree {
    uint32_t size;
    uint32_t operatorType;
    DbLinkTree* left;   // owned
    DbLinkTree* right;  // owned
    DbValue* value;     // owned
    WCHAR* text;        // owned
    DbLinkTree* parent;  // not owned; null at the root
    void* eighthField;
    uint16_t word1;
    uint16_t word2;
    uint16_t word3;
    uint16_t reserved0_;
    uint32_t nodeKind;
    uint32_t reserved1_;
    uint64_t reserved2_;

#ifdef __cplusplus
    explicit DbLinkTree(const DbLinkTree* other = nullptr);
    DbLinkTree(const DbLinkTree&) = delete;
    DbLinkTree& operator=(const DbLinkTree&) = delete;
    ~DbLinkTree();

    static void dump(const DbLinkTree* node, uint32_t level, const WCHAR* title, int32_t traceLevel);
#endif
};
static_assert(sizeof(DbLinkTree) == 80);
static_assert(offsetof(DbLinkTree, size) == 0);
static_assert(offsetof(DbLinkTree, operatorType) == 4);
static_assert(offsetof(DbLinkTree, left) == 8);
static_assert(offsetof(DbLinkTree, right) == 16);
static_assert(offsetof(DbLinkTree, value) == 24);
static_assert(offsetof(DbLinkTree, text) == 32);
static_assert(offsetof(DbLinkTree, parent) == 40);
static_assert(offsetof(DbLinkTree, eighthField) == 48);
static_assert(offsetof(DbLinkTree, word1) == 56);
static_assert(offsetof(DbLinkTree, word2) == 58);
static_assert(offsetof(DbLinkTree, word3) == 60);
static_assert(offsetof(DbLinkTree, nodeKind) == 64);

struct DbQueryDefinition {
    uint32_t size;
    uint32_t nTables;
    DbTableInfo** tables;
    uint32_t nRequiredFields;
    uint32_t reserved0_;
    DbFieldInfo** requiredFields;
    DbJoinTree* joinTree;
    DbSelectionNode* recordSelection;
    DbSelectionNode* groupSelection;
    uint32_t nSortFields;
    uint32_t reserved1_;
    DbSortField** sortFields;
    uint32_t nGroupFields;
    uint32_t reserved2_;
    DbGroupField** groupFields;
    uint32_t nParameters;
    uint32_t reserved3_;
    DbParameterInfo** parameters;
    DbValue** parameterValues;  // parallel to parameters; entries may be null
    uint32_t optionWord;
    uint32_t nTopNInfos;      // only when size covers the top-N array
    DbTopNInfo** topNInfos;   // only when size >= 128

#ifdef __cplusplus
    DbQueryDefinition();
    // Deep copy; fields are re-pointed at the copy's tables by alias. Null
    // gives the empty definition.
    explicit DbQueryDefinition(const DbQueryDefinition* other);
    DbQueryDefinition(const DbQueryDefinition&) = delete;
    DbQueryDefinition& operator=(const DbQueryDefinition&) = delete;
    ~DbQueryDefinition();

    // Re-points the leaf fields of a selection tree at this definition's tables.
    void bindSelectionToTables(DbSelectionNode* node) const;
    // Whether the record's size reaches the top-N count and array.
    bool hasTopNInfos() const { return size >= sizeof(DbQueryDefinition); }
#endif
};
static_assert(sizeof(DbQueryDefinition) == 128);
static_assert(offsetof(DbQueryDefinition, size) == 0);
static_assert(offsetof(DbQueryDefinition, nTables) == 4);
static_assert(offsetof(DbQueryDefinition, tables) == 8);
static_assert(offsetof(DbQueryDefinition, nRequiredFields) == 16);
static_assert(offsetof(DbQueryDefinition, requiredFields) == 24);
static_assert(offsetof(DbQueryDefinition, joinTree) == 32);
static_assert(offsetof(DbQueryDefinition, recordSelection) == 40);
static_assert(offsetof(DbQueryDefinition, groupSelection) == 48);
static_assert(offsetof(DbQueryDefinition, nSortFields) == 56);
static_assert(offsetof(DbQueryDefinition, sortFields) == 64);
static_assert(offsetof(DbQueryDefinition, nGroupFields) == 72);
static_assert(offsetof(DbQueryDefinition, groupFields) == 80);
static_assert(offsetof(DbQueryDefinition, nParameters) == 88);
static_assert(offsetof(DbQueryDefinition, parameters) == 96);
static_assert(offsetof(DbQueryDefinition, parameterValues) == 104);
static_assert(offsetof(DbQueryDefinition, optionWord) == 112);
static_assert(offsetof(DbQueryDefinition, nTopNInfos) == 116);
static_assert(offsetof(DbQueryDefinition, topNInfos) == 120);

// Writes the definition to the trace at level 22 (nothing when the trace does
// not take that level). Host texts have CR and LF escaped; no parameter value
// is written.
void logQueryDefinition(const DbQueryDefinition* definition);
