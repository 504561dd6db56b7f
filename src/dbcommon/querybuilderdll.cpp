/*
 * Forwards query building, filter text, value conversion and table-name splitting to a module
 * bound at run time through a table of function pointers. Each of these calls first passes through
 * ensureLoaded, which loads the module under a lock on the first call, then prefers the entry
 * point that takes a locale and falls back to the plain one. Results are copied into the driver's
 * own objects and the module's memory goes back through the module's free functions, except that
 * buildFilterString hands the module's text straight to the caller. Whether a call can proceed
 * depends on initialized_, module_ and qb_, which load and unload change together.
 */
#include "dbcommon/querybuilderdll.h"

#include <new>

#include "dbcommon/dbassert.h"
#include "dbcommon/dbdllcommon.h"
#include "dbcommon/resdllmgr.h"
#include "dbcommon/searchpath.h"
#include "win32/module.h"

using TamLib500::SIArray;
using TamLib500::SWCharString;

namespace {

constexpr uint32_t UNAVAILABLE_STRING_ID = 7;

// Replaces the chain in `errors` (if any) by `record`; without an
// out-parameter the record is dropped.
void StoreErrors(DbErrorInfo** errors, DbErrorInfo* record)
{
    // Takes ownership of the record in both cases, so callers pass it on and forget it. A null
    // record, as a failed non-throwing new gives, still clears the old chain.
    if (!errors) {
        DbErrorInfo::freeChain(record);
        return;
    }
    DbErrorInfo::freeChain(*errors);
    *errors = record;
}

template <class Fn>
void Bind(HMODULE module, const char* name, Fn& fn)
{
    // GetProcAddress gives null for a name the module does not export, so an absent entry point
    // shows as a null pointer that callers test before the call.
    fn = reinterpret_cast<Fn>(GetProcAddress(module, name));
}

}  // namespace

QueryBuilderDll::QueryBuilderDll(const SWCharString& locale, const SWCharString& searchPath,
                                 const SWCharString& moduleName, const SWCharString& moduleFolder)
    : moduleName_(moduleName), searchPath_(searchPath), moduleFolder_(moduleFolder), locale_(locale)
{
    InitializeCriticalSection(&lock_);
}

QueryBuilderDll::~QueryBuilderDll()
{
    // The module has to be terminated and released while the members it was bound to still exist;
    // the lock goes last.
    unload();
    DeleteCriticalSection(&lock_);
}

uint32_t QueryBuilderDll::ensureLoaded(DbErrorInfo** errors)
{
    // Threads that arrive during the first load wait here and then see its outcome. The lock is
    // held for loading only: calls into the module run after this method returns, so they are not
    // serialised.
    CriticalSectionLock hold(&lock_);
    if (!initialized_) return load(errors);
    if (!module_) return reportUnavailable(errors);
    return DbErr_NoError;
}

uint32_t QueryBuilderDll::load(DbErrorInfo** errors)
{
    DB_ASSERT(!initialized_, "!initialized");
    // Set before the attempt, so any failure below leaves the flag on with a null module_. Later
    // calls then get DbErr_ComponentUnavailable without another try, and an error from
    // QbInitialize reaches only the caller that triggered the load.
    initialized_ = true;
    if (moduleName_.isEmpty()) moduleName_ = DEFAULT_MODULE_NAME;
    module_ = LoadModuleFromSearchPath(moduleName_, searchPath_, moduleFolder_);
    if (!module_) return reportUnavailable(errors);
    bindEntryPoints();

    QbInitInfo info;
    // A module without QbInitialize, or one that answers DbErr_NotSupported, counts as ready. Any
    // other error releases the module again, without calling QbTerminate.
    if (qb_.initialize) {
        const uint32_t err = qb_.initialize(&info, locale_.c_str());
        if (err != DbErr_NoError && err != DbErr_NotSupported) {
            FreeLibrary(module_);
            module_ = nullptr;
            // The pointers lead into the module just released, so they must not outlive it.
            qb_ = EntryPoints();
            return err;
        }
    }
    return DbErr_NoError;
}

void QueryBuilderDll::bindEntryPoints()
{
    DB_ASSERT(module_ != nullptr, "moduleHandle != NULL");
    Bind(module_, "QbInitialize", qb_.initialize);
    Bind(module_, "QbTerminate", qb_.terminate);
    Bind(module_, "QbGenerateQuery", qb_.generateQuery);
    Bind(module_, "QbGenerateQueryPLocEx", qb_.generateQueryPLocEx);
    Bind(module_, "QbFreeQuery", qb_.freeQuery);
    Bind(module_, "QbFreeErrorInfo", qb_.freeErrorInfo);
    Bind(module_, "QbConvertValueToString", qb_.convertValueToString);
    Bind(module_, "QbConvertValueToStringPLocEx", qb_.convertValueToStringPLocEx);
    Bind(module_, "QbFreeString", qb_.freeString);
    Bind(module_, "QbExtractTableQualifiers", qb_.extractTableQualifiers);
    Bind(module_, "QbExtractTableQualifiersPLocEx", qb_.extractTableQualifiersPLocEx);
    Bind(module_, "QbFreeStringArray", qb_.freeStringArray);
    Bind(module_, "QbBuildFilterString", qb_.buildFilterString);
    Bind(module_, "QbBuildFilterStringPLocEx", qb_.buildFilterStringPLocEx);
}

