// The driver's exports that need no logon: start, end and identification.
// Later exports are declared beside them.
#pragma once

#include "vxdb_shared/dberror.h"
#include "vxdb_shared/dbexport.h"
#include "vxdb_shared/dbrecords.h"
#include "win32/wintypes.h"

#ifndef __cplusplus
typedef struct DbInitializeInfo DbInitializeInfo;
typedef struct DbServerHandle DbServerHandle;
typedef struct IUnknown IUnknown;
typedef struct DbRowsetHandle DbRowsetHandle;
typedef struct VARIANT VARIANT;
typedef struct DbChildRowsetRequest DbChildRowsetRequest;
typedef struct DbFieldBinding DbFieldBinding;
typedef struct DbFieldBindingInfo DbFieldBindingInfo;
typedef struct DbBookmarkValue DbBookmarkValue;
typedef struct DbReadRecordState DbReadRecordState;
#endif

// Host modes of the initialisation record.
enum DbHostMode VX_ENUM_BASE(uint32_t) {
    DbHostMode_Default = 0,
    DbHostMode_RepositoryService = 1,  // repository logons tell the service true
    DbHostMode_Impersonation = 2,      // integrated security with a user name runs impersonated
};

// The initialisation record that the host passes to DbInitialize. Fields past
// `size` are read only when `size` covers them; bytes 4 to 15 are the host's.
struct DbInitializeInfo {
    uint32_t size;
    uint8_t hostReserved[12];
    uint32_t hostMode;      // read when size >= 20
    uint32_t padding;
    const WCHAR* searchPath;  // query-builder search path; read when size >= 32; null is empty
};
static_assert(sizeof(DbInitializeInfo) == 32);
static_assert(offsetof(DbInitializeInfo, size) == 0);
static_assert(offsetof(DbInitializeInfo, hostReserved) == 4);
static_assert(offsetof(DbInitializeInfo, hostMode) == 16);
static_assert(offsetof(DbInitializeInfo, padding) == 20);
static_assert(offsetof(DbInitializeInfo, searchPath) == 24);

// Reference-counted start of the driver. `locale` is an RFC 1766 tag or null;
// the third argument is ignored.
VXDB_EXPORT uint32_t DbInitialize(const DbInitializeInfo* info, const WCHAR* locale, void* reserved);
// Ends one DbInitialize; the last one releases everything. Always 0.
VXDB_EXPORT uint32_t DbTerminate();
// The driver's name in the language of `locale` (English when null or empty),
// a new string that the host frees with DbFreeString.
VXDB_EXPORT uint32_t DbFetchDatabaseType(const WCHAR* locale, WCHAR** name, void* reserved);
// Always 1.
VXDB_EXPORT int32_t IsThreadSafe();

#ifdef __cplusplus
class DbServerHandle;
#endif
struct IUnknown;

// Logs on with the host's logon properties. A new logon passes a null handle;
// 0 gives the handle and the logon info as used (freed with DbFreeLogonInfo).
// 300: an asynchronous open is still running, the handle is kept and the host
// calls again with it until another status comes. Any other status leaves a
// null handle, with error records in `*error`.
VXDB_EXPORT uint32_t DbLogonServer(const DbLogonInfo* logonInfo, DbLogonInfo** usedLogonInfo,
                                   const DbLogonOptions* options, const WCHAR* startDirectory, const WCHAR* locale,
                                   DbServerHandle** serverHandle, DbErrorInfo** error);

// Destroys the handle and removes its temporary data file; null is accepted.
// Always 0.
VXDB_EXPORT uint32_t DbLogoffServer(DbServerHandle* handle, DbErrorInfo** error);
// The handle's connection as a new IUnknown reference, or null without one;
// 12 without a handle, 11 without `connection`.
VXDB_EXPORT uint32_t DbGetNativeConnectionPtr(DbServerHandle* handle, IUnknown** connection, DbErrorInfo** error);

// The handle's server name as a new string for DbFreeString; 12 without a
// handle or `name`.
VXDB_EXPORT uint32_t DbFetchServerName(DbServerHandle* handle, WCHAR** name, DbErrorInfo** error);
// Frees a logon info and everything it owns; null is accepted. Always 0.
VXDB_EXPORT uint32_t DbFreeLogonInfo(DbLogonInfo* info);
// Frees a property collection and every property in it; null is accepted.
// Always 0.
VXDB_EXPORT uint32_t DbFreePropertyCollection(DbPropertyCollection* collection);
// `*kind` becomes 4 when the path names a data link file (".udl" in any case),
// else 0; 12 for a null or empty path or a null `kind`.
VXDB_EXPORT uint32_t DbCanOpenDataFile(const WCHAR* path, void* reserved1, void* reserved2, uint32_t* kind);
// `*matched` becomes 1 when the two logons name the same data source (and,
// when the options ask for it, the same credentials); 12 for missing input.
VXDB_EXPORT uint32_t DbMatchLogonInfo(const DbLogonInfo* a, const DbLogonInfo* b, void* reserved1, void* reserved2,
                                      const WCHAR* locale, const DbMatchLogonOptions* options, uint16_t* matched);
