// The SQL function catalogue and its readers, and the three exports that
// answer the host's report designer: the server's functions, the value type of
// an expression as the server describes it, and a value written as an SQL
// literal.
#include "ado/query/sqlexpr.h"

#include <algorithm>
#include <memory>
#include <new>

#include "ado/ado.h"
#include "ado/query/rowseth.h"
#include "ado/serverh.h"
#include "dbcommon/dbassert.h"
#include "dbcommon/dbdllcommon.h"
#include "dbcommon/dbrecordcopy.h"
#include "dbcommon/dbtrace.h"
#include "dbcommon/dbtypes.h"
#include "dbcommon/resdllmgr.h"
#include "vxdb_shared/dbapi.h"
#include "vxdb_shared/dbrowset.h"

using TamLib500::SWCharString;

namespace {

// Categories in the order the catalogue hands them out.
constexpr uint32_t AGGREGATE_CATEGORY_ID = 1100;
constexpr uint32_t OTHER_CATEGORY_IDS[] = {600, 700, 800, 900, 1000};
// Categories stand 100 ids apart: a category's lines end before the next one.
constexpr long MAX_CATEGORY_FUNCTIONS = 99;

// The decimal number at the start of the text; 0 without one.
long ReadDecimal(const SWCharString& text) { return static_cast<long>(ReadLeadingInteger(text.str()).value_or(0)); }

// A piece that reads as a number (digits with an optional sign) cannot be a
// type name: a count that promises more types than the line lists would
// otherwise take the flags for a type.
bool IsNumber(const SWCharString& piece)
{
    const std::u16string& s = piece.str();
    size_t i = !s.empty() && (s[0] == u'-' || s[0] == u'+') ? 1 : 0;
    if (i == s.size()) return false;
    for (; i < s.size(); ++i)
        if (s[i] < u'0' || s[i] > u'9') return false;
    return true;
}

SWCharString LoadText(uint32_t id, const SWCharString& locale)
{
    return loadResString(g_resManager, id, locale);
}

uint32_t ApplyCapability(uint32_t flags, uint8_t capability)
{
    return capability ? (flags | FUNCTION_FLAG_SERVER_EVALUATES) : (flags & ~FUNCTION_FLAG_SERVER_EVALUATES);
}

}  // namespace

uint32_t parseFunctionLine(uint32_t stringId, const SWCharString& locale, uint8_t capability,
                           FunctionDescriptor& function)
{
    const SWCharString text = LoadText(stringId, locale);
    if (text.isEmpty()) return DbErr_GeneralFailure;
    SWCharString name, resultText, countText, rest;
    if (!SplitAtChar(text, u',', name, rest, true)) return DbErr_GeneralFailure;
    if (!SplitAtChar(rest, u',', resultText, rest, true)) return DbErr_GeneralFailure;
    SplitAtChar(rest, u',', countText, rest, true);
    if (name.isEmpty() || resultText.isEmpty() || countText.isEmpty() || IsNumber(resultText))
        return DbErr_GeneralFailure;

    FunctionDescriptor parsed;
    parsed.name = name;
    parsed.resultType = valueTypeFromName(resultText.c_str());
    const long count = ReadDecimal(countText);
    for (long i = 0; i < count; ++i) {
        SWCharString piece;
        SplitAtChar(rest, u',', piece, rest, true);
        if (piece.isEmpty() || IsNumber(piece)) return DbErr_GeneralFailure;
        parsed.argumentTypes.push_back(valueTypeFromName(piece.c_str()));
    }
    if (!rest.isEmpty()) {
        SWCharString piece;
        SplitAtChar(rest, u',', piece, rest, true);
        if (!piece.isEmpty()) parsed.flags = static_cast<uint32_t>(ReadDecimal(piece));
        if (!rest.isEmpty()) {
            SplitAtChar(rest, u',', piece, rest, true);
            if (!piece.isEmpty()) parsed.additionalInfoTypeIndex = static_cast<uint32_t>(ReadDecimal(piece));
        }
    }
    parsed.flags = ApplyCapability(parsed.flags, capability);
    function = std::move(parsed);
    return DbErr_NoError;
}

