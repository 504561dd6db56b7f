// The exports that manage a rowset handle once it exists: cancelling,
// closing, counting, and adopting a recordset that the host already holds.
#include <memory>
#include <new>

#include "ado/logon/adologon.h"
#include "ado/query/rowseth.h"
#include "dbcommon/dbassert.h"
#include "dbcommon/dbdllcommon.h"
#include "dbcommon/dbrecordcopy.h"
#include "dbcommon/vtconvert.h"
#include "vxdb_shared/dbapi.h"

using TamLib500::SWCharString;

namespace {

constexpr uint32_t ATTACHABLE_RECORDSET = 6;

// The name of the recordset's active Command; empty when it has none.
SWCharString ActiveCommandName(_Recordset* recordset)
{
    try {
        const _CommandPtr command(recordset->GetActiveCommand());
        if (command) return SWCharString(static_cast<const WCHAR*>(command->GetName()));
    } catch (const _com_error&) {
        // A recordset without a readable command has no name to hand out.
    }
    return SWCharString();
}

// A read-only clone with the host's filter and sort; the host's own
// recordset when it cannot be cloned.
_RecordsetPtr ReadOnlyClone(const _RecordsetPtr& recordset)
{
    try {
        _RecordsetPtr clone = recordset->Clone(adLockReadOnly);
        if (!clone) return recordset;
        clone->PutFilter(recordset->GetFilter());
        clone->PutSort(recordset->GetSort());
        return clone;
    } catch (const _com_error&) {
        return recordset;
    }
}

// The logon that the recordset's connection stands for: 0 with `*info` null
// when it has no connection, 10 when the record cannot be allocated.
uint32_t ConnectionLogonInfo(_Recordset* recordset, const SWCharString& locale, DbLogonInfo** info)
{
    DbAdoLogonInfo record;
    try {
        const _variant_t connection = recordset->GetActiveConnection();
        if (connection.vt == VT_BSTR) {
            const SWCharString text = VariantToString(connection);
            if (text.isEmpty()) return 0;
            ConnectStringToAdoLogonInfo(text, locale, record);
        } else if (QueryVariantInterface(connection, _Connection::interfaceId)) {
            ConnectionToAdoLogonInfo(_ConnectionPtr(connection), locale, record);
        } else {
            return 0;
        }
    } catch (const _com_error&) {
        return 0;
    }
    std::unique_ptr<DbLogonInfo> made(new (std::nothrow) DbLogonInfo());
    if (!made || !made->logonProperties) return DbErr_OutOfMemory;
    AdoLogonInfoToProperties(record, locale, *made->logonProperties);
    *info = made.release();
    return 0;
}

// A new copy for the host; false when memory runs out.
bool HandOut(const SWCharString& text, WCHAR** out)
{
    if (text.isEmpty()) return true;
    *out = duplicateWideString(text.c_str());
    return *out != nullptr;
}

uint32_t AttachToRowset(const VARIANT& object, const SWCharString& locale, DbRowsetHandle** rowset,
                        WCHAR** commandName, DbLogonInfo** logonInfo, WCHAR** source)
{
    if (!QueryVariantInterface(object, _Recordset::interfaceId)) return DbErr_NotAnAdoRecordset;
    _RecordsetPtr recordset;
    try {
        recordset = _RecordsetPtr(_variant_t(object));
    } catch (const _com_error&) {
    }
    DB_ASSERT(recordset != nullptr, "recordset != NULL");
    if (!recordset) return DbErr_NotAnAdoRecordset;

    SWCharString name = ActiveCommandName(recordset);
    recordset = ReadOnlyClone(recordset);
    try {
        recordset->MoveFirst();
    } catch (const _com_error&) {
        // An empty or forward-only recordset is read from where it stands.
    }

    auto* handle = new (std::nothrow) DbRowsetHandle(recordset);
    if (!handle) return DbErr_OutOfMemory;
    *rowset = handle;
    handle->bindOnDemand = 1;

    if (logonInfo) {
        const uint32_t status = ConnectionLogonInfo(recordset, locale, logonInfo);
        if (status != 0) return status;
    }
    SWCharString sourceText;
    try {
        sourceText = VariantToString(recordset->GetSource());
    } catch (const _com_error&) {
    }
    if (source && !HandOut(sourceText, source)) return DbErr_OutOfMemory;
    const SWCharString cloneName = ActiveCommandName(recordset);
    if (!cloneName.isEmpty()) name = cloneName;
    if (commandName && !HandOut(name, commandName)) return DbErr_OutOfMemory;
    return 0;
}

}  // namespace

