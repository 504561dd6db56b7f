// SQL for the host's query definitions, recordset filters and values, all
// made by the query builder for this connection's driver and profile: the
// driver writes no SQL of its own.
#include <memory>
#include <new>

#include "ado/ado.h"
#include "ado/adocommon.h"
#include "ado/serverh.h"
#include "dbcommon/dbassert.h"
#include "dbcommon/dbdllcommon.h"
#include "dbcommon/dbrecordcopy.h"
#include "dbcommon/querybuilderdll.h"
#include "dbcommon/resdllmgr.h"
#include "vxdb_shared/dbapi.h"
#include "vxdb_shared/dbsqlclauses.h"

using TamLib500::SWCharString;

namespace {

constexpr uint32_t TABLE_TYPE_STORED_PROC = 5;
constexpr uint32_t FIELD_KIND_EXPRESSION = 2;

// The callers below use g_queryBuilder without a test of their own, so this has to come first in
// each path that reaches it.
bool QueryBuilderLoaded()
{
    if (g_queryBuilder) return true;
    DB_ASSERT_FAILED("FALSE");
    return false;
}

// Text for a failure that the query builder reported by status alone.
constexpr uint32_t QB_UNAVAILABLE_STRING_ID = 7;

// Runs one request of the query builder with a chain of its own: a failure
// that came without a record (an entry point the module lacks) gets the
// record of an unusable component, and only a failure replaces the host's
// chain.
template <class Request>
uint32_t AskQueryBuilder(DbErrorInfo** ppErrorInfo, const SWCharString& locale, Request&& request)
{
    // The request writes to this local chain, never to the host's, so the host's earlier errors
    // survive until the outcome is known.
    DbErrorInfo* made = nullptr;
    const uint32_t status = request(&made);
    if (status == 0) {
        // A request can succeed and still leave records; they are dropped here, and the host's
        // chain stays as it was.
        DbErrorInfo::freeChain(made);
        return status;
    }
    if (!made) {
        const SWCharString text = loadResString(g_resManager, QB_UNAVAILABLE_STRING_ID, locale);
        // If this allocation fails, made stays null: the host then gets an empty chain, but still
        // the status.
        made = new (std::nothrow) DbErrorInfo(status, text.c_str());
    }
    // With nowhere to hand the chain over, it has to be freed here.
    if (!ppErrorInfo) {
        DbErrorInfo::freeChain(made);
        return status;
    }
    // The old chain is freed before its pointer is overwritten, or it would leak. From here on the
    // host owns the new one.
    DbErrorInfo::freeChain(*ppErrorInfo);
    *ppErrorInfo = made;
    return status;
}

// Quote characters of the provider's literals for command texts.
DbSqlBuildOptions CommandBuildOptions(const DbServerHandle& handle)
{
    DbSqlBuildOptions options;
    // The prefix decides for both: without it the suffix is ignored and both stay 0. Only the
    // first character of each is used, so "[" and "]" give those two, while a prefix with an empty
    // suffix gives a suffix of 0.
    const bool quoted = !handle.quotePrefix.isEmpty();
    options.quotePrefix = quoted ? handle.quotePrefix.str()[0] : 0;
    options.quoteSuffix = quoted && !handle.quoteSuffix.isEmpty() ? handle.quoteSuffix.str()[0] : 0;
    return options;
}

// Joins the clauses of the definition's query into one statement; a statement
// that only describes its columns may ask for no row where the server types
// them without one.
uint32_t GenerateStatement(const DbServerHandle& handle, const DbQueryDefinition* definition,
                           const DbQueryOptions* queryOptions, bool lineBreak, SWCharString& statement,
                           DbErrorInfo** ppErrorInfo, bool describeOnly = false)
{
    DbSqlBuildOptions buildOptions = CommandBuildOptions(handle);
    buildOptions.describeOnly = describeOnly ? 1 : 0;
    DbSqlClauses* clauses = nullptr;
    // Both the driver name and the prefix come from the handle, so the same definition can yield
    // different SQL on another connection.
    uint32_t status = AskQueryBuilder(ppErrorInfo, handle.locale, [&](DbErrorInfo** errors) {
        return g_queryBuilder->generateQuery(handle.getQbDriverName(), handle.getQbPrefix(), definition, queryOptions,
                                             &buildOptions, &clauses, errors, &handle.locale);
    });
    if (status != 0) {
        // A failed request may still have handed over clauses; deleting null does nothing.
        delete clauses;
        return status;
    }
    // Guards the call below against a success that brought no clauses. No error record is made for
    // this case.
    if (!clauses) return DbErr_GeneralFailure;
    WCHAR* text = nullptr;
    status = clauses->buildStatement(&text, lineBreak ? 1 : 0);
    delete clauses;
    // The output is assigned only on success, so after a failure the caller keeps its old text.
    // The buffer itself is ours to free in either case.
    if (status == 0) statement = SWCharString(text);
    delete[] text;
    return status;
}

// Gives the definition's first table a new name and qualified name.
bool RenameTable(DbTableInfo& table, const SWCharString& name)
{
    // Both copies are made before anything is freed, so running out of memory leaves the table as
    // it was. They are separate buffers because name and qualifiedName are each deleted on their
    // own.
    WCHAR* newName = duplicateWideString(name.c_str());
    WCHAR* newQualifiedName = duplicateWideString(name.c_str());
    if (!newName || !newQualifiedName) {
        delete[] newName;
        delete[] newQualifiedName;
        return false;
    }
    delete[] table.name;
    delete[] table.qualifiedName;
    table.name = newName;
    table.qualifiedName = newQualifiedName;
    return true;
}

// Whether the deep copy got every table of the source.
bool CopiedAllTables(const DbQueryDefinition& copy, const DbQueryDefinition& source)
{
    // An allocation that failed inside the copy shows as a lower count or as a null entry where
    // the source has a table. Entries that are null in the source too are accepted.
    if (copy.nTables != source.nTables) return false;
    for (uint32_t i = 0; i < copy.nTables; ++i)
        if (source.tables[i] && !copy.tables[i]) return false;
    return true;
}

}  // namespace

