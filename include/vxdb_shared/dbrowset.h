// Records the host passes when it reads a rowset: how a field is bound, the
// read state of DbReadRecord and the child-rowset request of DbExecuteQuery.
#pragma once

#include "win32/wintypes.h"

#ifndef __cplusplus
typedef struct DbOpenRowsetHandle DbOpenRowsetHandle;
typedef struct DbFieldBindingInfo DbFieldBindingInfo;
typedef struct DbReadRecordState DbReadRecordState;
typedef struct DbChildRowsetColumn DbChildRowsetColumn;
typedef struct DbChildRowsetRequest DbChildRowsetRequest;
#endif

#ifdef __cplusplus
class DbOpenRowsetHandle;
#endif

// The second argument of DbExecuteQuery; it also selects how the rowset is
// opened on the server. Other values open as kind 0.
enum DbQueryKind VX_ENUM_BASE(uint32_t) {
    DbQueryKind_Query = 0,
    DbQueryKind_SqlText = 2,
    // A command text; the query definition may be null.
    DbQueryKind_CommandText = 3,
    DbQueryKind_StoredProcedure = 4,
    DbQueryKind_Table = 5,
    // A chapter column of a parent rowset; needs no server handle.
    DbQueryKind_ChildRowset = 7,
};

enum DbFieldBindingKind VX_ENUM_BASE(uint32_t) {
    DbFieldBindingKind_ByOrdinal = 1,
    DbFieldBindingKind_ByName = 2,
};

struct DbFieldBindingInfo {
    uint32_t size VX_DEFAULT(sizeof(DbFieldBindingInfo));
    uint32_t kind VX_DEFAULT(DbFieldBindingKind_ByOrdinal);
    int32_t fieldOrdinal VX_DEFAULT(0);  // 1-based
    uint32_t reserved0 VX_DEFAULT(0);
    const WCHAR* fieldName VX_DEFAULT(nullptr);
    uint32_t reserved1 VX_DEFAULT(0);
    // Which of several fields of the same name is meant, 0 for the first.
    uint32_t occurrence VX_DEFAULT(0);
};
static_assert(sizeof(DbFieldBindingInfo) == 32);
static_assert(offsetof(DbFieldBindingInfo, kind) == 4);
static_assert(offsetof(DbFieldBindingInfo, fieldOrdinal) == 8);
static_assert(offsetof(DbFieldBindingInfo, fieldName) == 16);
static_assert(offsetof(DbFieldBindingInfo, occurrence) == 28);

// Record modes of DbReadRecord.
enum DbReadMode VX_ENUM_BASE(uint32_t) {
    DbReadMode_First = 1,
    DbReadMode_Next = 2,
    DbReadMode_Previous = 3,
    DbReadMode_Last = 4,
    DbReadMode_Bookmark = 5,
};

struct DbReadRecordState {
    uint32_t size VX_DEFAULT(sizeof(DbReadRecordState));
    // Mode 1 with this set keeps the position instead of moving to the first record.
    uint16_t keepCurrentPosition VX_DEFAULT(0);
    uint16_t reserved VX_DEFAULT(0);
};
static_assert(sizeof(DbReadRecordState) == 8);
static_assert(offsetof(DbReadRecordState, keepCurrentPosition) == 4);

// The chapter column of a parent rowset's current record, as DbExecuteQuery
// opens it (query kind 7).
struct DbChildRowsetColumn {
    uint32_t size VX_DEFAULT(sizeof(DbChildRowsetColumn));
    const WCHAR* chapterName VX_DEFAULT(nullptr);
};
static_assert(sizeof(DbChildRowsetColumn) == 16);
static_assert(offsetof(DbChildRowsetColumn, chapterName) == 8);

struct DbChildRowsetRequest {
    uint32_t size VX_DEFAULT(sizeof(DbChildRowsetRequest));
    const DbChildRowsetColumn* column VX_DEFAULT(nullptr);
    DbOpenRowsetHandle* parent VX_DEFAULT(nullptr);
};
static_assert(sizeof(DbChildRowsetRequest) == 24);
static_assert(offsetof(DbChildRowsetRequest, column) == 8);
static_assert(offsetof(DbChildRowsetRequest, parent) == 16);