uint32_t readFunctionCategory(uint32_t categoryId, const SWCharString& locale, uint8_t capability,
                              FunctionCategory& category)
{
    const SWCharString text = LoadText(categoryId, locale);
    if (text.isEmpty()) return DbErr_GeneralFailure;
    SWCharString name, countText;
    if (!SplitAtChar(text, u',', name, countText, true)) return DbErr_GeneralFailure;
    DB_ASSERT(!name.isEmpty(), "!categoryName.isEmpty ()");
    DB_ASSERT(!countText.isEmpty(), "!nFuncsString.isEmpty ()");

    FunctionCategory read;
    read.name = name;
    const long count = std::min(ReadDecimal(countText), MAX_CATEGORY_FUNCTIONS);
    for (long i = 1; i <= count; ++i) {
        FunctionDescriptor function;
        if (parseFunctionLine(categoryId + static_cast<uint32_t>(i), locale, capability, function) == DbErr_NoError)
            read.functions.push_back(std::move(function));
    }
    category = std::move(read);
    return DbErr_NoError;
}

uint32_t readSqlTypeMap(uint32_t firstId, const SWCharString& locale, std::list<SqlTypeMapEntry>& map)
{
    map.clear();
    const SWCharString countText = LoadText(firstId, locale);
    if (countText.isEmpty()) return DbErr_GeneralFailure;
    const long count = ReadDecimal(countText);
    for (long i = 1; i <= count; ++i) {
        const SWCharString line = LoadText(firstId + static_cast<uint32_t>(i), locale);
        if (line.isEmpty()) {
            // A map cut short is no map: nothing partial stays behind the 11.
            map.clear();
            return DbErr_GeneralFailure;
        }
        SqlTypeMapEntry entry;
        SWCharString typeName;
        if (!SplitAtChar(line, u',', entry.sqlTypeName, typeName, true)) {
            DB_ASSERT_FAILED("false");
            continue;
        }
        entry.valueType = valueTypeFromName(typeName.c_str());
        DB_ASSERT(entry.valueType != unknownValue, "mappedType != unknownValue");
        map.push_back(std::move(entry));
    }
    return DbErr_NoError;
}

uint32_t DbServerHandle::getFunctionCategories(std::list<FunctionCategory>& categories, bool aggregates,
                                               bool otherCategories)
{
    const uint8_t capability = hasCapabilityBit8() ? 1 : 0;
    std::vector<uint32_t> ids;
    if (aggregates) ids.push_back(AGGREGATE_CATEGORY_ID);
    if (otherCategories) ids.insert(ids.end(), std::begin(OTHER_CATEGORY_IDS), std::end(OTHER_CATEGORY_IDS));
    for (uint32_t id : ids) {
        FunctionCategory category;
        if (readFunctionCategory(id, locale, capability, category) == DbErr_NoError)
            categories.push_back(std::move(category));
    }
    return DbErr_NoError;
}

uint32_t DbServerHandle::getSqlTypeMapInfo(const WCHAR* /*functionName*/, uint32_t typeIndex,
                                           DbServerFunctionAddInfo*& info)
{
    info = nullptr;
    if (typeIndex != SQL_TYPE_MAP_INFO_INDEX) return DbErr_NoError;
    std::list<SqlTypeMapEntry> map;
    const uint32_t status = readSqlTypeMap(SQL_TYPE_MAP_ID, locale, map);
    if (status != DbErr_NoError) return status;
    map.sort([](const SqlTypeMapEntry& a, const SqlTypeMapEntry& b) { return a.sqlTypeName.str() < b.sqlTypeName.str(); });

    std::unique_ptr<DbServerFunctionAddInfo> made(new (std::nothrow) DbServerFunctionAddInfo);
    if (!made) return DbErr_OutOfMemory;
    made->typeIndex = typeIndex;
    if (!map.empty()) {
        made->entries = new (std::nothrow) DbServerFunctionArg*[map.size()]();
        if (!made->entries) return DbErr_OutOfMemory;
        made->nEntries = static_cast<uint32_t>(map.size());
        uint32_t i = 0;
        for (const SqlTypeMapEntry& entry : map) {
            DbServerFunctionArg* arg = made->entries[i++] = new (std::nothrow) DbServerFunctionArg;
            if (!arg) return DbErr_OutOfMemory;
            arg->valueType = entry.valueType;
            if (!(arg->name = duplicateWideString(entry.sqlTypeName.c_str()))) return DbErr_OutOfMemory;
        }
    }
    info = made.release();
    return DbErr_NoError;
}

