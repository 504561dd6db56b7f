#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

#include "dbcommon/dbassert.h"
#include "dbcommon/dbdllcommon.h"
#include "vxdb_shared/dbrecords.h"

// True when the source record's size reaches past the end of the field.
#define SOURCE_COVERS(source, field) \
    ((source)->size >= offsetof(std::remove_cv_t<std::remove_pointer_t<decltype(source)>>, field) + sizeof((source)->field))

namespace {

void FreeTexts(WCHAR** texts, uint32_t count)
{
    if (!texts) return;
    for (uint32_t i = 0; i < count; ++i) delete[] texts[i];
    delete[] texts;
}

// A new array of count copies (null entries where the source has none); null
// when the array cannot be allocated.
WCHAR** CopyTexts(WCHAR* const* texts, uint32_t count)
{
    if (count == 0) return nullptr;
    auto* copy = new (std::nothrow) WCHAR*[count]();
    if (copy && texts) {
        for (uint32_t i = 0; i < count; ++i) copy[i] = duplicateWideString(texts[i]);
    }
    return copy;
}

uint8_t* CopyBlock(const uint8_t* data, uint32_t length)
{
    if (!data || length == 0) return nullptr;
    auto* copy = new (std::nothrow) uint8_t[length];
    if (copy) std::memcpy(copy, data, length);
    return copy;
}

template <typename T>
void DeleteAll(T** items, uint32_t count)
{
    if (!items) return;
    for (uint32_t i = 0; i < count; ++i) delete items[i];
    delete[] items;
}

}  // namespace

// ---- DbLogonInfo

DbLogonInfo::DbLogonInfo()
    : size(sizeof(DbLogonInfo)),
      reserved0_(0),
      logonProperties(new (std::nothrow) DbPropertyCollection),
      data(nullptr),
      dataLength(0),
      ownsData(1),
      reserved1_(0),
      token(nullptr)
{
    DB_ASSERT(logonProperties != nullptr, "logonProperties != NULL");
}

DbLogonInfo::DbLogonInfo(const DbLogonInfo* other) : DbLogonInfo()
{
    if (!other) return;
    if (other->logonProperties && logonProperties) {
        delete logonProperties;
        logonProperties = new (std::nothrow) DbPropertyCollection(other->logonProperties);
        DB_ASSERT(logonProperties != nullptr, "logonProperties != NULL");
    }
    if (SOURCE_COVERS(other, ownsData)) {
        data = CopyBlock(other->data, other->dataLength);
        if (data) dataLength = other->dataLength;
    }
    if (SOURCE_COVERS(other, token)) token = other->token ? new (std::nothrow) DbValue(*other->token) : new (std::nothrow) DbValue;
}

DbLogonInfo::~DbLogonInfo()
{
    delete logonProperties;
    if (ownsData) delete[] data;
    delete token;
    token = nullptr;
}

// ---- DbLogonOptions

DbLogonOptions::DbLogonOptions()
    : size(sizeof(DbLogonOptions)), asyncExecution(0), option2(0), option3(0), option4(0), option5(0), option6(0)
{
}

DbLogonOptions::DbLogonOptions(const DbLogonOptions* other) : DbLogonOptions()
{
    if (!other) return;
    // Only the words the source's size covers: a short host record is never
    // read past its end.
    if (SOURCE_COVERS(other, asyncExecution)) asyncExecution = other->asyncExecution;
    if (SOURCE_COVERS(other, option2)) option2 = other->option2;
    if (SOURCE_COVERS(other, option3)) option3 = other->option3;
}

// ---- DbTableInfoOptions

DbTableInfoOptions::DbTableInfoOptions() : size(sizeof(DbTableInfoOptions)), option1(0), unqualifiedName(0), reserved_{} {}

DbTableInfoOptions::DbTableInfoOptions(const DbTableInfoOptions* other) : DbTableInfoOptions()
{
    if (!other) return;
    option1 = other->option1;
    if (SOURCE_COVERS(other, unqualifiedName)) unqualifiedName = other->unqualifiedName;
}

// ---- DbTableQualifiers

DbTableQualifiers::DbTableQualifiers()
    : size(sizeof(DbTableQualifiers)),
      reserved0_(0),
      name(nullptr),
      parent(nullptr),
      nChildren(0),
      reserved1_(0),
      children(nullptr),
      extra(nullptr)
{
}

