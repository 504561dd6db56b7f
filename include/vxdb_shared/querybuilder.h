// The query-builder module's interface: its start record, its query result and
// the types and names of its fourteen entry points. Every entry point answers
// a status (0 success); texts are NUL-terminated UTF-16.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tamlib/SWCharString.h"
#include "vxdb_shared/dberror.h"
#include "vxdb_shared/dbsqlclauses.h"
#include "win32/wintypes.h"

// Sets the binary contract between the driver and the query builder: plain records with asserted
// offsets, and C-linkage function types that pass texts, results and errors as raw pointers. The
// driver hands a QbInitInfo to the initialize call, then passes names, a query definition and
// options to a generate call, which answers with a QbQueryResult. That result goes back to the
// module through its free call, whereas the two texts in QbInitInfo are released on the driver's
// side. Records declared here without a body appear behind pointers alone, so the declaration is
// enough.
struct DbQueryDefinition;
struct DbQueryOptions;
struct DbSelectionNode;
struct DbValue;

// Filled by the driver for QbInitialize; the two texts, if the module sets
// them, are freed by the driver with array delete.
struct QbInitInfo {
    // The record states its own byte size, which must agree with the assertion below. The digits
    // in names such as text24 and flag40 are byte offsets, so moving a field makes its name wrong
    // too.
    uint32_t size = 56;
    uint32_t reserved0 = 0;
    uint64_t word8 = 0;
    uint32_t field16 = 1;
    uint32_t reserved1 = 0;
    // Must come from new[] on WCHAR, because the destructor releases it with delete[]; a constant
    // text must not be stored here.
    WCHAR* text24 = nullptr;
    WCHAR* text32 = nullptr;
    // The two 16-bit flags fill bytes 40 to 43, which puts word44 right behind them without
    // padding.
    uint16_t flag40 = 0;
    uint16_t flag42 = 0;
    uint32_t word44 = 0;
    uint32_t word48 = 0;
    // Fills bytes 52 to 55, so the record reaches a multiple of 8, as its pointers' alignment
    // demands, with zeroed bytes instead of padding.
    uint32_t reserved2 = 0;

    // Has to be spelled out: declaring a copy constructor, even a deleted one, removes the
    // implicit default constructor.
    QbInitInfo() = default;
    // A copy would hold the same two text pointers, and the second destructor to run would free
    // them again.
    QbInitInfo(const QbInitInfo&) = delete;
    QbInitInfo& operator=(const QbInitInfo&) = delete;
    // Texts left unset need no test, as delete[] on null does nothing.
    ~QbInitInfo()
    {
        delete[] text24;
        delete[] text32;
    }
};

// These offsets hold for 8-byte pointers, where text24 and text32 take bytes 24 to 39. A build
// with another pointer size stops here.
static_assert(sizeof(QbInitInfo) == 56);
static_assert(offsetof(QbInitInfo, size) == 0);
static_assert(offsetof(QbInitInfo, word8) == 8);
static_assert(offsetof(QbInitInfo, field16) == 16);
static_assert(offsetof(QbInitInfo, text24) == 24);
static_assert(offsetof(QbInitInfo, text32) == 32);
static_assert(offsetof(QbInitInfo, flag40) == 40);
static_assert(offsetof(QbInitInfo, flag42) == 42);
static_assert(offsetof(QbInitInfo, word44) == 44);
static_assert(offsetof(QbInitInfo, word48) == 48);

// The module's answer to a query definition; the module frees it (QbFreeQuery).
struct QbQueryResult {
    // Takes the first 8 bytes and so puts the texts at offsets 8 to 64, the same places they have
    // in DbSqlClauses.
    uint64_t reserved = 0;
    // There is no destructor, so a text that must outlive QbFreeQuery has to be copied first.
    WCHAR* select = nullptr;
    WCHAR* from = nullptr;
    WCHAR* where = nullptr;
    WCHAR* groupBy = nullptr;
    WCHAR* having = nullptr;
    WCHAR* orderBy = nullptr;
    WCHAR* seventh = nullptr;
    WCHAR* statement = nullptr;
};