namespace {

// The interface record of one descriptor; null when memory runs out.
DbServerFunctionInfo* MakeFunctionInfo(DbServerHandle& handle, const FunctionDescriptor& function)
{
    std::unique_ptr<DbServerFunctionInfo> info(new (std::nothrow) DbServerFunctionInfo);
    if (!info || !(info->name = duplicateWideString(function.name.c_str()))) return nullptr;
    info->resultType = function.resultType;
    info->flags = function.flags;
    if (!function.argumentTypes.empty()) {
        info->arguments = new (std::nothrow) DbServerFunctionArg*[function.argumentTypes.size()]();
        if (!info->arguments) return nullptr;
        info->nArguments = static_cast<uint32_t>(function.argumentTypes.size());
        for (uint32_t i = 0; i < info->nArguments; ++i) {
            if (!(info->arguments[i] = new (std::nothrow) DbServerFunctionArg)) return nullptr;
            info->arguments[i]->valueType = function.argumentTypes[i];
        }
    }
    if (function.additionalInfoTypeIndex != 0) {
        DB_ASSERT(function.additionalInfoTypeIndex == SQL_TYPE_MAP_INFO_INDEX,
                  "function.additionalInfoTypeIndex == 2");
        const uint32_t err =
            handle.getSqlTypeMapInfo(function.name.c_str(), function.additionalInfoTypeIndex, info->addInfo);
        if (err == DbErr_OutOfMemory) return nullptr;
        DB_ASSERT(err == DbErr_NoError, "err == DbErr_NoError");
    }
    return info.release();
}

// The category list handed to the host; null when memory runs out.
DbServerFunctionCategoryList* MakeCategoryList(DbServerHandle& handle, const std::list<FunctionCategory>& categories)
{
    auto* list = new (std::nothrow) DbServerFunctionCategoryList;
    if (!list) return nullptr;
    list->categories = new (std::nothrow) DbServerFunctionCategory*[categories.size()]();
    if (!list->categories) {
        delete list;
        return nullptr;
    }
    list->count = static_cast<uint32_t>(categories.size());
    bool complete = true;
    uint32_t c = 0;
    for (const FunctionCategory& category : categories) {
        DbServerFunctionCategory* made = list->categories[c++] = new (std::nothrow) DbServerFunctionCategory;
        if (!made || !(made->name = duplicateWideString(category.name.c_str()))) {
            complete = false;
            break;
        }
        if (category.functions.empty()) continue;
        made->functions = new (std::nothrow) DbServerFunctionInfo*[category.functions.size()]();
        if (!made->functions) {
            complete = false;
            break;
        }
        made->nFunctions = static_cast<uint32_t>(category.functions.size());
        uint32_t f = 0;
        for (const FunctionDescriptor& function : category.functions) {
            if (!(made->functions[f++] = MakeFunctionInfo(handle, function))) {
                complete = false;
                break;
            }
        }
        if (!complete) break;
    }
    if (!complete) {
        DbFreeServerFunctionInfo(list);
        return nullptr;
    }
    return list;
}

}  // namespace