// The logon dialog's description for the logon properties as a new logon info
// for DbFreeLogonInfo: its property collection holds the caption, the four
// pages with their controls, "Use DSN Default Properties" and, when the dialog
// opens on another page than the first, "PropInfo_ActivePage". No password
// value is ever in it. 12 without the logon info, its properties or
// `description`; 10 without memory.
VXDB_EXPORT uint32_t DbFetchLogonUIInfo(void* reserved, const DbLogonInfo* logonInfo, const WCHAR* startDirectory,
                                        const WCHAR* locale, DbLogonInfo** description);
// Answers a request of the logon dialog (its code and message as the
// description gave them, the dialog's current values in `request`) with a new
// collection of update entries for DbFreePropertyCollection. `*answer` is null
// whenever there is nothing to answer, also on failure. 12 for an unknown code
// or without `answer`; else the handler's status (10, 11 or the code of a
// provider that cannot be resolved).
VXDB_EXPORT uint32_t DbHandleUIPropertyRequest(void* reserved1, uint32_t requestCode, const WCHAR* message,
                                               const WCHAR* startDirectory, const WCHAR* locale,
                                               const DbPropertyCollection* request, DbPropertyCollection** answer,
                                               void* reserved2);
// The answer to a numbered capability question: 0, 100 for a code without an
// answer, 101 when the code needs a handle and none is given, 12 without
// `answer`, 11 when the handle cannot answer.
VXDB_EXPORT uint32_t DbGetInfo(DbServerHandle* handle, uint32_t code, uint32_t* answer, DbErrorInfo** error);

// The DbGetInfo codes, named by what the driver answers. Codes 9 to 15, 24
// and 26 always answer 1; 19, 20 and 25 always 0; 22 and 27 to 35 (and any
// past 37) have no answer. "(handle)": the code needs a server handle.
enum DbInfoCode VX_ENUM_BASE(uint32_t) {
    DbInfo_FirstSqlSupport = 1,        // 1 to 8: 1 when the data source supports SQL (handle)
    DbInfo_LastSqlSupport = 8,
    DbInfo_CapabilityFlags = 16,       // 7 with SQL support, plus 8 for SQL Server or Oracle 9 (handle)
    DbInfo_SqlSupportMask = 17,        // all bits with SQL support, else 0 (handle)
    DbInfo_IdentifierQuotes = 18,      // the quote prefix << 16 | the quote suffix (handle)
    DbInfo_IdentifierChars = 21,       // 0x8000000
    DbInfo_Sybase12ThroughOleDb = 23,  // 1 for Sybase 12 through a kind-0 provider (handle)
    DbInfo_LawsonProvider = 36,        // 1 when the connection's provider is Lawson's (handle)
    DbInfo_ServerDatabase = 37,        // 1 for SQL Server, Oracle 9, Sybase, Informix and DB2 (handle)
    DbInfo_LastCode = 37,
};

// The command text of the definition: its first table's name where the
// source takes no SQL, else the query builder's statement (with a line break
// before each clause when `lineBreak` is non-zero), as a new string for
// DbFreeString. 12 for a missing handle, definition, options, out string or
// first table.
VXDB_EXPORT uint32_t DbBuildCommand(DbServerHandle* handle, const DbQueryDefinition* queryDefinition,
                                    const DbQueryOptions* queryOptions, int16_t lineBreak, WCHAR** command,
                                    DbErrorInfo** error);

#ifdef __cplusplus
class DbRowsetHandle;
#endif
struct VARIANT;

struct DbChildRowsetRequest;

// Runs the command text as the query kind says (DbQueryKind) into a new
// rowset handle for DbCloseRowset: 0 ready to read; 300 while an asynchronous
// execution runs, the handle kept for the next call, which polls it; any
// other status destroys the handle, a polled one too, and sets it to null.
// 12 without `rowset`, without a server
// handle (but for kind 7) or a definition (but for kinds 3 and 7); 11 for an
// empty command text. The eighth argument is not read.
VXDB_EXPORT uint32_t DbExecuteQuery(DbServerHandle* handle, uint32_t kind, const DbQueryDefinition* queryDefinition,
                                    const DbQueryOptions* queryOptions, const WCHAR* commandText,
                                    const DbChildRowsetRequest* childRequest, DbRowsetHandle** rowset,
                                    void* reserved, DbErrorInfo** error);