uint32_t DbServerHandle::buildCommand(const DbQueryDefinition* queryDefinition, const DbQueryOptions* queryOptions,
                                      bool lineBreak, SWCharString& command, DbErrorInfo** ppErrorInfo)
{
    if (!queryDefinition) return DbErr_InvalidArgument;
    // Such a provider takes a table name as its command, not SQL. The test stands before the query
    // builder's, so this path works without that module.
    if (providerKind == DbProviderKind_Rowset) {
        DB_ASSERT(queryDefinition->nTables == 1, "queryDef->nTables == 1");
        const DbTableInfo* first =
            queryDefinition->nTables > 0 && queryDefinition->tables ? queryDefinition->tables[0] : nullptr;
        if (!first || !first->name) return DbErr_InvalidArgument;
        command = SWCharString(first->name);
        return DbErr_NoError;
    }
    if (!QueryBuilderLoaded()) return DbErr_GeneralFailure;
    return GenerateStatement(*this, queryDefinition, queryOptions, lineBreak, command, ppErrorInfo);
}

// Builds a query with the expression as its only column, over copies of the given tables; the
// caller keeps its own.
uint32_t DbServerHandle::buildExpressionQuery(const WCHAR* expression, uint32_t nTables, DbTableInfo** tables,
                                              SWCharString& query, DbErrorInfo** ppErrorInfo)
{
    if (!QueryBuilderLoaded()) return DbErr_GeneralFailure;
    if (nTables > 0 && !tables) return DbErr_InvalidArgument;
    DbQueryDefinition definition;
    if (nTables == 0) {
        // With no table given, the system one serves as the source if the server has one;
        // otherwise the definition stays without tables.
        if (DbTableInfo* system = getSystemSchemaNames()) {
            definition.tables = new (std::nothrow) DbTableInfo*[1]{system};
            if (!definition.tables) {
                // Until the array exists nothing else owns the table, so it is deleted by hand;
                // afterwards it belongs to the definition.
                delete system;
                return DbErr_OutOfMemory;
            }
            definition.nTables = 1;
        }
    } else {
        // The entries start as null, so an early return halfway through the copies leaves no wild
        // pointers in the definition.
        definition.tables = new (std::nothrow) DbTableInfo*[nTables]();
        if (!definition.tables) return DbErr_OutOfMemory;
        definition.nTables = nTables;
        for (uint32_t i = 0; i < nTables; ++i)
            if (!(definition.tables[i] = new (std::nothrow) DbTableInfo(tables[i]))) return DbErr_OutOfMemory;
    }
    definition.requiredFields = new (std::nothrow) DbFieldInfo*[1]();
    if (!definition.requiredFields) return DbErr_OutOfMemory;
    definition.nRequiredFields = 1;
    DbFieldInfo* field = definition.requiredFields[0] = new (std::nothrow) DbFieldInfo();
    if (!field) return DbErr_OutOfMemory;
    field->fieldKind = FIELD_KIND_EXPRESSION;
    field->name = duplicateWideString(u"expr1");
    // A null expression is passed on as empty text, which keeps null free to mean a failed
    // allocation in the test below.
    field->expression = duplicateWideString(expression ? expression : u"");
    if (!field->name || !field->expression) return DbErr_OutOfMemory;
    // One row at most by the statement's own text: describing an expression
    // must not make a driver that buffers whole results read the table. Where
    // the server can describe it without a row, it is not evaluated at all.
    DbQueryOptions queryOptions;
    queryOptions.maxRecords = 1;
    // Building the strings can throw, unlike the nothrow allocations above; both end in the same
    // status.
    try {
        return GenerateStatement(*this, &definition, &queryOptions, false, query, ppErrorInfo, true);
    } catch (const std::bad_alloc&) {
        return DbErr_OutOfMemory;
    }
}

