// The loader of the query-builder module: loads it on first use through the
// driver's search path, binds its entry points, initialises it once and wraps
// each call so that the driver sees only its own strings, records and error
// chains.
#pragma once

#include <cstdint>

#include "tamlib/SWCharString.h"
#include "vxdb_shared/querybuilder.h"
#include "win32/critsec.h"

class QueryBuilderDll {
public:
    static constexpr const WCHAR* DEFAULT_MODULE_NAME = u"querybuilder.so";

    // Nothing is loaded yet. Relative search-path directories, and an empty
    // search path, resolve against `moduleFolder` (the driver's own folder).
    QueryBuilderDll(const TamLib500::SWCharString& locale, const TamLib500::SWCharString& searchPath,
                    const TamLib500::SWCharString& moduleName, const TamLib500::SWCharString& moduleFolder);
    QueryBuilderDll(const QueryBuilderDll&) = delete;
    QueryBuilderDll& operator=(const QueryBuilderDll&) = delete;
    ~QueryBuilderDll();

    // 0 when the module is usable; a failed load is final (700 afterwards).
    uint32_t ensureLoaded(DbErrorInfo** errors);

    // `*clauses` receives a new record that the caller owns.
    uint32_t generateQuery(const TamLib500::SWCharString& driverName, const TamLib500::SWCharString& profile,
                           const DbQueryDefinition* definition, const DbQueryOptions* queryOptions,
                           const DbSqlBuildOptions* buildOptions, DbSqlClauses** clauses, DbErrorInfo** errors,
                           const TamLib500::SWCharString* locale);
    // `*filter` receives the module's text; the caller frees it with array delete.
    uint32_t buildFilterString(const TamLib500::SWCharString& driverName, const TamLib500::SWCharString& profile,
                               const DbSelectionNode* tree, const DbSqlBuildOptions* buildOptions, WCHAR** filter,
                               DbErrorInfo** errors, const TamLib500::SWCharString* locale);
    uint32_t convertValueToString(const TamLib500::SWCharString& driverName, const TamLib500::SWCharString& profile,
                                  const DbValue* value, uint32_t option1, uint32_t option2, bool flag,
                                  TamLib500::SWCharString& text, DbErrorInfo** errors,
                                  const TamLib500::SWCharString* locale);
    // `name` goes in and may be replaced by the module; `parts` is refilled.
    uint32_t extractTableQualifiers(const TamLib500::SWCharString& driverName, const TamLib500::SWCharString& profile,
                                    const WCHAR* qualifiedName, TamLib500::SWCharString& name,
                                    const DbSqlBuildOptions* buildOptions,
                                    TamLib500::SIArray<TamLib500::SWCharString>& parts, DbErrorInfo** errors,
                                    const TamLib500::SWCharString* locale);

private:
    struct EntryPoints {
        QbInitializeFn initialize = nullptr;
        QbTerminateFn terminate = nullptr;
        QbGenerateQueryFn generateQuery = nullptr;
        QbGenerateQueryPLocExFn generateQueryPLocEx = nullptr;
        QbFreeQueryFn freeQuery = nullptr;
        QbFreeErrorInfoFn freeErrorInfo = nullptr;
        QbConvertValueToStringFn convertValueToString = nullptr;
        QbConvertValueToStringPLocExFn convertValueToStringPLocEx = nullptr;
        QbFreeStringFn freeString = nullptr;
        QbExtractTableQualifiersFn extractTableQualifiers = nullptr;
        QbExtractTableQualifiersPLocExFn extractTableQualifiersPLocEx = nullptr;
        QbFreeStringArrayFn freeStringArray = nullptr;
        QbBuildFilterStringFn buildFilterString = nullptr;
        QbBuildFilterStringPLocExFn buildFilterStringPLocEx = nullptr;
    };

    uint32_t load(DbErrorInfo** errors);
    void bindEntryPoints();
    void unload();
    uint32_t reportUnavailable(DbErrorInfo** errors) const;
    // Stores a copy of the module's chain in `errors` and frees the module's.
    uint32_t copyQbErrorInfo(uint32_t code, DbErrorInfo* moduleErrors, DbErrorInfo** errors) const;
    void freeModuleString(WCHAR* text) const;
    const TamLib500::SWCharString* localeOr(const TamLib500::SWCharString* locale) const
    {
        return locale ? locale : &locale_;
    }

    TamLib500::SWCharString moduleName_;
    TamLib500::SWCharString searchPath_;
    TamLib500::SWCharString moduleFolder_;
    bool initialized_ = false;
    HMODULE module_ = nullptr;
    TamLib500::SWCharString locale_;
    CRITICAL_SECTION lock_;
    EntryPoints qb_;
};