// Cancels the rowset's running execution; 12 without a rowset handle.
VXDB_EXPORT uint32_t DbCancelQuery(DbServerHandle* handle, DbRowsetHandle* rowset, DbErrorInfo** error);
// `*answer` becomes 6 when the VARIANT holds an ADO recordset, else 0; 12
// without `answer`.
VXDB_EXPORT uint32_t DbCanAttachToRowset(const VARIANT* object, void* reserved1, uint32_t* answer, void* reserved2);
// A new rowset handle over a read-only clone of the host's recordset, with the
// name of its active command, the logon of its connection and its source,
// each null when it has none: 0, 301 for no recordset, 10 without memory
// (nothing handed out), 12 without `object` or `rowset`.
VXDB_EXPORT uint32_t DbAttachToRowset(const VARIANT* object, const WCHAR* locale, DbRowsetHandle** rowset,
                                      WCHAR** commandName, DbLogonInfo** logonInfo, WCHAR** source);
// Destroys the handle; null is accepted. Always 0.
VXDB_EXPORT uint32_t DbCloseRowset(DbRowsetHandle* rowset, void* reserved);
// The rowset's record count, 4294967295 when the provider cannot count; 12
// without a rowset handle or `count`.
VXDB_EXPORT uint32_t DbGetNRecords(DbRowsetHandle* rowset, int32_t reserved, uint32_t* count, DbErrorInfo** error);
// Filters the rowset by the selection tree (null keeps the current filter):
// 0, 12 without a rowset handle, 11 for a rowset without a server handle, or
// the code of building or setting the filter.
VXDB_EXPORT uint32_t DbUpdateFilter(DbRowsetHandle* rowset, const DbSelectionNode* selection, DbErrorInfo** error);
// Orders the rowset by the sort fields; 12 without a rowset handle.
VXDB_EXPORT uint32_t DbUpdateSort(DbRowsetHandle* rowset, uint32_t nSortFields, DbSortField** sortFields,
                                  DbErrorInfo** error);
// The rowset's fields, a child rowset's under "<chapter column>-<field>", as
// new records for DbFreeFieldList. 12 without a handle or out arguments, 302
// when a chapter column cannot be followed because the rowset has no rows;
// 10 when memory runs out, the records made so far handed out all the same.
VXDB_EXPORT uint32_t DbFetchRowsetFields(DbRowsetHandle* rowset, uint32_t* count, DbFieldInfo*** fields,
                                         DbErrorInfo** error);
// Destroys each non-null record and the array; null is accepted. Always 0.
VXDB_EXPORT uint32_t DbFreeFieldList(uint32_t count, DbFieldInfo** fields);
// One record per chapter column of the rowset, in field order, for
// DbFreeChildRowsetInfoList; none gives a count of 0 and a null array.
VXDB_EXPORT uint32_t DbGetChildRowsetInfo(DbRowsetHandle* rowset, uint32_t* count, DbChildRowsetInfo*** infos,
                                          DbErrorInfo** error);
// Destroys each non-null record and the array; null is accepted. Always 0.
VXDB_EXPORT uint32_t DbFreeChildRowsetInfoList(DbChildRowsetInfo** infos, uint32_t count);

// The qualifier tree of the connection (catalogs, their schemas), all of it
// at the top level: with a parent record the answer is 0 and no nodes. The
// count says how many nodes the array holds, also after a failure; free them
// with DbFreeTableQualifiers. 12 without a handle or an out argument.
VXDB_EXPORT uint32_t DbFetchTableQualifiers(DbServerHandle* handle, void* reserved, const DbTableQualifiers* parent,
                                            DbTableQualifiers*** qualifiers, uint32_t* count, DbErrorInfo** error);
// Frees the nodes and the array; a null array is accepted. Always 0.
VXDB_EXPORT uint32_t DbFreeTableQualifiers(uint32_t count, DbTableQualifiers** qualifiers);
// The tables, views and procedures under the qualifier (or all), as the
// filter (or null) lets them through; a non-zero flag lists nothing. Free the
// array with DbFreeTableList, also after a failure: unfilled slots are null.
VXDB_EXPORT uint32_t DbFetchTableList(DbServerHandle* handle, const DbTableListFilter* filter,
                                      const DbTableQualifiers* qualifier, uint16_t flag, DbTableInfo*** tables,
                                      uint32_t* count, DbErrorInfo** error);