VXDB_EXPORT uint32_t DbGetServerFunctionInfo(DbServerHandle* handle, uint32_t flags,
                                             DbServerFunctionCategoryList** list, DbErrorInfo** /*error*/)
{
    DB_TRACE(20, u"Beginning DbGetServerFunctionInfo");
    if (!list) return DbErr_InvalidArgument;
    *list = nullptr;
    if (!handle) return DbErr_InvalidArgument;
    try {
        std::list<FunctionCategory> categories;
        const uint32_t status = handle->getFunctionCategories(categories, (flags & 2) != 0, (flags & 1) != 0);
        if (status != DbErr_NoError) return status;
        if (categories.empty()) return DbErr_NoError;
        *list = MakeCategoryList(*handle, categories);
        if (!*list) return DbErr_OutOfMemory;
    } catch (const std::bad_alloc&) {
        return DbErr_OutOfMemory;
    } catch (...) {
        return DbErr_GeneralFailure;
    }
    DB_TRACE(20, u"Finishing DbGetServerFunctionInfo");
    return DbErr_NoError;
}

VXDB_EXPORT uint32_t DbFreeServerFunctionInfo(DbServerFunctionCategoryList* list)
{
    if (!list) return DbErr_NoError;
    FreeServerFunctionCategories(list);
    delete list;
    return DbErr_NoError;
}

VXDB_EXPORT uint32_t DbParseExpressionOnServer(DbServerHandle* handle, DbFieldInfo* field, uint32_t nTables,
                                               DbTableInfo** tables, DbErrorInfo** error)
{
    DB_TRACE(20, u"Beginning DbParseExpressionOnServer");
    if (const uint32_t refused = HostRecordCheck().record(field).array(tables, nTables).status(error))
        return refused;
    if (!handle || !field || !field->expression || !field->expression[0]) return DbErr_InvalidArgument;
    if (nTables > 0 && !tables) return DbErr_InvalidArgument;
    field->valueType = unknownValue;
    field->nBytesInField = 0;
    field->flags = 0;
    field->word4 = 0;
    DbRowsetHandle* rowset = nullptr;
    uint32_t status = DbErr_NoError;
    try {
        SWCharString query;
        status = handle->buildExpressionQuery(field->expression, nTables, tables, query, error);
        if (status == DbErr_NoError) {
            DbQueryOptions options;
            options.maxRecords = 1;
            status = DbExecuteQuery(handle, DbQueryKind_CommandText, nullptr, &options, query.c_str(), nullptr,
                                    &rowset, nullptr, error);
            if (status == DbErr_NoError && !rowset) status = DbErr_GeneralFailure;
        }
        DbFieldEntryList fields;
        if (status == DbErr_NoError) status = rowset->buildFieldList(fields, error);
        if (status == DbErr_NoError && fields.size() != 1) status = DbErr_GeneralFailure;
        if (status == DbErr_NoError) {
            const DbFieldEntry& described = fields.front();
            field->valueType = described.valueType;
            field->nBytesInField = described.byteSize;
            field->flags = described.flags;
            field->word4 = described.fourthWord;
        }
    } catch (const std::bad_alloc&) {
        status = DbErr_OutOfMemory;
    } catch (...) {
        status = DbErr_GeneralFailure;
    }
    DbCloseRowset(rowset, nullptr);
    if (status == DbErr_NoError) DB_TRACE(20, u"Finishing DbParseExpressionOnServer");
    return status;
}

VXDB_EXPORT uint32_t DbConvertValueToString(DbServerHandle* handle, const DbValue* value, uint32_t option1,
                                            uint32_t option2, int16_t flag, WCHAR** text, DbErrorInfo** error)
{
    if (!text) return DbErr_InvalidArgument;
    *text = nullptr;
    if (const uint32_t refused = HostRecordCheck().record(value).status(error)) return refused;
    if (!handle || !value) return DbErr_InvalidArgument;
    if (value->valueKind != DbValueKind_Single) return DbErr_NotSupported;
    try {
        SWCharString literal;
        const uint32_t status = handle->convertValueToString(value, option1, option2, flag != 0, literal, error);
        if (status != DbErr_NoError) return status;
        *text = duplicateWideString(literal.c_str());
        return *text ? DbErr_NoError : DbErr_OutOfMemory;
    } catch (const std::bad_alloc&) {
        return DbErr_OutOfMemory;
    } catch (...) {
        return DbErr_GeneralFailure;
    }
}
