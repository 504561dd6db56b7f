// The query-builder module's entry points. They keep no state between calls,
// so any thread may call them at any time. Texts handed out are array-new
// allocated: the filter text is freed by the caller with array delete, the
// others come back through QbFreeString, QbFreeStringArray and QbFreeQuery.
#include <cstring>
#include <new>

#include "qbsql.h"
#include "vxdb_shared/dbexport.h"

namespace {

// Puts a status-code interface around the SQL writer in namespace qb. A typical call rejects a
// null output pointer, clears the output and runs its work inside Guarded, which turns a thrown
// QbError or bad_alloc into a status and, through Report, an error record. ChooseDialect comes
// first because the writer functions take the dialect it picks; the strings they return are copied
// by NewText into memory the caller owns. The PLocEx variants forward to their plain counterparts,
// and the QbFree functions release what was handed out.
WCHAR* NewText(const std::u16string& text)
{
    auto* copy = new WCHAR[text.size() + 1];
    std::memcpy(copy, text.data(), text.size() * sizeof(WCHAR));
    copy[text.size()] = 0;
    return copy;
}

// The old record is freed before it is replaced, so a caller that passes errors must have set
// *errors to null or to an earlier chain. If there is no room for the new record, *errors becomes
// null and the status still comes back.
uint32_t Report(const qb::QbError& error, DbErrorInfo** errors)
{
    if (errors) {
        DbErrorInfo::freeChain(*errors);
        *errors = new (std::nothrow) DbErrorInfo(error.code, error.message.c_str());
    }
    return error.code;
}

// Runs a request, turning refusals and exhausted memory into a status with
// an error record.
template <typename Body>
uint32_t Guarded(DbErrorInfo** errors, Body body)
{
    // Success leaves *errors untouched, so an old record may still be there after DbErr_NoError;
    // the status decides. Only these two exception types become a status, so code reached from a
    // body has to signal a refusal as QbError.
    try {
        body();
        return DbErr_NoError;
    } catch (const qb::QbError& error) {
        return Report(error, errors);
    } catch (const std::bad_alloc&) {
        return Report({DbErr_OutOfMemory, u"The query builder ran out of memory."}, errors);
    }
}

// Each of the eight pointers must be null or come from NewText, as delete[] ignores null but
// accepts no foreign pointer. Serves both QbFreeQuery and the failure path of QbGenerateQuery.
void FreeResult(QbQueryResult* result)
{
    if (!result) return;
    for (WCHAR* text : {result->select, result->from, result->where, result->groupBy, result->having,
                        result->orderBy, result->seventh, result->statement})
        delete[] text;
    delete result;
}

}  // namespace

VXDB_EXPORT uint32_t QbInitialize(QbInitInfo*, const WCHAR*)
{
    return DbErr_NoError;
}

VXDB_EXPORT uint32_t QbTerminate()
{
    return DbErr_NoError;
}

VXDB_EXPORT uint32_t QbGenerateQuery(const WCHAR* driverName, const WCHAR* profile, const DbQueryDefinition* definition,
                                     const DbQueryOptions* options, const DbSqlBuildOptions* buildOptions,
                                     QbQueryResult** result, DbErrorInfo** errors)
{
    // Without a place for the result the call ends before Guarded, so no error record is made even
    // when errors is given.
    if (!result) return DbErr_InvalidArgument;
    *result = nullptr;
    return Guarded(errors, [&] {
        if (!definition) throw qb::QbError{DbErr_InvalidArgument, u"No query definition was given."};
        const qb::Dialect dialect = qb::ChooseDialect(driverName, profile, buildOptions);
        // The texts are complete before anything is allocated for the caller, so a refused
        // definition leaves nothing to release.
        const qb::QueryTexts texts = qb::GenerateQuery(dialect, *definition, options);
        auto* out = new QbQueryResult;
        try {
            // Slots and values are matched by index alone: entry 3 is groupBy in both. A further
            // text needs the same position in both arrays, a higher loop bound and a place in
            // FreeResult.
            WCHAR** slots[] = {&out->select, &out->from, &out->where, &out->groupBy,
                               &out->having, &out->orderBy, &out->seventh, &out->statement};
            const std::u16string* values[] = {&texts.select, &texts.from, &texts.where, &texts.groupBy,
                                              &texts.having, &texts.orderBy, &texts.seventh, &texts.statement};
            for (size_t i = 0; i < 8; ++i) *slots[i] = NewText(*values[i]);
        } catch (...) {
            FreeResult(out);
            throw;
        }
        *result = out;
    });
}

// The unnamed locale is not used, so the texts equal those of QbGenerateQuery.
VXDB_EXPORT uint32_t QbGenerateQueryPLocEx(const WCHAR* driverName, const WCHAR* profile,
                                           const DbQueryDefinition* definition, const DbQueryOptions* options,
                                           const DbSqlBuildOptions* buildOptions, QbQueryResult** result,
                                           DbErrorInfo** errors, QbLocale)
{
    return QbGenerateQuery(driverName, profile, definition, options, buildOptions, result, errors);
}

// A null *result is accepted. Clearing the pointer makes a second call on the same variable do
// nothing, but other copies of the pointer are left dangling.
VXDB_EXPORT uint32_t QbFreeQuery(QbQueryResult** result)
{
    if (!result) return DbErr_InvalidArgument;
    FreeResult(*result);
    *result = nullptr;
    return DbErr_NoError;
}