// Takes the address of the count; a null array is accepted. Always 0.
VXDB_EXPORT uint32_t DbFreeTableList(uint32_t* count, DbTableInfo** tables);
// Catalog, schema and table (null read as empty) joined as the data source
// writes them, a new string for DbFreeString; 11 without a handle, 12
// without `name`.
VXDB_EXPORT uint32_t DbBuildFullyQualifiedTableName(DbServerHandle* handle, const WCHAR* catalog, const WCHAR* schema,
                                                    const WCHAR* table, WCHAR** name);
// The table of that plain or qualified name, a new record for
// DbFreeTableInfo; 230 when there is none.
VXDB_EXPORT uint32_t DbFetchTableInfo(DbServerHandle* handle, const WCHAR* tableName, DbTableInfo** tableInfo,
                                      DbErrorInfo** error);
VXDB_EXPORT uint32_t DbFetchTableInfoEx(DbServerHandle* handle, const WCHAR* tableName,
                                        const DbTableInfoOptions* options, DbTableInfo** tableInfo,
                                        DbErrorInfo** error);
// Null is accepted. Always 0.
VXDB_EXPORT uint32_t DbFreeTableInfo(DbTableInfo* tableInfo);
// When the record's alias holds characters that an alias cannot, `*alias`
// receives a new string (for DbFreeString) with each replaced by "_";
// otherwise it is not written. 12 without the record or `alias`.
VXDB_EXPORT uint32_t DbCheckValidAlias(DbServerHandle* handle, const DbTableInfo* tableInfo, WCHAR** alias,
                                       DbErrorInfo** error);

// The fields of the table (a stored procedure's result columns, learnt from
// the provider or by running it with the given parameters and values, which
// may be null) as new records for DbFreeFieldList; each name once, in
// ordinal order. 12 without a handle or the record; free the array also after
// a failure: unfilled slots are null.
VXDB_EXPORT uint32_t DbFetchTableFields(DbServerHandle* handle, const DbTableInfo* tableInfo, uint32_t nParameters,
                                        DbParameterInfo** parameters, DbValue** paramInputValues, uint32_t* count,
                                        DbFieldInfo*** fields, DbErrorInfo** error);
// The parameters of a stored procedure or command table, with their defaults,
// as new records for DbFreeParametersList; other tables have none. A command
// whose parameters cannot be learnt has none, without an error record.
VXDB_EXPORT uint32_t DbFetchTableParameters(DbServerHandle* handle, const DbTableInfo* tableInfo, uint32_t* count,
                                            DbParameterInfo*** parameters, DbErrorInfo** error);
// Destroys each non-null record and the array; null is accepted. Always 0.
VXDB_EXPORT uint32_t DbFreeParametersList(uint32_t count, DbParameterInfo** parameters);
// The indexes of the table with their columns in key order, for
// DbFreeIndexList.
VXDB_EXPORT uint32_t DbFetchTableIndexes(DbServerHandle* handle, const DbTableInfo* tableInfo, uint32_t* count,
                                         DbIndexInfo*** indexes, DbErrorInfo** error);
// Destroys each non-null record and the array; null is accepted. Always 0.
VXDB_EXPORT uint32_t DbFreeIndexList(uint32_t count, DbIndexInfo** indexes);
// The foreign keys from the foreign-key table to the primary-key table; a
// missing record matches every table. For DbFreeForeignKeyInfoList.
VXDB_EXPORT uint32_t DbGetForeignKeyInfo(DbServerHandle* handle, const DbTableInfo* primaryTable,
                                         const DbTableInfo* foreignTable, uint32_t* count, DbForeignKeyInfo*** keys,
                                         DbErrorInfo** error);
// Destroys each non-null record and the array; null is accepted. Always 0.
VXDB_EXPORT uint32_t DbFreeForeignKeyInfoList(uint32_t count, DbForeignKeyInfo** keys);
// The child tables of the table's user-defined-type and XML columns, each
// with its fields: `fieldArrays[i]` holds `fieldCounts[i]` fields of
// `childTables[i]`. For DbFreeChildTableAndFieldList. A column that cannot be
// expanded contributes nothing; the status is that of the last such column.
// 12 without the record; 0 and nothing without a handle.
VXDB_EXPORT uint32_t DbFetchChildTableAndFieldList(DbServerHandle* handle, const DbTableInfo* tableInfo,
                                                   DbTableInfo*** childTables, uint32_t* childCount,
                                                   DbFieldInfo**** fieldArrays, uint32_t** fieldCounts,
                                                   DbErrorInfo** error);
