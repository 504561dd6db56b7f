// Status codes of every export and the error records that carry the details.
#pragma once

#include "vxdb_shared/dbexport.h"
#include "win32/wintypes.h"

#ifndef __cplusplus
typedef struct DbErrorInfo DbErrorInfo;
#endif

enum DbErr VX_ENUM_BASE(uint32_t) {
    DbErr_NoError = 0,
    DbErr_OutOfMemory = 10,
    DbErr_GeneralFailure = 11,
    DbErr_InvalidArgument = 12,
    DbErr_NotSupported = 13,
    DbErr_UnknownInfoCode = 100,
    DbErr_InfoNeedsServerHandle = 101,
    DbErr_LogonFailed = 202,
    DbErr_DataSourceUnreachable = 203,
    DbErr_TempFileOpenFailed = 221,
    DbErr_TableNotFound = 230,
    DbErr_StillExecuting = 300,
    DbErr_NotAnAdoRecordset = 301,
    DbErr_ChildFieldUnreachable = 302,
    DbErr_RowsetFailed = 303,
    DbErr_FieldNotFound = 400,
    DbErr_NoMoreRecords = 500,
    DbErr_MoveFirstFailed = 501,
    DbErr_ConversionFailed = 600,
    DbErr_BufferTooSmall = 601,
    DbErr_ComponentUnavailable = 700,
    // Single sign-on failures, one code per failure kind 0 to 4.
    DbErr_SessionKind0 = 1000,
    DbErr_SessionKind1 = 1001,
    DbErr_SessionKind2 = 1002,
    DbErr_SessionKind3 = 1003,
    DbErr_SessionKind4 = 1004,
};

// One record of an error chain. The holder of the first record owns the chain;
// each record owns its message (array new) and the records behind it. The
// operations are the driver's; a host only reads the fields and hands the
// chain back to DbFreeErrorInfo.
struct DbErrorInfo {
    DbErrorInfo* next VX_DEFAULT(nullptr);
    uint32_t code VX_DEFAULT(0);
    uint32_t reserved0 VX_DEFAULT(0);
    WCHAR* message VX_DEFAULT(nullptr);
    int32_t nativeCode VX_DEFAULT(0);
    uint32_t reserved1 VX_DEFAULT(0);

#ifdef __cplusplus
    DbErrorInfo() = default;
    DbErrorInfo(uint32_t code, const WCHAR* message);
    // Deep copy of the record and the chain behind it; an allocation failure
    // part-way ends the copy's chain there.
    DbErrorInfo(const DbErrorInfo& other);
    DbErrorInfo& operator=(const DbErrorInfo&) = delete;
    ~DbErrorInfo();

    // Sets code and message and replaces the chain behind this record by a copy
    // of `nested` (which may be part of that chain).
    void assign(uint32_t code, const WCHAR* message, const DbErrorInfo* nested);

    // A deep copy of a whole chain, or null for null (or when the first record
    // cannot be allocated).
    static DbErrorInfo* copyChain(const DbErrorInfo* chain);
    // Frees a chain record by record, without recursion.
    static void freeChain(DbErrorInfo* chain);
#endif
};

static_assert(sizeof(DbErrorInfo) == 32);
static_assert(offsetof(DbErrorInfo, next) == 0);
static_assert(offsetof(DbErrorInfo, code) == 8);
static_assert(offsetof(DbErrorInfo, message) == 16);
static_assert(offsetof(DbErrorInfo, nativeCode) == 24);

VXDB_EXPORT uint32_t DbFreeErrorInfo(DbErrorInfo* chain);
VXDB_EXPORT uint32_t DbFreeString(WCHAR* text);
