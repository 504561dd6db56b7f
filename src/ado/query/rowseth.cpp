// Rowset handles: construction, destruction, cancelling, the upkeep of the
// child-rowset list and the state questions that query execution asks.
#include "ado/query/rowseth.h"

#include <atomic>

#include "ado/adocommon.h"
#include "ado/serverh.h"
#include "dbcommon/dbassert.h"

namespace {

// fetch_add returns the value before the addition, so the first handle gets 1. The 0 that a
// DbFieldBinding starts with therefore matches no handle. Relaxed order is enough because only
// uniqueness counts.
uint64_t NextSerial()
{
    static std::atomic<uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

DbOpenRowsetHandle::DbOpenRowsetHandle() : serial(NextSerial()) {}

// The smart pointer adds a reference of its own; the caller keeps and releases the one it came
// with.
DbOpenRowsetHandle::DbOpenRowsetHandle(_Recordset* recordset) : adoRecordset(recordset), serial(NextSerial()) {}

// Each child deletes its own children in turn, so the whole tree goes with its root. Pointers to
// child handles must not be used after this.
DbOpenRowsetHandle::~DbOpenRowsetHandle()
{
    for (DbOpenRowsetHandle* child : children) {
        if (!child) DB_ASSERT_FAILED("FALSE");
        delete child;
    }
    children.clear();
    delete childRowsetOfCurrentRecord;
    childRowsetOfCurrentRecord = nullptr;
    adoRecord = nullptr;
    adoRecordset = nullptr;
}

_ConnectionPtr DbOpenRowsetHandle::getConnection() { return nullptr; }

// Runs inside the catch blocks of the other methods. A second ADO failure while fetching the
// connection must not escape from there, or the first error would go unreported. Child rowsets use
// the base getConnection and so always report with a null connection.
uint32_t DbOpenRowsetHandle::reportAdoError(const _com_error& error, uint32_t defaultCode, DbErrorInfo** ppErrorInfo)
{
    _ConnectionPtr connection;
    try {
        connection = getConnection();
    } catch (const _com_error&) {
        // reported without the connection's errors
    }
    return SetErrorFromAdo(error, connection, ppErrorInfo, locale, defaultCode, DB_DATABASE_TYPE_NONE);
}

// With no recordset there is nothing to stop, which counts as success. Child rowsets are not
// cancelled.
uint32_t DbOpenRowsetHandle::cancel(DbErrorInfo** ppErrorInfo)
{
    try {
        if (adoRecordset) adoRecordset->Cancel();
        return 0;
    } catch (const _com_error& error) {
        return reportAdoError(error, DbErr_GeneralFailure, ppErrorInfo);
    }
}

// A rowset also counts as used through its descendants. If only "Items" below "Orders" is marked,
// "Orders" answers true as well, since deleting it would delete "Items" too.
bool DbOpenRowsetHandle::isInUse() const
{
    for (const DbOpenRowsetHandle* child : children)
        if (child && child->isInUse()) return true;
    return inUse != 0;
}

// Clears the whole tree, so that the marks set by later lookups alone decide what
// pruneUnusedChildren removes.
void DbOpenRowsetHandle::clearInUse()
{
    inUse = 0;
    for (DbOpenRowsetHandle* child : children) {
        if (child)
            child->clearInUse();
        else
            DB_ASSERT_FAILED("FALSE");
    }
}

void DbOpenRowsetHandle::pruneUnusedChildren()
{
    // Collected first and removed afterwards, because erasing from `children` inside the loop over
    // it would invalidate the loop's iterator.
    DbRowsetChildList unused;
    for (DbOpenRowsetHandle* child : children) {
        if (!child)
            DB_ASSERT_FAILED("FALSE");
        else if (!child->isInUse())
            unused.push_back(child);
        else
            child->pruneUnusedChildren();
    }
    for (DbOpenRowsetHandle* child : unused) {
        if (!child) {
            DB_ASSERT_FAILED("FALSE");
            continue;
        }
        for (auto it = children.begin(); it != children.end(); ++it) {
            if (*it != child) continue;
            // Erasing invalidates an iterator to the erased element, so currentChild steps on
            // first. With children A, B and C, currentChild at A, and A and B unused, it moves to
            // B and then to C; past the last child it becomes end().
            if (it == currentChild) ++currentChild;
            children.erase(it);
            break;
        }
        delete child;
    }
    // Set even when no child was removed: it records that pruning took place.
    pruned = 1;
}

uint32_t DbOpenRowsetHandle::getExecutionStatus(DbErrorInfo** ppErrorInfo)
{
    if (!adoRecordset) return DbErr_GeneralFailure;
    try {
        // The state is a set of bits, so the executing bit is tested with a mask. The check for a
        // failed execution follows only once execution has ended.
        if (adoRecordset->GetState() & adStateExecuting) return DbErr_StillExecuting;
        RaiseFailedExecution(adoRecordset);
        return DbErr_NoError;
    } catch (const _com_error& error) {
        return reportAdoError(error, DbErr_RowsetFailed, ppErrorInfo);
    }
}

// Moves on to the first result that has columns, and stays put if the current one has them. For an
// UPDATE followed by a SELECT it passes the closed result of the UPDATE and stops at the SELECT.
// The answer is DbErr_NoError even if no result has columns.
uint32_t DbOpenRowsetHandle::nextRecordset()
{
    if (!adoRecordset) return DbErr_GeneralFailure;
    try {
        for (;;) {
            // A statement without rows leaves its result closed, and a closed
            // recordset has no fields to ask for.
            if (adoRecordset->GetState() != adStateClosed) {
                FieldsPtr fields = adoRecordset->GetFields();
                if (fields && fields->GetCount() != 0) break;
            }
            _variant_t recordsAffected;
            _RecordsetPtr next = adoRecordset->NextRecordset(&recordsAffected);
            // The handle's recordset is replaced only by a real successor, so after the last
            // result it still holds that one instead of null.
            if (!next) break;
            adoRecordset = next;
        }
    } catch (const _com_error&) {
        // The recordset reached so far stays.
    }
    return DbErr_NoError;
}

// `count` is left as it was when the call fails.
uint32_t DbOpenRowsetHandle::getRecordCount(uint32_t& count, DbErrorInfo** ppErrorInfo)
{
    if (!adoRecordset) return DbErr_GeneralFailure;
    try {
        // A provider that cannot count answers -1, which the host reads as
        // the largest count.
        count = static_cast<uint32_t>(adoRecordset->GetRecordCount());
        return DbErr_NoError;
    } catch (const _com_error& error) {
        return reportAdoError(error, DbErr_GeneralFailure, ppErrorInfo);
    }
}

DbRowsetHandle::DbRowsetHandle(DbServerHandle* serverHandle) : server(serverHandle)
{
    // Without a server both support flags keep 0xFFFF, and the first question asked with a
    // recordset present decides them. With a server they are fixed here as 0 or 1.
    if (!server) return;
    supportsCustomFields_ = server->supportsCustomFields() ? 1 : 0;
    supportsHierarchicalRecord_ = server->supportsHierarchicalRecord() ? 1 : 0;
    locale = server->locale;
}

// A handle made this way has no server, so openRowset, executeStoredProcedure, applyFilter and
// applySort answer DbErr_GeneralFailure.
DbRowsetHandle::DbRowsetHandle(_Recordset* recordset) : DbOpenRowsetHandle(recordset) {}

DbRowsetHandle::~DbRowsetHandle() { adoCommand = nullptr; }

_ConnectionPtr DbRowsetHandle::getConnection() { return server ? server->adoConnection : nullptr; }

uint32_t DbRowsetHandle::cancel(DbErrorInfo** ppErrorInfo)
{
    try {
        // Only executeStoredProcedure has the server fill in adoCommand; where there is one, the
        // cancel goes to it instead of the recordset.
        if (adoCommand)
            adoCommand->Cancel();
        else if (adoRecordset)
            adoRecordset->Cancel();
        return 0;
    } catch (const _com_error& error) {
        return reportAdoError(error, DbErr_GeneralFailure, ppErrorInfo);
    }
}

uint32_t DbRowsetHandle::openRowset(const WCHAR* commandText, uint32_t nParameters, DbParameterInfo** parameters,
                                    DbValue** parameterValues, uint32_t commandKind, bool asyncExecution,
                                    bool scrollableCursor, bool useBookmarks, uint32_t maxRecords,
                                    DbErrorInfo** ppErrorInfo)
{
    if (!server) return DbErr_GeneralFailure;
    DB_ASSERT(!adoRecordset, "adoRecordset == NULL");
    // The server writes the result straight into adoRecordset, which is why the handle should not
    // hold one yet.
    return server->openRowset(commandText, nParameters, parameters, parameterValues, commandKind, asyncExecution,
                              scrollableCursor, useBookmarks, maxRecords, adoRecordset, ppErrorInfo);
}

uint32_t DbRowsetHandle::executeStoredProcedure(const WCHAR* commandText, uint32_t nParameters,
                                                DbParameterInfo** parameters, DbValue** parameterValues,
                                                bool asyncExecution, bool scrollableCursor, bool useBookmarks,
                                                uint32_t maxRecords, DbErrorInfo** ppErrorInfo)
{
    if (!server) return DbErr_GeneralFailure;
    DB_ASSERT(!adoRecordset, "adoRecordset == NULL");
    DB_ASSERT(!adoCommand, "adoCommand == NULL");
    return server->executeStoredProcedure(commandText, nParameters, parameters, parameterValues, asyncExecution,
                                          scrollableCursor, useBookmarks, maxRecords, adoRecordset, adoCommand,
                                          ppErrorInfo);
}

uint32_t DbRowsetHandle::applyFilter(const DbQueryDefinition* queryDefinition, DbErrorInfo** ppErrorInfo)
{
    if (!adoRecordset || !server) return DbErr_GeneralFailure;
    if (!queryDefinition) return DbErr_InvalidArgument;
    // No selection is a success that leaves the recordset's present filter untouched.
    if (!queryDefinition->recordSelection) return DbErr_NoError;
    TamLib500::SWCharString filter;
    const uint32_t status = server->buildFilterString(queryDefinition->recordSelection, filter, ppErrorInfo);
    if (status != 0) return status;
    try {
        adoRecordset->PutFilter(_variant_t(filter.c_str()));
        return DbErr_NoError;
    } catch (const _com_error& error) {
        return reportAdoError(error, DbErr_GeneralFailure, ppErrorInfo);
    }
}

uint32_t DbRowsetHandle::applySort(uint32_t nSortFields, DbSortField** sortFields, DbErrorInfo** ppErrorInfo)
{
    if (!adoRecordset || !server) return DbErr_GeneralFailure;
    if (nSortFields == 0) return DbErr_NoError;
    TamLib500::SWCharString sort;
    // buildSortString takes no error argument, so a failure here reaches the caller as a status
    // alone.
    const uint32_t status = server->buildSortString(nSortFields, sortFields, sort);
    if (status != 0) return status;
    // Fields that yield no sort text leave the present order as it is.
    if (sort.isEmpty()) return DbErr_NoError;
    try {
        adoRecordset->PutSort(_bstr_t(sort.c_str()));
        return DbErr_NoError;
    } catch (const _com_error& error) {
        return reportAdoError(error, DbErr_GeneralFailure, ppErrorInfo);
    }
}

uint32_t DbRowsetHandle::bindQueryFields(const DbQueryDefinition* queryDefinition, DbErrorInfo** ppErrorInfo)
{
    if (!queryDefinition) return DbErr_GeneralFailure;
    // Without a list of required fields no child rowset is opened now; the flag notes that binding
    // is left until fields are asked for.
    if (queryDefinition->nRequiredFields == 0 || !queryDefinition->requiredFields) {
        bindOnDemand = 1;
        return DbErr_NoError;
    }
    std::list<TamLib500::SWCharString> names;
    for (uint32_t i = 0; i < queryDefinition->nRequiredFields; ++i) {
        // A missing record names no field to bind.
        const DbFieldInfo* field = queryDefinition->requiredFields[i];
        if (field && field->name) names.emplace_back(field->name);
    }
    // If no entry had a name, the list is empty: no child is opened and bindOnDemand is not set.
    return bindRequiredFields(names, ppErrorInfo);
}