// Frees what the fetch handed out, also a partly built result, and sets the
// four values to null and 0. Null addresses are accepted. Always 0.
VXDB_EXPORT uint32_t DbFreeChildTableAndFieldList(DbTableInfo*** childTables, uint32_t* childCount,
                                                  DbFieldInfo**** fieldArrays, uint32_t** fieldCounts);

struct DbFieldBinding;
struct DbFieldBindingInfo;
struct DbBookmarkValue;
struct DbReadRecordState;

// Binds one field of the rowset (by 1-based ordinal or by name and
// occurrence) for DbReadVariantColumnValue; the binding is freed with
// DbFreeFieldBinding. 400 for a field that is not there.
VXDB_EXPORT uint32_t DbBindToField(DbRowsetHandle* rowset, const DbFieldBindingInfo* info,
                                   DbFieldBinding** binding, DbErrorInfo** error);
// Null is accepted. Always 0.
VXDB_EXPORT uint32_t DbFreeFieldBinding(DbFieldBinding* binding);
// Moves through the rowset's flat stream of records by DbReadMode; 500 when
// there is no record there. `bookmark` is read by mode 5 only.
VXDB_EXPORT uint32_t DbReadRecord(DbRowsetHandle* rowset, uint32_t mode, const DbBookmarkValue* bookmark,
                                  const DbReadRecordState* state, DbErrorInfo** error);
// The bound field's value in the current record into `value`, which the caller
// gives as VT_EMPTY and clears. The two u32 arguments are not read.
VXDB_EXPORT uint32_t DbReadVariantColumnValue(DbRowsetHandle* rowset, const DbFieldBinding* binding,
                                              uint32_t reserved1, uint32_t reserved2, VARIANT* value,
                                              DbErrorInfo** error);
// The position of the rowset and of its child rowsets, for DbReadRecord mode
// 5; freed with DbFreeBookmark.
VXDB_EXPORT uint32_t DbGetBookmark(DbRowsetHandle* rowset, DbBookmarkValue** bookmark, DbErrorInfo** error);
// Null is accepted. Always 0.
VXDB_EXPORT uint32_t DbFreeBookmark(DbBookmarkValue* bookmark);

// The SQL functions of the catalogue for DbFreeServerFunctionInfo: flags bit
// value 2 the aggregates, bit value 1 the other categories. Each function's
// flags have bit value 2 when the source can evaluate it. No category gives 0
// and a null list; 12 without handle or `list`, 10 when memory runs out.
VXDB_EXPORT uint32_t DbGetServerFunctionInfo(DbServerHandle* handle, uint32_t flags,
                                             DbServerFunctionCategoryList** list, DbErrorInfo** error);
// Frees the categories, their functions and the list; null is accepted. Always 0.
VXDB_EXPORT uint32_t DbFreeServerFunctionInfo(DbServerFunctionCategoryList* list);
// The value type, byte size, flags and fourth word that the server gives the
// field's expression (text at `expression`) over the tables, without reading
// them. 12 for a missing handle, field or expression (the field untouched);
// the server's refusal of the expression with its error records.
VXDB_EXPORT uint32_t DbParseExpressionOnServer(DbServerHandle* handle, DbFieldInfo* field, uint32_t nTables,
                                               DbTableInfo** tables, DbErrorInfo** error);
// A single value as an SQL literal of the source, for DbFreeString. 12 for a
// missing handle, value or `text`, 13 for a value that is not single; a value
// no literal can carry (not finite, invalid text) is refused with a record.
VXDB_EXPORT uint32_t DbConvertValueToString(DbServerHandle* handle, const DbValue* value, uint32_t option1,
                                            uint32_t option2, int16_t flag, WCHAR** text, DbErrorInfo** error);

// The same entry points as a host binds them.
typedef uint32_t (*DbInitializeFn)(const DbInitializeInfo*, const WCHAR*, void*);
typedef uint32_t (*DbTerminateFn)(void);
typedef uint32_t (*DbFetchDatabaseTypeFn)(const WCHAR*, WCHAR**, void*);
typedef int32_t (*IsThreadSafeFn)(void);
typedef uint32_t (*DbFreeStringFn)(WCHAR*);
typedef uint32_t (*DbLogonServerFn)(const DbLogonInfo*, DbLogonInfo**, const DbLogonOptions*, const WCHAR*,
                                    const WCHAR*, DbServerHandle**, DbErrorInfo**);
