// The table and field records of the interface (table list options and
// filters, qualifiers, tables, fields, parameters): constructors, copies,
// destructors.
#include "dbcommon/dbassert.h"
#include "dbcommon/dbdllcommon.h"
#include "dbcommon/dbrecordcopy.h"

using namespace dbrecordcopy;

// ---- DbTableInfoOptions

DbTableInfoOptions::DbTableInfoOptions() : size(sizeof(DbTableInfoOptions)), option1(0), unqualifiedName(0), reserved_{} {}

// The delegated constructor sets the defaults first, so a null source or a field the source does
// not cover leaves them in place. The source's size is not copied: the new record states its own
// full size, whatever the source had.
DbTableInfoOptions::DbTableInfoOptions(const DbTableInfoOptions* other) : DbTableInfoOptions()
{
    if (!other) return;
    if (SOURCE_COVERS(other, option1)) option1 = other->option1;
    if (SOURCE_COVERS(other, unqualifiedName)) unqualifiedName = other->unqualifiedName;
}

// ---- DbTableListFilter

DbTableListFilter::DbTableListFilter()
    : size(sizeof(DbTableListFilter)),
      tables(1),
      views(1),
      systemTables(1),
      synonyms(1),
      storedProcedures(1),
      aliases(1),
      maxCount(0),
      reserved_(0),
      namePattern(nullptr),
      ownerPattern(nullptr)
{
}

// An uncovered field keeps its default, which is 1 for the six kinds of object: a source that ends
// before aliases still yields aliases = 1. As in the options record, size stays that of the new
// record.
DbTableListFilter::DbTableListFilter(const DbTableListFilter* other) : DbTableListFilter()
{
    if (!other) return;
    if (SOURCE_COVERS(other, tables)) tables = other->tables;
    if (SOURCE_COVERS(other, views)) views = other->views;
    if (SOURCE_COVERS(other, systemTables)) systemTables = other->systemTables;
    if (SOURCE_COVERS(other, synonyms)) synonyms = other->synonyms;
    if (SOURCE_COVERS(other, storedProcedures)) storedProcedures = other->storedProcedures;
    if (SOURCE_COVERS(other, aliases)) aliases = other->aliases;
    if (SOURCE_COVERS(other, maxCount)) maxCount = other->maxCount;
    // Both patterns are copied as pointers, not as texts. The copy therefore refers to the
    // source's strings, which must outlive it.
    if (SOURCE_COVERS(other, namePattern)) namePattern = other->namePattern;
    if (SOURCE_COVERS(other, ownerPattern)) ownerPattern = other->ownerPattern;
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

// Name and extra are released with delete[], so whoever fills them must hand over arrays made by
// new[]. The count nChildren must match the children array, since DeleteAll relies on it.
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
    // A failed allocation is only reported, so properties may be null afterwards; the destructor's
    // delete accepts that.
    DB_ASSERT(properties != nullptr, "properties != NULL");
}

// Builds an independent record: texts and arrays are duplicated, so source and copy can be
// destroyed in either order. When memory runs out for one member, that member stays null and the
// rest is still copied.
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
    // The fields read up to here are taken without a test, so a source must reach at least through
    // usableInSql. From here on a shorter source is allowed, and what it lacks keeps its default.
    if (SOURCE_COVERS(other, trailingText1)) trailingText1 = duplicateWideString(other->trailingText1);
    if (SOURCE_COVERS(other, trailingWord)) trailingWord = other->trailingWord;
    if (SOURCE_COVERS(other, trailingText2)) trailingText2 = duplicateWideString(other->trailingText2);
    // Testing ownsData, which comes after data and dataLength, vouches for all three. The flag
    // itself is not copied: it stays 1 from the default constructor, because the copy holds a
    // block of its own even when the source only borrows one.
    if (SOURCE_COVERS(other, ownsData)) {
        data = CopyBlock(other->data, other->dataLength);
        // The length is set only with a block, so a failed copy leaves null and 0 together.
        if (data) dataLength = other->dataLength;
    }
    // Uses this record's nQualifiers rather than the source's, since the destructor frees both
    // arrays by that one count. If copying the qualifiers failed, the count is 0 and the texts are
    // skipped too; otherwise they could not be freed entry by entry.
    if (SOURCE_COVERS(other, qualifierTexts) && nQualifiers != 0 && other->qualifierTexts)
        qualifierTexts = CopyTexts(other->qualifierTexts, nQualifiers);
    if (SOURCE_COVERS(other, trailingFlag1)) trailingFlag1 = other->trailingFlag1;
    if (SOURCE_COVERS(other, trailingFlag2)) trailingFlag2 = other->trailingFlag2;
    if (SOURCE_COVERS(other, properties) && other->properties) {
        // The new collection is made before the default one is deleted, so a failed allocation
        // keeps the collection from the default constructor.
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
    // Both arrays share nQualifiers. Changing the count without replacing both would leak entries
    // or run past the end of one of them.
    FreeTexts(qualifiers, nQualifiers);
    FreeTexts(qualifierTexts, nQualifiers);
    delete[] trailingText1;
    delete[] trailingText2;
    // With ownsData at 0 the block belongs to someone else and is left alone.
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
    // The table is shared, not duplicated, and the destructor does not delete it. It must live as
    // long as any field record that points to it.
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
    // Everything above is read without a test, so a source must reach through word4; only the two
    // trailing fields may be absent.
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

// Takes the count first, while DeleteAll takes it second. The count must be that of the entries in
// the array.
void FreeFieldInfoItems(uint32_t count, DbFieldInfo** items)
{
    DeleteAll(items, count);
}

void FreeParameterInfoItems(uint32_t count, DbParameterInfo** items) { DeleteAll(items, count); }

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
    // A deep copy through DbValue's copy constructor, so each record can delete its own value. It
    // stays null if the source has none or the allocation fails.
    if (other->defaultValue) defaultValue = new (std::nothrow) DbValue(*other->defaultValue);
    for (int i = 0; i < TRAILING_WORDS; ++i) {
        // Each word is tested on its own, because a source may end inside the array. A size of the
        // array's offset + 4 covers words 0 and 1; the others keep their 0.
        if (other->size >= offsetof(DbParameterInfo, trailingWords) + (i + 1) * sizeof(uint16_t))
            trailingWords[i] = other->trailingWords[i];
    }
    // Unlike the words before it, this one stays 1 when the source is too short to hold it.
    if (SOURCE_COVERS(other, trailingWord7)) trailingWord7 = other->trailingWord7;
}

DbParameterInfo::~DbParameterInfo()
{
    delete[] name;
    delete[] description;
    // Runs DbValue's destructor, which frees the payload according to its kind.
    delete defaultValue;
}