// Takes the chain by value, so the caller's pointer keeps the old address. It has to be reset
// before it is passed as errors again, or Report would free the chain a second time.
VXDB_EXPORT uint32_t QbFreeErrorInfo(DbErrorInfo* errors)
{
    DbErrorInfo::freeChain(errors);
    return DbErr_NoError;
}

// The three unnamed arguments do not affect the literal. A null value pointer is refused, unlike
// an empty DbValue, which is written as NULL.
VXDB_EXPORT uint32_t QbConvertValueToString(const WCHAR* driverName, const WCHAR* profile, const DbValue* value,
                                            uint32_t, uint32_t, uint16_t, WCHAR** text, DbErrorInfo** errors)
{
    if (!text) return DbErr_InvalidArgument;
    *text = nullptr;
    return Guarded(errors, [&] {
        if (!value) throw qb::QbError{DbErr_InvalidArgument, u"No value was given."};
        const qb::Dialect dialect = qb::ChooseDialect(driverName, profile, nullptr);
        *text = NewText(qb::ValueLiteral(dialect, value));
    });
}

VXDB_EXPORT uint32_t QbConvertValueToStringPLocEx(const WCHAR* driverName, const WCHAR* profile, const DbValue* value,
                                                  uint32_t option1, uint32_t option2, uint16_t flag, WCHAR** text,
                                                  DbErrorInfo** errors, QbLocale)
{
    return QbConvertValueToString(driverName, profile, value, option1, option2, flag, text, errors);
}

VXDB_EXPORT uint32_t QbFreeString(WCHAR** text)
{
    if (!text) return DbErr_InvalidArgument;
    delete[] *text;
    *text = nullptr;
    return DbErr_NoError;
}

// A name that splits into db, dbo and Orders gives *count 2, *parts holding db and dbo, and *name
// Orders.
VXDB_EXPORT uint32_t QbExtractTableQualifiers(const WCHAR* driverName, const WCHAR* profile,
                                              const WCHAR* qualifiedName, WCHAR** name,
                                              const DbSqlBuildOptions* buildOptions, uint32_t* count, WCHAR*** parts,
                                              DbErrorInfo** errors)
{
    if (!name || !count || !parts) return DbErr_InvalidArgument;
    *count = 0;
    *parts = nullptr;
    return Guarded(errors, [&] {
        const qb::Dialect dialect = qb::ChooseDialect(driverName, profile, buildOptions);
        std::u16string table;
        const std::vector<std::u16string> qualifiers = qb::SplitQualifiedName(dialect, qualifiedName, table);
        // The trailing () sets the pointers to null, so the cleanup may delete every slot even
        // when copying stopped halfway. Without qualifiers no array is made and *parts stays null.
        WCHAR** array = qualifiers.empty() ? nullptr : new WCHAR*[qualifiers.size()]();
        try {
            // Replacing *name is the last step that can throw, so on failure it still holds the
            // caller's text.
            for (size_t i = 0; i < qualifiers.size(); ++i) array[i] = NewText(qualifiers[i]);
            // The caller's text stays the caller's: a new one replaces the pointer.
            *name = NewText(table);
        } catch (...) {
            for (size_t i = 0; i < qualifiers.size(); ++i) delete[] array[i];
            delete[] array;
            throw;
        }
        *parts = array;
        *count = static_cast<uint32_t>(qualifiers.size());
    });
}

VXDB_EXPORT uint32_t QbExtractTableQualifiersPLocEx(const WCHAR* driverName, const WCHAR* profile,
                                                    const WCHAR* qualifiedName, WCHAR** name,
                                                    const DbSqlBuildOptions* buildOptions, uint32_t* count,
                                                    WCHAR*** parts, DbErrorInfo** errors, QbLocale)
{
    return QbExtractTableQualifiers(driverName, profile, qualifiedName, name, buildOptions, count, parts, errors);
}

// *count must be the number handed out with *parts, because it alone bounds the loop.
VXDB_EXPORT uint32_t QbFreeStringArray(WCHAR*** parts, uint32_t* count)
{
    if (!parts || !count) return DbErr_InvalidArgument;
    for (uint32_t i = 0; *parts && i < *count; ++i) delete[] (*parts)[i];
    delete[] *parts;
    *parts = nullptr;
    *count = 0;
    return DbErr_NoError;
}

VXDB_EXPORT uint32_t QbBuildFilterString(const WCHAR* driverName, const WCHAR* profile, const DbSelectionNode* tree,
                                         const DbSqlBuildOptions* buildOptions, WCHAR** text, DbErrorInfo** errors)
{
    if (!text) return DbErr_InvalidArgument;
    *text = nullptr;
    return Guarded(errors, [&] {
        const qb::Dialect dialect = qb::ChooseDialect(driverName, profile, buildOptions);
        *text = NewText(qb::BuildFilter(dialect, tree));
    });
}

VXDB_EXPORT uint32_t QbBuildFilterStringPLocEx(const WCHAR* driverName, const WCHAR* profile,
                                               const DbSelectionNode* tree, const DbSqlBuildOptions* buildOptions,
                                               WCHAR** text, DbErrorInfo** errors, QbLocale)
{
    return QbBuildFilterString(driverName, profile, tree, buildOptions, text, errors);
}