void QueryBuilderDll::unload()
{
    if (!module_) return;
    // QbTerminate lives in the module and must run before FreeLibrary. Clearing initialized_
    // afterwards returns the object to its state before the first load.
    const uint32_t err = qb_.terminate ? qb_.terminate() : DbErr_NotSupported;
    FreeLibrary(module_);
    module_ = nullptr;
    initialized_ = false;
    qb_ = EntryPoints();
    DB_ASSERT(err == DbErr_NoError, "err == DbErr_NoError");
}

uint32_t QueryBuilderDll::reportUnavailable(DbErrorInfo** errors) const
{
    // The record replaces an old chain even when its text cannot be loaded:
    // the caller must not read an earlier failure as this one.
    const SWCharString text = loadResString(g_resManager, UNAVAILABLE_STRING_ID, locale_);
    // If the allocation fails, the stored chain is null and the return code alone carries the
    // failure.
    StoreErrors(errors, new (std::nothrow) DbErrorInfo(DbErr_ComponentUnavailable, text));
    return DbErr_ComponentUnavailable;
}

uint32_t QueryBuilderDll::copyQbErrorInfo(uint32_t code, DbErrorInfo* moduleErrors, DbErrorInfo** errors) const
{
    // The module's chain is copied because only the module may free what it allocated. With a null
    // out-parameter the copy is skipped but the chain is still freed, which is how callers discard
    // messages after a success. Without a module chain, the caller's errors stay as they were. The
    // code passes through unchanged, so callers can return this call directly.
    if (moduleErrors) {
        if (errors) StoreErrors(errors, DbErrorInfo::copyChain(moduleErrors));
        if (qb_.freeErrorInfo) qb_.freeErrorInfo(moduleErrors);
    }
    return code;
}

void QueryBuilderDll::freeModuleString(WCHAR* text) const
{
    // The module receives the address of this by-value parameter, so the caller's own pointer
    // keeps the old address and must not be used afterwards.
    if (text && qb_.freeString) qb_.freeString(&text);
}

uint32_t QueryBuilderDll::generateQuery(const SWCharString& driverName, const SWCharString& profile,
                                        const DbQueryDefinition* definition, const DbQueryOptions* queryOptions,
                                        const DbSqlBuildOptions* buildOptions, DbSqlClauses** clauses,
                                        DbErrorInfo** errors, const SWCharString* locale)
{
    if (!definition || !clauses) return DbErr_InvalidArgument;
    *clauses = nullptr;
    // The output was cleared first, so a failed load leaves the caller with null and not with a
    // stale pointer.
    if (const uint32_t err = ensureLoaded(errors)) return err;
    // The plain entry point is required even when the locale-taking one is present and would be
    // the one called.
    if (!qb_.generateQuery) return DbErr_NotSupported;

    QbQueryResult* result = nullptr;
    DbErrorInfo* moduleErrors = nullptr;
    // The locale-taking variant gets the caller's locale, or the one given at construction when
    // the caller passes null. The plain variant has no way to receive it.
    uint32_t err = qb_.generateQueryPLocEx
                       ? qb_.generateQueryPLocEx(driverName, profile, definition, queryOptions, buildOptions, &result,
                                                 &moduleErrors, localeOr(locale))
                       : qb_.generateQuery(driverName, profile, definition, queryOptions, buildOptions, &result,
                                           &moduleErrors);
    if (err != DbErr_NoError) {
        copyQbErrorInfo(err, moduleErrors, errors);
    } else {
        copyQbErrorInfo(err, moduleErrors, nullptr);  // nothing to report on success
        *clauses = new (std::nothrow) DbSqlClauses(result);
        // A clause lost to a failed copy would change what the statement selects.
        if (*clauses && result && !(*clauses)->holdsAllOf(*result)) {
            // An incomplete copy is treated like a failed allocation: the caller gets null and
            // DbErr_OutOfMemory, never a statement with a condition missing.
            delete *clauses;
            *clauses = nullptr;
        }
        if (!*clauses) err = DbErr_OutOfMemory;
    }
    // Runs after the copy, since the clauses are read from this result, and also after an error if
    // the module still returned one.
    if (result && qb_.freeQuery) {
        const uint32_t freed = qb_.freeQuery(&result);
        DB_ASSERT(freed == DbErr_NoError, "err == DbErr_NoError");
    }
    return err;
}