DbTableQualifiers::~DbTableQualifiers()
{
    delete[] name;
    DeleteAll(children, nChildren);
    delete[] extra;
}

// ---- DbTableInfo

DbTableInfo::DbTableInfo()
    : size(sizeof(DbTableInfo)),
      reserved0_(0),
      name(nullptr),
      description(nullptr),
      qualifiedName(nullptr),
      nQualifiers(0),
      reserved1_(0),
      qualifiers(nullptr),
      tableType(1),
      reserved2_(0),
      alias(nullptr),
      flag1(0),
      usableInSql(0),
      reserved3_(0),
      trailingText1(nullptr),
      trailingWord(0),
      reserved4_{},
      trailingText2(nullptr),
      data(nullptr),
      dataLength(0),
      ownsData(1),
      reserved5_(0),
      qualifierTexts(nullptr),
      trailingFlag1(0),
      trailingFlag2(0),
      reserved6_(0),
      properties(new (std::nothrow) DbPropertyCollection)
{
    DB_ASSERT(properties != nullptr, "properties != NULL");
}

DbTableInfo::DbTableInfo(const DbTableInfo* other) : DbTableInfo()
{
    if (!other) return;
    name = duplicateWideString(other->name);
    description = duplicateWideString(other->description);
    qualifiedName = duplicateWideString(other->qualifiedName);
    if (other->nQualifiers != 0) {
        DB_ASSERT(other->qualifiers != nullptr, "otherTable->qualifiers != NULL");
        qualifiers = CopyTexts(other->qualifiers, other->nQualifiers);
        // A count never goes without its array.
        if (qualifiers) nQualifiers = other->nQualifiers;
    }
    tableType = other->tableType;
    alias = duplicateWideString(other->alias);
    flag1 = other->flag1;
    usableInSql = other->usableInSql;
    if (SOURCE_COVERS(other, trailingText1)) trailingText1 = duplicateWideString(other->trailingText1);
    if (SOURCE_COVERS(other, trailingWord)) trailingWord = other->trailingWord;
    if (SOURCE_COVERS(other, trailingText2)) trailingText2 = duplicateWideString(other->trailingText2);
    if (SOURCE_COVERS(other, ownsData)) {
        data = CopyBlock(other->data, other->dataLength);
        if (data) dataLength = other->dataLength;
    }
    if (SOURCE_COVERS(other, qualifierTexts) && nQualifiers != 0 && other->qualifierTexts)
        qualifierTexts = CopyTexts(other->qualifierTexts, nQualifiers);
    if (SOURCE_COVERS(other, trailingFlag1)) trailingFlag1 = other->trailingFlag1;
    if (SOURCE_COVERS(other, trailingFlag2)) trailingFlag2 = other->trailingFlag2;
    if (SOURCE_COVERS(other, properties) && other->properties) {
        if (auto* copy = new (std::nothrow) DbPropertyCollection(other->properties)) {
            delete properties;
            properties = copy;
        }
    }
}

DbTableInfo::~DbTableInfo()
{
    delete[] name;
    delete[] description;
    delete[] qualifiedName;
    delete[] alias;
    FreeTexts(qualifiers, nQualifiers);
    FreeTexts(qualifierTexts, nQualifiers);
    delete[] trailingText1;
    delete[] trailingText2;
    if (ownsData) delete[] data;
    delete properties;
}

// ---- DbFieldInfo

DbFieldInfo::DbFieldInfo()
    : size(sizeof(DbFieldInfo)),
      reserved0_(0),
      table(nullptr),
      fieldKind(DbFieldKind_Column),
      reserved1_(0),
      name(nullptr),
      expression(nullptr),
      summaryOperation(0),
      reserved2_(0),
      description(nullptr),
      valueType(unknownValue),
      nBytesInField(0),
      flags(0),
      word4(0),
      trailingText(nullptr),
      trailingWord(0),
      reserved3_(0)
{
}