VXDB_EXPORT uint32_t DbCancelQuery(DbServerHandle* /*handle*/, DbRowsetHandle* rowset, DbErrorInfo** error)
{
    if (!rowset) return DbErr_InvalidArgument;
    try {
        return rowset->cancel(error);
    } catch (...) {
        return DbErr_GeneralFailure;
    }
}

VXDB_EXPORT uint32_t DbCanAttachToRowset(const VARIANT* object, void* /*reserved1*/, uint32_t* answer,
                                         void* /*reserved2*/)
{
    if (!answer) return DbErr_InvalidArgument;
    *answer = 0;
    try {
        if (object && QueryVariantInterface(*object, _Recordset::interfaceId)) *answer = ATTACHABLE_RECORDSET;
    } catch (...) {
    }
    return 0;
}

VXDB_EXPORT uint32_t DbAttachToRowset(const VARIANT* object, const WCHAR* locale, DbRowsetHandle** rowset,
                                      WCHAR** commandName, DbLogonInfo** logonInfo, WCHAR** source)
{
    if (rowset) *rowset = nullptr;
    if (commandName) *commandName = nullptr;
    if (logonInfo) *logonInfo = nullptr;
    if (source) *source = nullptr;
    if (!object || !rowset) return DbErr_InvalidArgument;

    uint32_t status = DbErr_GeneralFailure;
    try {
        status = AttachToRowset(*object, SWCharString(locale ? locale : u""), rowset, commandName, logonInfo, source);
    } catch (const std::bad_alloc&) {
        status = DbErr_OutOfMemory;
    } catch (...) {
        status = DbErr_GeneralFailure;
    }
    if (status == 0) return 0;
    // A failed attach hands nothing out.
    delete *rowset;
    *rowset = nullptr;
    if (commandName) {
        DbFreeString(*commandName);
        *commandName = nullptr;
    }
    if (logonInfo) {
        DbFreeLogonInfo(*logonInfo);
        *logonInfo = nullptr;
    }
    if (source) {
        DbFreeString(*source);
        *source = nullptr;
    }
    return status;
}

VXDB_EXPORT uint32_t DbCloseRowset(DbRowsetHandle* rowset, void* /*reserved*/)
{
    delete rowset;
    return 0;
}

VXDB_EXPORT uint32_t DbGetNRecords(DbRowsetHandle* rowset, int32_t /*reserved*/, uint32_t* count, DbErrorInfo** error)
{
    if (count) *count = 0;
    if (!rowset || !count) return DbErr_InvalidArgument;
    try {
        return rowset->getRecordCount(*count, error);
    } catch (...) {
        return DbErr_GeneralFailure;
    }
}

VXDB_EXPORT uint32_t DbUpdateFilter(DbRowsetHandle* rowset, const DbSelectionNode* selection, DbErrorInfo** error)
{
    if (!rowset) return DbErr_InvalidArgument;
    if (const uint32_t refused = HostRecordCheck().record(selection).status(error)) return refused;
    if (!selection) return 0;
    try {
        std::unique_ptr<DbQueryDefinition> definition(new (std::nothrow) DbQueryDefinition());
        if (!definition) return DbErr_OutOfMemory;
        definition->recordSelection = new (std::nothrow) DbSelectionNode(selection);
        if (!definition->recordSelection) return DbErr_OutOfMemory;
        return rowset->applyFilter(definition.get(), error);
    } catch (const std::bad_alloc&) {
        return DbErr_OutOfMemory;
    } catch (...) {
        return DbErr_GeneralFailure;
    }
}

VXDB_EXPORT uint32_t DbUpdateSort(DbRowsetHandle* rowset, uint32_t nSortFields, DbSortField** sortFields,
                                  DbErrorInfo** error)
{
    if (!rowset) return DbErr_InvalidArgument;
    if (const uint32_t refused = HostRecordCheck().array(sortFields, nSortFields).status(error)) return refused;
    try {
        return rowset->applySort(nSortFields, sortFields, error);
    } catch (...) {
        return DbErr_GeneralFailure;
    }
}