// 8 reserved bytes and eight pointers of 8 bytes make 72.
static_assert(sizeof(QbQueryResult) == 72);
static_assert(offsetof(QbQueryResult, select) == 8);
static_assert(offsetof(QbQueryResult, from) == 16);
static_assert(offsetof(QbQueryResult, where) == 24);
static_assert(offsetof(QbQueryResult, groupBy) == 32);
static_assert(offsetof(QbQueryResult, having) == 40);
static_assert(offsetof(QbQueryResult, orderBy) == 48);
static_assert(offsetof(QbQueryResult, seventh) == 56);
static_assert(offsetof(QbQueryResult, statement) == 64);

// The locale of the PLocEx forms is the address of the logon's locale string.
using QbLocale = const TamLib500::SWCharString*;

extern "C" {
using QbInitializeFn = uint32_t (*)(QbInitInfo* info, const WCHAR* locale);
using QbTerminateFn = uint32_t (*)();
using QbGenerateQueryFn = uint32_t (*)(const WCHAR* driverName, const WCHAR* profile, const DbQueryDefinition* definition,
                                       const DbQueryOptions* options, const DbSqlBuildOptions* buildOptions,
                                       QbQueryResult** result, DbErrorInfo** errors);
using QbGenerateQueryPLocExFn = uint32_t (*)(const WCHAR* driverName, const WCHAR* profile, const DbQueryDefinition* definition,
                                             const DbQueryOptions* options, const DbSqlBuildOptions* buildOptions,
                                             QbQueryResult** result, DbErrorInfo** errors, QbLocale locale);
using QbFreeQueryFn = uint32_t (*)(QbQueryResult** result);
using QbFreeErrorInfoFn = uint32_t (*)(DbErrorInfo* errors);
using QbConvertValueToStringFn = uint32_t (*)(const WCHAR* driverName, const WCHAR* profile, const DbValue* value,
                                              uint32_t option1, uint32_t option2, uint16_t flag, WCHAR** text,
                                              DbErrorInfo** errors);
using QbConvertValueToStringPLocExFn = uint32_t (*)(const WCHAR* driverName, const WCHAR* profile, const DbValue* value,
                                                    uint32_t option1, uint32_t option2, uint16_t flag, WCHAR** text,
                                                    DbErrorInfo** errors, QbLocale locale);
using QbFreeStringFn = uint32_t (*)(WCHAR** text);
using QbExtractTableQualifiersFn = uint32_t (*)(const WCHAR* driverName, const WCHAR* profile, const WCHAR* qualifiedName,
                                                WCHAR** name, const DbSqlBuildOptions* buildOptions, uint32_t* count,
                                                WCHAR*** parts, DbErrorInfo** errors);
using QbExtractTableQualifiersPLocExFn = uint32_t (*)(const WCHAR* driverName, const WCHAR* profile,
                                                      const WCHAR* qualifiedName, WCHAR** name,
                                                      const DbSqlBuildOptions* buildOptions, uint32_t* count,
                                                      WCHAR*** parts, DbErrorInfo** errors, QbLocale locale);
using QbFreeStringArrayFn = uint32_t (*)(WCHAR*** parts, uint32_t* count);
using QbBuildFilterStringFn = uint32_t (*)(const WCHAR* driverName, const WCHAR* profile, const DbSelectionNode* tree,
                                           const DbSqlBuildOptions* buildOptions, WCHAR** text, DbErrorInfo** errors);
using QbBuildFilterStringPLocExFn = uint32_t (*)(const WCHAR* driverName, const WCHAR* profile,
                                                 const DbSelectionNode* tree, const DbSqlBuildOptions* buildOptions,
                                                 WCHAR** text, DbErrorInfo** errors, QbLocale locale);
}

// The entry points' names, in the order the loader binds them.
inline constexpr const char* QB_ENTRY_POINT_NAMES[] = {
    "QbInitialize",
    "QbTerminate",
    "QbGenerateQuery",
    "QbGenerateQueryPLocEx",
    "QbFreeQuery",
    "QbFreeErrorInfo",
    "QbConvertValueToString",
    "QbConvertValueToStringPLocEx",
    "QbFreeString",
    "QbExtractTableQualifiers",
    "QbExtractTableQualifiersPLocEx",
    "QbFreeStringArray",
    "QbBuildFilterString",
    "QbBuildFilterStringPLocEx",
};
