// DbExecuteQuery: a command text, table, stored procedure or child rowset
// turned into a rowset handle, synchronously or polled, under the single
// sign-on impersonation that the logon asked for.
#include <memory>
#include <new>

#include "ado/adocommon.h"
#include "ado/query/rowseth.h"
#include "ado/serverh.h"
#include "dbcommon/dbassert.h"
#include "dbcommon/dbrecordcopy.h"
#include "dbcommon/dbtrace.h"
#include "sso/ssosession.h"
#include "tamlib/SLocale.h"
#include "vxdb_shared/dbapi.h"
#include "vxdb_shared/dbrowset.h"

using Pellibsecurity400::SessionManagerException;
using Pellibsecurity400::SSOSessionManager;
using TamLib500::SWCharString;

void DbServerHandle::revertImpersonation(SSOSessionManager* sessionManager, DbErrorInfo** ppErrorInfo)
{
    if (!SSOImpersonateEnabled) return;
    DB_TRACE(20, u"Befor Revert");
    const SWCharString session(ssoSession.c_str());
    try {
        if (sessionManager) sessionManager->revert(session);
    } catch (const SessionManagerException& error) {
        DB_TRACE(20, u"RevertImpersonate() error: ");
        SetSessionErrorInfo(error, locale, ppErrorInfo);
        return;
    } catch (...) {
        return;
    }
    DB_TRACE(20, u"after Revert");
}

namespace {

// The impersonation of one new execution: begun for a logon made inside a
// single sign-on session, reverted once, on every exit.
class QueryImpersonation {
public:
    QueryImpersonation(DbServerHandle* server, DbErrorInfo** ppErrorInfo) : server_(server), ppErrorInfo_(ppErrorInfo)
    {
    }
    ~QueryImpersonation() { revert(); }
    QueryImpersonation(const QueryImpersonation&) = delete;
    QueryImpersonation& operator=(const QueryImpersonation&) = delete;

    // 0, or the status of a refused impersonation with its record.
    uint32_t begin()
    {
        if (!server_ || !server_->SSOImpersonateEnabled) return 0;
        DB_TRACE(30, u"Server Handle SSOImpersonateEnabled = TRUE");
        const SWCharString session(server_->ssoSession.c_str());
        try {
            SSOSessionManager* manager = SSOSessionManager::instance();
            manager->impersonate(session);
            manager_ = manager;
        } catch (const SessionManagerException& error) {
            DB_TRACE(20, u"Impersonate Failed, user=");
            const uint32_t code = SetSessionErrorInfo(error, server_->locale, ppErrorInfo_);
            DB_TRACE(20, error.getMessage(TamLib500::SLocale::Rfc1766ToLcid(server_->locale)).c_str());
            server_ = nullptr;
            return code;
        } catch (...) {
            server_ = nullptr;
            return DbErr_GeneralFailure;
        }
        return 0;
    }