uint32_t DbServerHandle::buildFilterString(const DbSelectionNode* selection, SWCharString& filter,
                                           DbErrorInfo** ppErrorInfo)
{
    if (!QueryBuilderLoaded()) return DbErr_GeneralFailure;
    DbSqlBuildOptions options;
    // Fixed square brackets, the form an ADO recordset filter uses for field names, whatever quote
    // characters the connection itself has.
    options.quotePrefix = u'[';
    options.quoteSuffix = u']';
    options.filterOption1 = 1;
    bool db2 = false;
    try {
        // Without a connection the left side is false and the provider is not asked for.
        db2 = adoConnection && getProviderKind(SWCharString(static_cast<const WCHAR*>(adoConnection->GetProvider()))) ==
                                   DbProviderKind_Db2;
    } catch (const _com_error&) {
        // A provider that cannot be named is none of the special kinds.
    }
    options.filterOption2 = db2 ? 1 : 0;
    WCHAR* text = nullptr;
    const uint32_t status = AskQueryBuilder(ppErrorInfo, locale, [&](DbErrorInfo** errors) {
        return g_queryBuilder->buildFilterString(getQbDriverName(), getQbPrefix(), selection, &options, &text, errors,
                                                 &locale);
    });
    // Takes the buffer on success and failure alike, and still frees it if copying the text
    // throws.
    std::unique_ptr<WCHAR[]> owned(text);
    if (status == 0) filter = SWCharString(text);
    return status;
}

uint32_t DbServerHandle::buildSortString(uint32_t /*nSortFields*/, DbSortField** /*sortFields*/, SWCharString& sort)
{
    sort = SWCharString();
    return DbErr_NoError;
}

// The options and the flag go to the query builder unchanged; the handle adds its driver name,
// prefix and locale.
uint32_t DbServerHandle::convertValueToString(const DbValue* value, uint32_t option1, uint32_t option2, bool flag,
                                              SWCharString& text, DbErrorInfo** ppErrorInfo)
{
    if (!QueryBuilderLoaded()) return DbErr_GeneralFailure;
    return AskQueryBuilder(ppErrorInfo, locale, [&](DbErrorInfo** errors) {
        return g_queryBuilder->convertValueToString(getQbDriverName(), getQbPrefix(), value, option1, option2, flag,
                                                    text, errors, &locale);
    });
}

VXDB_EXPORT uint32_t DbBuildCommand(DbServerHandle* handle, const DbQueryDefinition* queryDefinition,
                                    const DbQueryOptions* queryOptions, int16_t lineBreak, WCHAR** command,
                                    DbErrorInfo** error)
{
    // Cleared before any check, so each refusal below leaves the host with null and not with an
    // old pointer.
    if (command) *command = nullptr;
    // Has to precede the logging and the tests below, since these read the fields of the records.
    if (const uint32_t refused = HostRecordCheck().record(queryDefinition).record(queryOptions).status(error))
        return refused;
    if (queryDefinition) logQueryDefinition(queryDefinition);
    if (!command) return DbErr_InvalidArgument;
    // The order counts: the table count and the array are tested before the first entry is read.
    if (!handle || !queryDefinition || !queryOptions || queryDefinition->nTables == 0 || !queryDefinition->tables ||
        !queryDefinition->tables[0])
        return DbErr_InvalidArgument;
    const DbTableInfo* first = queryDefinition->tables[0];
    // Exceptions must not cross the exported boundary, so each one ends as a status.
    try {
        SWCharString text;
        // Without SQL support the command is just the first table's name. A stored procedure goes
        // through the builder even then.
        if (handle->sqlSupport == 0 && first->tableType != TABLE_TYPE_STORED_PROC) {
            DB_ASSERT(queryDefinition->nTables <= 1, "queryDef->nTables == 1");
            if (!first->name) return DbErr_InvalidArgument;
            text = SWCharString(first->name);
        } else {
            // The renaming below changes the first table, so it works on a deep copy and the
            // host's definition stays as passed.
            DbQueryDefinition copy(queryDefinition);
            if (!CopiedAllTables(copy, *queryDefinition)) return DbErr_OutOfMemory;
            if (IsTextDatabaseType(handle->getDatabaseType().c_str())) {
                const SWCharString textTable = MakeTextTableName(handle->getDataFileName());
                // For text databases the table's name follows from the data file. The comparison
                // ignores case: if the derived name is "sales#csv" and the table is called
                // "Sales#csv", nothing is renamed.
                if (textTable.compareNoCase(first->name ? first->name : u"") != 0 &&
                    !RenameTable(*copy.tables[0], textTable))
                    return DbErr_OutOfMemory;
            }
            const DbQueryOptions options(queryOptions);
            const uint32_t status = handle->buildCommand(&copy, &options, lineBreak != 0, text, error);
            if (status != 0) return status;
        }
        *command = duplicateWideString(text.c_str());
        // The text is a fresh copy that passes to the host; a null here means that the copy could
        // not be made.
        return *command ? DbErr_NoError : DbErr_OutOfMemory;
    } catch (const std::bad_alloc&) {
        return DbErr_OutOfMemory;
    } catch (...) {
        return DbErr_GeneralFailure;
    }
}
