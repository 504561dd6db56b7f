// The catalog, query and rowset exports as the tool binds them by name: the
// types of their entry points, for the exports whose declarations the shared
// headers do not give.
#pragma once

#include <cstdint>

#include "com/comtypes.h"
#include "vxdb_shared/dbapi.h"
#include "vxdb_shared/dbrowset.h"

// Declared without a body, because the entry points below pass it only by pointer. The three
// declarations must stay outside the namespace: inside it they would name new types, distinct from
// the global ones. DbExecuteQueryFn yields a rowset handle through its double pointer, the field,
// binding and record calls take it, and DbCloseRowsetFn receives it at the end.
class DbRowsetHandle;
// DbBindToFieldFn gives out a binding, DbReadVariantColumnValueFn takes it along with the rowset,
// and DbFreeFieldBindingFn takes it back.
struct DbFieldBinding;
// DbReadRecordFn takes a bookmark as a pointer to const, beside its mode. Driver::bind casts the
// symbol it finds to whichever of these types it is given, so the compiler cannot notice a
// signature that differs from the module's. The free functions need the most care:
// DbFreeTableListFn takes its count by pointer, DbFreeTableQualifiersFn and DbFreeFieldListFn by
// value.
struct DbBookmarkValue;

namespace vxdb {

using DbFetchTableQualifiersFn = uint32_t (*)(DbServerHandle* handle, void* reserved, const DbTableQualifiers* parent,
                                              DbTableQualifiers*** qualifiers, uint32_t* count, DbErrorInfo** error);
using DbFreeTableQualifiersFn = uint32_t (*)(uint32_t count, DbTableQualifiers** qualifiers);
using DbFetchTableListFn = uint32_t (*)(DbServerHandle* handle, const DbTableListFilter* filter,
                                        const DbTableQualifiers* qualifier, uint16_t flag, DbTableInfo*** tables,
                                        uint32_t* count, DbErrorInfo** error);
using DbFreeTableListFn = uint32_t (*)(uint32_t* count, DbTableInfo** tables);
using DbFetchTableInfoExFn = uint32_t (*)(DbServerHandle* handle, const WCHAR* tableName,
                                          const DbTableInfoOptions* options, DbTableInfo** tableInfo,
                                          DbErrorInfo** error);
using DbFreeTableInfoFn = uint32_t (*)(DbTableInfo* tableInfo);

using DbBuildCommandFn = uint32_t (*)(DbServerHandle* handle, const DbQueryDefinition* definition,
                                      const DbQueryOptions* options, int16_t lineBreak, WCHAR** command,
                                      DbErrorInfo** error);
using DbExecuteQueryFn = uint32_t (*)(DbServerHandle* handle, uint32_t kind, const DbQueryDefinition* definition,
                                      const DbQueryOptions* options, const WCHAR* commandText,
                                      const DbChildRowsetRequest* childRequest, DbRowsetHandle** rowset,
                                      void* reserved, DbErrorInfo** error);
using DbCloseRowsetFn = uint32_t (*)(DbRowsetHandle* rowset, void* reserved);
using DbFetchRowsetFieldsFn = uint32_t (*)(DbRowsetHandle* rowset, uint32_t* count, DbFieldInfo*** fields,
                                           DbErrorInfo** error);
using DbFreeFieldListFn = uint32_t (*)(uint32_t count, DbFieldInfo** fields);
using DbBindToFieldFn = uint32_t (*)(DbRowsetHandle* rowset, const DbFieldBindingInfo* info,
                                     DbFieldBinding** binding, DbErrorInfo** error);
using DbFreeFieldBindingFn = uint32_t (*)(DbFieldBinding* binding);
using DbReadRecordFn = uint32_t (*)(DbRowsetHandle* rowset, uint32_t mode, const DbBookmarkValue* bookmark,
                                    const DbReadRecordState* state, DbErrorInfo** error);
using DbReadVariantColumnValueFn = uint32_t (*)(DbRowsetHandle* rowset, const DbFieldBinding* binding,
                                                uint32_t reserved1, uint32_t reserved2, VARIANT* value,
                                                DbErrorInfo** error);

}  // namespace vxdb