    void revert()
    {
        if (!server_) return;
        DbServerHandle* server = server_;
        server_ = nullptr;
        server->revertImpersonation(manager_, ppErrorInfo_);
    }

private:
    DbServerHandle* server_;
    DbErrorInfo** ppErrorInfo_;
    SSOSessionManager* manager_ = nullptr;
};

// Kinds opened by DbRowsetHandle::openRowset, whose fields are bound from the
// definition once the rowset is there.
bool BindsQueryFields(uint32_t kind, const DbChildRowsetRequest* childRequest)
{
    return kind != DbQueryKind_StoredProcedure && !childRequest;
}

void BindQueryFields(DbRowsetHandle& rowset, DbServerHandle* server, const DbQueryDefinition* definition,
                     DbErrorInfo** ppErrorInfo)
{
    // Neither status stops the execution; their records stay in the chain.
    rowset.bindQueryFields(definition, ppErrorInfo);
    if (server && (server->supportsCustomFields() || server->supportsHierarchicalRecord()))
        rowset.buildCustomFieldMap(definition, ppErrorInfo);
}

// What follows an open, at once or once polled to its end.
void FinishOpen(DbRowsetHandle& rowset, uint32_t kind, const DbQueryDefinition* definition)
{
    rowset.nextRecordset();
    if ((kind == DbQueryKind_StoredProcedure || kind == DbQueryKind_Table) && definition) {
        // The order is a nicety here: a failed sort drops its own records
        // and leaves those of the steps before it.
        DbErrorInfo* sortErrors = nullptr;
        rowset.applySort(definition->nSortFields, definition->sortFields, &sortErrors);
        DbErrorInfo::freeChain(sortErrors);
    }
}

uint32_t OpenNewRowset(DbRowsetHandle& rowset, uint32_t kind, const DbQueryDefinition* definition,
                       const DbQueryOptions& options, const WCHAR* commandText,
                       const DbChildRowsetRequest* childRequest, DbErrorInfo** ppErrorInfo)
{
    if (childRequest) {
        if (!childRequest->parent || !childRequest->column) return DbErr_InvalidArgument;
        return childRequest->parent->openChildRowset(childRequest->column->chapterName, rowset, ppErrorInfo);
    }
    const uint32_t nParameters = definition ? definition->nParameters : 0;
    DbParameterInfo** parameters = definition ? definition->parameters : nullptr;
    DbValue** values = definition ? definition->parameterValues : nullptr;
    if (kind == DbQueryKind_StoredProcedure)
        return rowset.executeStoredProcedure(commandText, nParameters, parameters, values, options.asyncExecution != 0,
                                             options.scrollableCursor != 0, options.useBookmarks != 0,
                                             options.maxRecords, ppErrorInfo);
    return rowset.openRowset(commandText, nParameters, parameters, values, kind, options.asyncExecution != 0,
                             options.scrollableCursor != 0, options.useBookmarks != 0, options.maxRecords,
                             ppErrorInfo);
}

uint32_t ExecuteQuery(DbServerHandle* server, uint32_t kind, const DbQueryDefinition* definition,
                      const DbQueryOptions& options, const WCHAR* commandText,
                      const DbChildRowsetRequest* childRequest, DbRowsetHandle** rowset, DbErrorInfo** ppErrorInfo)
{
    if (*rowset) {
        // A poll of an asynchronous execution; it impersonates nothing, so
        // it reverts nothing.
        DB_ASSERT(options.asyncExecution != 0, "queryOptions->asyncExecution");
        const uint32_t status = (*rowset)->getExecutionStatus(ppErrorInfo);
        if (status != 0) return status;
        if (BindsQueryFields(kind, childRequest)) BindQueryFields(**rowset, server, definition, ppErrorInfo);
        FinishOpen(**rowset, kind, definition);
        return DbErr_NoError;
    }

    if (!commandText || !*commandText) return DbErr_GeneralFailure;
    std::unique_ptr<DbRowsetHandle> handle(new (std::nothrow) DbRowsetHandle(server));
    if (!handle) return DbErr_OutOfMemory;
    *rowset = handle.get();

    QueryImpersonation impersonation(server, ppErrorInfo);
    uint32_t status = impersonation.begin();
    if (status == 0) status = OpenNewRowset(*handle, kind, definition, options, commandText, childRequest, ppErrorInfo);
    if (status == DbErr_StillExecuting) {
        handle.release();
        return status;
    }
    if (status != 0) {
        *rowset = nullptr;
        return status;
    }
    if (BindsQueryFields(kind, childRequest)) BindQueryFields(*handle, server, definition, ppErrorInfo);
    FinishOpen(*handle, kind, definition);
    handle.release();
    return DbErr_NoError;
}

}  // namespace

VXDB_EXPORT uint32_t DbExecuteQuery(DbServerHandle* server, uint32_t kind, const DbQueryDefinition* definition,
                                    const DbQueryOptions* options, const WCHAR* commandText,
                                    const DbChildRowsetRequest* childRequest, DbRowsetHandle** rowset,
                                    void* /*reserved*/, DbErrorInfo** ppErrorInfo)
{
    DB_TRACE(20, u"Beginning DbExecuteQuery");
    if (!rowset) return DbErr_InvalidArgument;
    DbRowsetHandle* const polled = *rowset;
    uint32_t status = HostRecordCheck().record(definition).record(options).record(childRequest).status(ppErrorInfo);
    if (status != DbErr_NoError) {
        // Refused before anything of the records is read.
    } else if (!server && kind != DbQueryKind_ChildRowset) {
        status = DbErr_InvalidArgument;
    } else if (!definition && kind != DbQueryKind_CommandText && kind != DbQueryKind_ChildRowset) {
        status = DbErr_InvalidArgument;
    } else {
        try {
            const DbQueryOptions optionsCopy(options);
            status =
                ExecuteQuery(server, kind, definition, optionsCopy, commandText, childRequest, rowset, ppErrorInfo);
        } catch (const std::bad_alloc&) {
            status = DbErr_OutOfMemory;
        } catch (...) {
            status = DbErr_GeneralFailure;
        }
    }
    if (status == DbErr_NoError)
        DB_TRACE(20, u"Finishing DbExecuteQuery");
    else if (status != DbErr_StillExecuting) {
        // Every failure destroys the handle, a polled one as well: the host
        // is told it is gone and never closes it.
        delete polled;
        *rowset = nullptr;
    }
    return status;
}