DbFieldInfo::DbFieldInfo(const DbFieldInfo* other) : DbFieldInfo()
{
    if (!other) return;
    table = other->table;
    fieldKind = other->fieldKind;
    name = duplicateWideString(other->name);
    expression = duplicateWideString(other->expression);
    summaryOperation = other->summaryOperation;
    description = duplicateWideString(other->description);
    valueType = other->valueType;
    nBytesInField = other->nBytesInField;
    flags = other->flags;
    word4 = other->word4;
    if (SOURCE_COVERS(other, trailingText)) trailingText = duplicateWideString(other->trailingText);
    if (SOURCE_COVERS(other, trailingWord)) trailingWord = other->trailingWord;
}

DbFieldInfo::~DbFieldInfo()
{
    delete[] name;
    delete[] expression;
    delete[] description;
    delete[] trailingText;
}

// ---- DbParameterInfo

DbParameterInfo::DbParameterInfo()
    : size(sizeof(DbParameterInfo)),
      reserved0_(0),
      name(nullptr),
      description(nullptr),
      direction(0),
      valueType(unknownValue),
      byteSize(0),
      flags(0),
      word5(0),
      nullable(0),
      word2(0),
      word3(0),
      reserved1_{},
      defaultValue(nullptr),
      trailingWords{},
      trailingWord7(1),
      reserved2_(0)
{
}

DbParameterInfo::DbParameterInfo(const DbParameterInfo* other) : DbParameterInfo()
{
    if (!other) return;
    name = duplicateWideString(other->name);
    description = duplicateWideString(other->description);
    direction = other->direction;
    valueType = other->valueType;
    byteSize = other->byteSize;
    flags = other->flags;
    word5 = other->word5;
    nullable = other->nullable;
    word2 = other->word2;
    word3 = other->word3;
    if (other->defaultValue) defaultValue = new (std::nothrow) DbValue(*other->defaultValue);
    for (int i = 0; i < TRAILING_WORDS; ++i) {
        if (other->size >= offsetof(DbParameterInfo, trailingWords) + (i + 1) * sizeof(uint16_t))
            trailingWords[i] = other->trailingWords[i];
    }
    if (SOURCE_COVERS(other, trailingWord7)) trailingWord7 = other->trailingWord7;
}

DbParameterInfo::~DbParameterInfo()
{
    delete[] name;
    delete[] description;
    delete defaultValue;
}

// ---- DbIndexInfo

DbIndexInfo::DbIndexInfo()
    : size(sizeof(DbIndexInfo)),
      reserved0_(0),
      name(nullptr),
      nColumns(0),
      reserved1_(0),
      columns(nullptr),
      primaryKey(0),
      unique(0),
      reserved2_(0)
{
}

DbIndexInfo::~DbIndexInfo()
{
    delete[] name;
    FreeTexts(columns, nColumns);
}

// ---- DbKeyColumnInfo, DbForeignKeyInfo

DbKeyColumnInfo::DbKeyColumnInfo()
    : size(sizeof(DbKeyColumnInfo)),
      reserved0_(0),
      foreignTable(nullptr),
      primaryTable(nullptr),
      nColumns(0),
      reserved1_(0),
      foreignColumns(nullptr),
      primaryColumns(nullptr)
{
}

DbKeyColumnInfo::~DbKeyColumnInfo()
{
    delete[] foreignTable;
    delete[] primaryTable;
    FreeTexts(foreignColumns, nColumns);
    FreeTexts(primaryColumns, nColumns);
}

DbForeignKeyInfo::DbForeignKeyInfo()
    : size(sizeof(DbForeignKeyInfo)),
      reserved0_(0),
      primaryKeyName(nullptr),
      foreignKeyName(nullptr),
      keyColumns(new (std::nothrow) DbKeyColumnInfo),
      trailingWord1(1),
      trailingWord2(4)
{
}

DbForeignKeyInfo::~DbForeignKeyInfo()
{
    delete[] primaryKeyName;
    delete[] foreignKeyName;
    delete keyColumns;
}

// ---- DbChildTableInfo, DbChildRowsetInfo

DbChildTableInfo::DbChildTableInfo()
    : size(sizeof(DbChildTableInfo)),
      reserved0_(0),
      name(nullptr),
      qualifiers(new (std::nothrow) DbKeyColumnInfo),
      flag(0),
      reserved1_{}
{
}

DbChildTableInfo::~DbChildTableInfo()
{
    delete[] name;
    delete qualifiers;
}