uint32_t QueryBuilderDll::buildFilterString(const SWCharString& driverName, const SWCharString& profile,
                                            const DbSelectionNode* tree, const DbSqlBuildOptions* buildOptions,
                                            WCHAR** filter, DbErrorInfo** errors, const SWCharString* locale)
{
    if (!tree || !filter) return DbErr_InvalidArgument;
    *filter = nullptr;
    if (const uint32_t err = ensureLoaded(errors)) return err;
    if (!qb_.buildFilterString) return DbErr_NotSupported;

    DbErrorInfo* moduleErrors = nullptr;
    const uint32_t err =
        qb_.buildFilterStringPLocEx
            ? qb_.buildFilterStringPLocEx(driverName, profile, tree, buildOptions, filter, &moduleErrors,
                                          localeOr(locale))
            : qb_.buildFilterString(driverName, profile, tree, buildOptions, filter, &moduleErrors);
    // The filter text is not freed here, unlike in convertValueToString, because it now belongs to
    // the caller. Errors are passed on only for a failure.
    return copyQbErrorInfo(err, moduleErrors, err != DbErr_NoError ? errors : nullptr);
}

uint32_t QueryBuilderDll::convertValueToString(const SWCharString& driverName, const SWCharString& profile,
                                               const DbValue* value, uint32_t option1, uint32_t option2, bool flag,
                                               SWCharString& text, DbErrorInfo** errors, const SWCharString* locale)
{
    if (!value) return DbErr_InvalidArgument;
    if (const uint32_t err = ensureLoaded(errors)) return err;
    if (!qb_.convertValueToString) return DbErr_NotSupported;

    WCHAR* moduleText = nullptr;
    DbErrorInfo* moduleErrors = nullptr;
    const uint16_t flagWord = flag ? 1 : 0;
    const uint32_t err =
        qb_.convertValueToStringPLocEx
            ? qb_.convertValueToStringPLocEx(driverName, profile, value, option1, option2, flagWord, &moduleText,
                                             &moduleErrors, localeOr(locale))
            : qb_.convertValueToString(driverName, profile, value, option1, option2, flagWord, &moduleText,
                                       &moduleErrors);
    // The text must be taken before the module's buffer is freed on the next line. On failure the
    // caller's text keeps its previous value.
    if (err == DbErr_NoError) text = moduleText;
    freeModuleString(moduleText);
    return copyQbErrorInfo(err, moduleErrors, err != DbErr_NoError ? errors : nullptr);
}

uint32_t QueryBuilderDll::extractTableQualifiers(const SWCharString& driverName, const SWCharString& profile,
                                                 const WCHAR* qualifiedName, SWCharString& name,
                                                 const DbSqlBuildOptions* buildOptions, SIArray<SWCharString>& parts,
                                                 DbErrorInfo** errors, const SWCharString* locale)
{
    if (const uint32_t err = ensureLoaded(errors)) return err;
    if (!qb_.extractTableQualifiers) return DbErr_NotSupported;

    WCHAR* nameCopy = nullptr;
    // The module may write through the name pointer, so it gets a private copy; an empty name goes
    // in as null.
    if (!name.isEmpty()) {
        nameCopy = duplicateWideString(name);
        if (!nameCopy) {
            DB_ASSERT_FAILED("FALSE");
            return DbErr_OutOfMemory;
        }
    }
    WCHAR* inOutName = nameCopy;
    uint32_t count = 0;
    WCHAR** moduleParts = nullptr;
    DbErrorInfo* moduleErrors = nullptr;
    const uint32_t err =
        qb_.extractTableQualifiersPLocEx
            ? qb_.extractTableQualifiersPLocEx(driverName, profile, qualifiedName, &inOutName, buildOptions, &count,
                                               &moduleParts, &moduleErrors, localeOr(locale))
            : qb_.extractTableQualifiers(driverName, profile, qualifiedName, &inOutName, buildOptions, &count,
                                         &moduleParts, &moduleErrors);
    // A changed pointer means the module supplied its own string. If copy A went in and B came
    // out, the name takes B's text on success, B goes back to the module, and A is still released
    // below with delete[]. Mixing the two would free memory with the wrong allocator.
    if (inOutName != nameCopy) {
        if (err == DbErr_NoError) name = inOutName;
        freeModuleString(inOutName);
    }
    delete[] nameCopy;
    if (err == DbErr_NoError) {
        // The old parts are dropped only on success, so a failed call leaves them intact. A null
        // array yields no parts, whatever the count says.
        parts.clear();
        for (uint32_t i = 0; moduleParts && i < count; ++i) parts.emplace_back(moduleParts[i]);
    }
    if (moduleParts && qb_.freeStringArray) {
        uint32_t countCopy = count;
        qb_.freeStringArray(&moduleParts, &countCopy);
    }
    return copyQbErrorInfo(err, moduleErrors, err != DbErr_NoError ? errors : nullptr);
}