DbChildRowsetInfo::DbChildRowsetInfo()
    : size(sizeof(DbChildRowsetInfo)), reserved0_(0), table(nullptr), name1(nullptr), name2(nullptr)
{
}

DbChildRowsetInfo::~DbChildRowsetInfo()
{
    delete table;
    delete[] name1;
    delete[] name2;
}

void FreeChildRowsetInfoItems(uint32_t count, DbChildRowsetInfo** items)
{
    DeleteAll(items, count);
}

// ---- DbOptionTextBlock, DbQueryOptions

DbOptionTextBlock::DbOptionTextBlock() : entries{} {}

DbOptionTextBlock::DbOptionTextBlock(const DbOptionTextBlock* other) : DbOptionTextBlock()
{
    if (!other) return;
    for (int i = 0; i < ENTRIES; ++i) {
        entries[i].word = other->entries[i].word;
        entries[i].text1 = duplicateWideString(other->entries[i].text1);
        entries[i].text2 = duplicateWideString(other->entries[i].text2);
    }
}

DbOptionTextBlock::~DbOptionTextBlock()
{
    for (auto& entry : entries) {
        delete[] entry.text1;
        delete[] entry.text2;
    }
}

DbQueryOptions::DbQueryOptions()
    : size(sizeof(DbQueryOptions)),
      maxRecords(0),
      asyncExecution(0),
      scrollableCursor(0),
      useBookmarks(0),
      option14(0),
      textBlock(nullptr),
      option24(0),
      option26(0),
      option28(0),
      reserved_(0)
{
}

DbQueryOptions::DbQueryOptions(const DbQueryOptions* other) : DbQueryOptions()
{
    if (!other) return;
    maxRecords = other->maxRecords;
    asyncExecution = other->asyncExecution;
    scrollableCursor = other->scrollableCursor;
    useBookmarks = other->useBookmarks;
    if (SOURCE_COVERS(other, option14)) option14 = other->option14;
    if (SOURCE_COVERS(other, textBlock)) textBlock = new (std::nothrow) DbOptionTextBlock(other->textBlock);
    if (SOURCE_COVERS(other, option24)) option24 = other->option24;
    if (SOURCE_COVERS(other, option26)) option26 = other->option26;
    if (SOURCE_COVERS(other, option28)) option28 = other->option28;
}

DbQueryOptions::~DbQueryOptions()
{
    delete textBlock;
}

// ---- server functions

DbServerFunctionArg::DbServerFunctionArg()
    : size(sizeof(DbServerFunctionArg)), reserved0_(0), name(nullptr), valueType(unknownValue), reserved1_(0)
{
}

DbServerFunctionArg::~DbServerFunctionArg()
{
    delete[] name;
}

DbServerFunctionAddInfo::DbServerFunctionAddInfo()
    : size(sizeof(DbServerFunctionAddInfo)), nEntries(0), entries(nullptr), typeIndex(0), reserved_(0)
{
}

DbServerFunctionAddInfo::~DbServerFunctionAddInfo()
{
    DeleteAll(entries, nEntries);
}

DbServerFunctionInfo::DbServerFunctionInfo()
    : size(sizeof(DbServerFunctionInfo)),
      reserved0_(0),
      name(nullptr),
      resultType(unknownValue),
      nArguments(0),
      arguments(nullptr),
      addInfo(nullptr),
      flags(0),
      reserved1_(0)
{
}

DbServerFunctionInfo::~DbServerFunctionInfo()
{
    delete[] name;
    DeleteAll(arguments, nArguments);
    delete addInfo;
}

DbServerFunctionCategory::DbServerFunctionCategory()
    : size(sizeof(DbServerFunctionCategory)), reserved0_(0), name(nullptr), nFunctions(0), reserved1_(0), functions(nullptr)
{
}

DbServerFunctionCategory::~DbServerFunctionCategory()
{
    delete[] name;
    DeleteAll(functions, nFunctions);
}

DbServerFunctionCategoryList::DbServerFunctionCategoryList()
    : size(sizeof(DbServerFunctionCategoryList)), count(0), categories(nullptr)
{
}

void FreeServerFunctionCategories(DbServerFunctionCategoryList* list)
{
    if (!list) return;
    DeleteAll(list->categories, list->count);
    list->categories = nullptr;
    list->count = 0;
}
