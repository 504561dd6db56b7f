/*
 * Checks the defaults of the interface records, their copying from a source that may be shorter
 * than the full layout, and their freeing. The copy tests fill a complete record with telling
 * values and pass it through CopyFromShortSource at sizes on both sides of a field's end. A field
 * counts only if the source's size reaches its last byte; otherwise the copy keeps the default,
 * while its own size is always that of the full record. Owned data must get new addresses. The
 * last test builds partly filled trees and compares the number of live blocks before and after
 * freeing them.
 */
#include "vxdb_shared/dbrecords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "dbcommon/dbdllcommon.h"
#include "support/livealloc.h"

namespace {

// A copy made from a host record of only `size` bytes: the source lies in a
// buffer of exactly that size, so any read past it is caught by the sanitizer.
template <typename T>
std::unique_ptr<T> CopyFromShortSource(const T& full, uint32_t size)
{
    // Plain bytes, with no constructor run on them. `size` must be at least 4, to hold the size
    // field, and at most sizeof(T), since that many bytes are read from `full`.
    auto* buffer = static_cast<uint8_t*>(::operator new(size));
    std::memcpy(buffer, &full, size);
    // The first field of every record used here is its size. Left as copied, it would still claim
    // the full layout and the copy would read past the buffer.
    std::memcpy(buffer, &size, sizeof size);
    // The buffer holds the same pointers as `full`, which still owns them. It is therefore given
    // back as raw memory, without a destructor that would free them a first time.
    auto copy = std::make_unique<T>(reinterpret_cast<const T*>(buffer));
    ::operator delete(buffer);
    return copy;
}

// Records free the texts they hold, so each one needs a block of its own; a literal must never be
// put in a field.
WCHAR* Text(const char16_t* text)
{
    return duplicateWideString(text);
}

// Makes a null text differ from an empty one in comparisons, and keeps std::u16string from being
// built from a null pointer.
std::u16string Str(const WCHAR* text)
{
    return text ? std::u16string(text) : std::u16string(u"<null>");
}

TEST(DbLogonOptions, CopiesOnlyTheWordsTheSourceCovers)
{
    DbLogonOptions full;
    full.asyncExecution = 1;
    full.option2 = 2;
    full.option3 = 3;
    full.option4 = 4;
    const struct {
        uint32_t size;
        // The 16-bit words follow the 4-byte size, so they end at 6, 8 and 10. A source of 5 bytes
        // holds half of the first word, and half a word counts as none.
        uint16_t a, b, c;
    } cases[] = {{4, 0, 0, 0}, {5, 0, 0, 0}, {6, 1, 0, 0}, {8, 1, 2, 0}, {10, 1, 2, 3}, {16, 1, 2, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        auto copy = CopyFromShortSource(full, c.size);
        EXPECT_EQ(copy->size, 16u);
        EXPECT_EQ(copy->asyncExecution, c.a);
        EXPECT_EQ(copy->option2, c.b);
        EXPECT_EQ(copy->option3, c.c);
        // Stays 0 at every size, even for the full 16 bytes, where the source holds 4.
        EXPECT_EQ(copy->option4, 0);
    }
    // A null source is allowed and gives the defaults.
    DbLogonOptions fromNull(nullptr);
    EXPECT_EQ(fromNull.asyncExecution, 0);
}

TEST(DbTableInfoOptions, CopiesTheUnqualifiedNameOptionWhenCovered)
{
    DbTableInfoOptions full;
    full.option1 = 7;
    full.unqualifiedName = 1;
    // The option occupies bytes 8 and 9, right after option1: a source of 8 bytes leaves it at 0,
    // one of 10 brings the 1 across.
    EXPECT_EQ(CopyFromShortSource(full, 8)->unqualifiedName, 0);
    EXPECT_EQ(CopyFromShortSource(full, 8)->option1, 7u);
    EXPECT_EQ(CopyFromShortSource(full, 10)->unqualifiedName, 1);
    EXPECT_EQ(CopyFromShortSource(full, 16)->size, 16u);
}

TEST(DbLogonInfo, DefaultsAndCopyBySize)
{
    DbLogonInfo full;
    EXPECT_EQ(full.size, 40u);
    ASSERT_NE(full.logonProperties, nullptr);
    EXPECT_EQ(full.ownsData, 1);
    EXPECT_EQ(full.token, nullptr);
    DbProperty prop;
    prop.name = Text(u"User");
    full.logonProperties->addProperty(&prop);
    full.data = new uint8_t[3]{1, 2, 3};
    full.dataLength = 3;
    full.ownsData = 0;  // the copy owns its own block whatever the source says

    const struct {
        // The data block, its length and ownsData are taken together or not at all: 29 bytes give
        // neither data nor length, 30 give both. The token is a pointer at the very end and needs
        // all 40.
        uint32_t size;
        bool data;
        bool token;
    } cases[] = {{16, false, false}, {29, false, false}, {30, true, false}, {39, true, false}, {40, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        auto copy = CopyFromShortSource(full, c.size);
        EXPECT_EQ(copy->size, 40u);
        ASSERT_NE(copy->logonProperties, nullptr);
        // The property collection is covered by even the shortest source tried, 16 bytes, so it is
        // expected in every case.
        ASSERT_EQ(copy->logonProperties->count, 1u);
        EXPECT_NE(copy->logonProperties, full.logonProperties);
        EXPECT_EQ(copy->ownsData, 1);
        if (c.data) {
            ASSERT_NE(copy->data, nullptr);
            EXPECT_NE(copy->data, full.data);
            EXPECT_EQ(copy->dataLength, 3u);
            EXPECT_EQ(std::memcmp(copy->data, full.data, 3), 0);
        } else {
            EXPECT_EQ(copy->data, nullptr);
            EXPECT_EQ(copy->dataLength, 0u);
        }
        // A null source token still gives the copy an empty token.
        if (c.token) {
            ASSERT_NE(copy->token, nullptr);
            EXPECT_TRUE(copy->token->isNull());
        } else {
            EXPECT_EQ(copy->token, nullptr);
        }
    }
    // With ownsData set to 0 the record leaves the block alone, so the test has to delete it.
    delete[] full.data;
    full.data = nullptr;
}

TEST(DbLogonInfo, TokenIsCopiedDeeplyAndNullSourceGivesDefaults)
{
    DbLogonInfo full;
    full.token = new DbValue(stringValue, const_cast<char16_t*>(u"secret-token"), 1);
    DbLogonInfo copy(&full);
    ASSERT_NE(copy.token, nullptr);
    // Both records delete their token, so a shared payload would be freed twice.
    EXPECT_NE(copy.token->payload, full.token->payload);
    EXPECT_EQ(Str(static_cast<WCHAR*>(copy.token->payload)), u"secret-token");

    DbLogonInfo fromNull(nullptr);
    // The collection exists even without a source, so properties can be added at once. The token
    // stays null here, unlike in a copy from a full-size record whose token is null, which gets an
    // empty value.
    ASSERT_NE(fromNull.logonProperties, nullptr);
    EXPECT_EQ(fromNull.logonProperties->count, 0u);
    EXPECT_EQ(fromNull.token, nullptr);
}

// Gives the fields values that differ from what a copy shows when the source does not cover them,
// so a wrongly skipped or wrongly read field is noticed. Everything allocated here passes to the
// table, which frees it.
void FillTable(DbTableInfo& t)
{
    t.name = Text(u"orders");
    t.description = Text(u"the orders");
    t.qualifiedName = Text(u"sales.dbo.orders");
    t.nQualifiers = 2;
    t.qualifiers = new WCHAR*[2]{Text(u"sales"), Text(u"dbo")};
    t.tableType = 2;
    t.alias = Text(u"o");
    t.flag1 = 1;
    t.usableInSql = 1;
    t.trailingText1 = Text(u"first");
    t.trailingWord = 5;
    t.trailingText2 = Text(u"second");
    t.data = reinterpret_cast<uint8_t*>(Text(u"SELECT 1"));
    // Counted in bytes: eight characters and the terminator make 9 units of 2 bytes, 18 in all.
    // The terminator lets the test read the block back as text.
    t.dataLength = 18;
    // As many entries as nQualifiers says, two. The second is null to show that a copy keeps a
    // null entry as null.
    t.qualifierTexts = new WCHAR*[2]{Text(u"q1"), nullptr};
    t.trailingFlag1 = 1;
    t.trailingFlag2 = 1;
    DbProperty prop;
    prop.name = Text(u"Rows");
    t.properties->addProperty(&prop);
}

TEST(DbTableInfo, CopiesTrailingFieldsOnlyWhenCovered)
{
    DbTableInfo full;
    EXPECT_EQ(full.size, 136u);
    EXPECT_EQ(full.tableType, 1u);
    EXPECT_EQ(full.ownsData, 1);
    ASSERT_NE(full.properties, nullptr);
    FillTable(full);

    // The sizes follow the 64-bit layout. trailingWord ends at 82, but the pointer after it is
    // aligned to 8, so trailingText2 runs from 88 to 96. The data block counts only from 110 on,
    // when ownsData is covered as well; 109 is one byte short. Likewise 135 misses the last byte
    // of the properties pointer.
    const struct {
        uint32_t size;
        bool text1, word, text2, data, qualifierTexts, flag1, flag2, properties;
    } cases[] = {
        {72, false, false, false, false, false, false, false, false},
        {80, true, false, false, false, false, false, false, false},
        {82, true, true, false, false, false, false, false, false},
        {96, true, true, true, false, false, false, false, false},
        {109, true, true, true, false, false, false, false, false},
        {110, true, true, true, true, false, false, false, false},
        {120, true, true, true, true, true, false, false, false},
        {122, true, true, true, true, true, true, false, false},
        {124, true, true, true, true, true, true, true, false},
        {135, true, true, true, true, true, true, true, false},
        {136, true, true, true, true, true, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        auto copy = CopyFromShortSource(full, c.size);
        EXPECT_EQ(copy->size, 136u);
        EXPECT_EQ(Str(copy->name), u"orders");
        EXPECT_EQ(Str(copy->description), u"the orders");
        EXPECT_EQ(Str(copy->qualifiedName), u"sales.dbo.orders");
        ASSERT_EQ(copy->nQualifiers, 2u);
        // A new array with new texts: each table frees its own.
        EXPECT_NE(copy->qualifiers, full.qualifiers);
        EXPECT_EQ(Str(copy->qualifiers[0]), u"sales");
        EXPECT_EQ(Str(copy->qualifiers[1]), u"dbo");
        EXPECT_EQ(copy->tableType, 2u);
        EXPECT_EQ(Str(copy->alias), u"o");
        EXPECT_EQ(copy->flag1, 1);
        EXPECT_EQ(copy->usableInSql, 1);
        EXPECT_EQ(Str(copy->trailingText1), c.text1 ? u"first" : u"<null>");
        EXPECT_EQ(copy->trailingWord, c.word ? 5 : 0);
        EXPECT_EQ(Str(copy->trailingText2), c.text2 ? u"second" : u"<null>");
        EXPECT_EQ(copy->dataLength, c.data ? 18u : 0u);
        EXPECT_EQ(Str(reinterpret_cast<WCHAR*>(copy->data)), c.data ? u"SELECT 1" : u"<null>");
        // The copy made its own block, or has none, so the flag is 1 at every size.
        EXPECT_EQ(copy->ownsData, 1);
        if (c.qualifierTexts) {
            ASSERT_NE(copy->qualifierTexts, nullptr);
            EXPECT_EQ(Str(copy->qualifierTexts[0]), u"q1");
            EXPECT_EQ(copy->qualifierTexts[1], nullptr);
        } else {
            EXPECT_EQ(copy->qualifierTexts, nullptr);
        }
        EXPECT_EQ(copy->trailingFlag1, c.flag1 ? 1 : 0);
        EXPECT_EQ(copy->trailingFlag2, c.flag2 ? 1 : 0);
        ASSERT_NE(copy->properties, nullptr);
        EXPECT_NE(copy->properties, full.properties);
        // The collection itself is always there; below 136 bytes it is merely empty, so callers
        // need no null test.
        EXPECT_EQ(copy->properties->count, c.properties ? 1u : 0u);
    }
}

TEST(DbTableInfo, CountWithoutArrayGivesNullNames)
{
    DbTableInfo source;
    // A count of 2 with no array behind it. The copy keeps the count and supplies an array of two
    // nulls, so a loop up to nQualifiers may index it.
    source.nQualifiers = 2;
    DbTableInfo copy(&source);
    ASSERT_EQ(copy.nQualifiers, 2u);
    ASSERT_NE(copy.qualifiers, nullptr);
    EXPECT_EQ(copy.qualifiers[0], nullptr);
    EXPECT_EQ(copy.qualifiers[1], nullptr);
    // Leaves the source's destructor no entries to look for in an array that isn't there.
    source.nQualifiers = 0;
}

TEST(DbTableInfo, BlockNotOwnedIsLeftAlone)
{
    auto* block = new uint8_t[4]{1, 2, 3, 4};
    {
        DbTableInfo table;
        table.data = block;
        table.dataLength = 4;
        // With the constructor's default of 1 the destructor would free the block, and the delete
        // at the end would free it again.
        table.ownsData = 0;
    }
    EXPECT_EQ(block[3], 4);  // still ours; the sanitizer would flag a use after free
    delete[] block;
}

TEST(DbFieldInfo, CopiesTrailingFieldsBySizeAndSharesTheTable)
{
    // Fields only point to their table: a copy holds the same address and nothing frees it through
    // the field. The table therefore has to outlive the field and its copies.
    DbTableInfo table;
    DbFieldInfo full;
    EXPECT_EQ(full.size, 88u);
    EXPECT_EQ(full.fieldKind, 1u);
    EXPECT_EQ(full.valueType, 255u);
    full.table = &table;
    full.fieldKind = DbFieldKind_Expression;
    full.name = Text(u"total");
    full.expression = Text(u"a+b");
    full.summaryOperation = 3;
    full.description = Text(u"sum");
    full.valueType = numberValue;
    full.nBytesInField = 8;
    full.flags = 0x400;
    full.word4 = 4;
    full.trailingText = Text(u"tail");
    full.trailingWord = 9;
    // The text pointer ends at 80 and the 4-byte word after it at 84, so 79 and 83 are each one
    // byte short of a field.
    const struct {
        uint32_t size;
        bool text, word;
    } cases[] = {{72, false, false}, {79, false, false}, {80, true, false}, {83, true, false}, {84, true, true},
                 {88, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        auto copy = CopyFromShortSource(full, c.size);
        EXPECT_EQ(copy->size, 88u);
        EXPECT_EQ(copy->table, &table);
        // Compared with plain numbers, here and for the value type, so that renumbering the
        // enumerations fails the test: DbFieldKind_Expression is 2 and numberValue is 6.
        EXPECT_EQ(copy->fieldKind, 2u);
        EXPECT_EQ(Str(copy->name), u"total");
        EXPECT_EQ(Str(copy->expression), u"a+b");
        EXPECT_EQ(copy->summaryOperation, 3u);
        EXPECT_EQ(Str(copy->description), u"sum");
        EXPECT_EQ(copy->valueType, 6u);
        EXPECT_EQ(copy->nBytesInField, 8u);
        EXPECT_EQ(copy->flags, 0x400u);
        EXPECT_EQ(copy->word4, 4u);
        EXPECT_EQ(Str(copy->trailingText), c.text ? u"tail" : u"<null>");
        EXPECT_EQ(copy->trailingWord, c.word ? 9u : 0u);
    }
}

TEST(DbParameterInfo, CopiesEachTrailingWordWhenCovered)
{
    DbParameterInfo full;
    EXPECT_EQ(full.size, 80u);
    EXPECT_EQ(full.valueType, 255u);
    // The only trailing word whose default is 1; the ones in the array start at 0.
    EXPECT_EQ(full.trailingWord7, 1);
    full.name = Text(u"@id");
    full.description = Text(u"key");
    full.direction = DbParameterDirection_InputOutput;
    full.valueType = int32sValue;
    full.byteSize = 4;
    full.flags = 2;
    full.word5 = 5;
    full.nullable = 1;
    int32_t n = 42;
    full.defaultValue = new DbValue(int32sValue, &n, 1);
    // Each word gets a number of its own, 10, 11 and so on, so a copy that is off by one word is
    // caught.
    for (int i = 0; i < DbParameterInfo::TRAILING_WORDS; ++i) full.trailingWords[i] = static_cast<uint16_t>(10 + i);
    full.trailingWord7 = 7;

    // Runs through every size, odd ones too, so that a word covered by only one of its two bytes
    // is tried each time.
    for (uint32_t size = 64; size <= 80; ++size) {
        SCOPED_TRACE(size);
        auto copy = CopyFromShortSource(full, size);
        EXPECT_EQ(copy->size, 80u);
        EXPECT_EQ(Str(copy->name), u"@id");
        EXPECT_EQ(Str(copy->description), u"key");
        EXPECT_EQ(copy->direction, 3u);
        EXPECT_EQ(copy->valueType, 4u);
        EXPECT_EQ(copy->byteSize, 4u);
        EXPECT_EQ(copy->flags, 2u);
        EXPECT_EQ(copy->word5, 5u);
        EXPECT_EQ(copy->nullable, 1);
        ASSERT_NE(copy->defaultValue, nullptr);
        EXPECT_NE(copy->defaultValue, full.defaultValue);
        EXPECT_NE(copy->defaultValue->payload, full.defaultValue->payload);
        for (uint32_t i = 0; i < DbParameterInfo::TRAILING_WORDS; ++i) {
            // Word i starts at 64 + 2 * i and ends two bytes later: word 0 needs 66 bytes and word
            // 1 needs 68. At 65 word 0 is still 0.
            const bool covered = size >= 66 + 2 * i;
            EXPECT_EQ(copy->trailingWords[i], covered ? 10 + i : 0u) << "word " << i;
        }
        // Ends at 78. A shorter source leaves the default 1, not 0, which would be a different
        // setting.
        EXPECT_EQ(copy->trailingWord7, size >= 78 ? 7 : 1);
    }
}

TEST(DbQueryOptions, CopiesOptionWordsAndTextBlockBySize)
{
    DbQueryOptions full;
    EXPECT_EQ(full.size, 32u);
    full.maxRecords = 100;
    full.asyncExecution = 1;
    full.scrollableCursor = 1;
    full.useBookmarks = 1;
    full.option14 = 14;
    full.textBlock = new DbOptionTextBlock;
    full.textBlock->entries[1].word = 2;
    full.textBlock->entries[1].text1 = Text(u"a");
    full.textBlock->entries[2].text2 = Text(u"b");
    full.option24 = 24;
    full.option26 = 26;
    full.option28 = 28;
    // option14 ends at 16 and the text block pointer at 24, so 23 gives no block; the three words
    // after it end at 26, 28 and 30.
    for (uint32_t size : {14u, 16u, 23u, 24u, 26u, 28u, 30u, 32u}) {
        SCOPED_TRACE(size);
        auto copy = CopyFromShortSource(full, size);
        EXPECT_EQ(copy->size, 32u);
        EXPECT_EQ(copy->maxRecords, 100u);
        EXPECT_EQ(copy->asyncExecution, 1);
        EXPECT_EQ(copy->scrollableCursor, 1);
        EXPECT_EQ(copy->useBookmarks, 1);
        EXPECT_EQ(copy->option14, size >= 16 ? 14 : 0);
        if (size >= 24) {
            ASSERT_NE(copy->textBlock, nullptr);
            // The block and the texts in it belong to each record separately.
            EXPECT_NE(copy->textBlock, full.textBlock);
            EXPECT_EQ(copy->textBlock->entries[1].word, 2);
            EXPECT_EQ(Str(copy->textBlock->entries[1].text1), u"a");
            EXPECT_EQ(Str(copy->textBlock->entries[2].text2), u"b");
            EXPECT_EQ(copy->textBlock->entries[0].text1, nullptr);
        } else {
            EXPECT_EQ(copy->textBlock, nullptr);
        }
        EXPECT_EQ(copy->option24, size >= 26 ? 24 : 0);
        EXPECT_EQ(copy->option26, size >= 28 ? 26 : 0);
        EXPECT_EQ(copy->option28, size >= 30 ? 28 : 0);
    }
    // A full-size source without a block is not the same as a source too short for the field: the
    // short one leaves null in the copy, as in the loop above.
    DbQueryOptions noBlock;
    DbQueryOptions copy(&noBlock);
    ASSERT_NE(copy.textBlock, nullptr);  // a null source block gives an empty block
    EXPECT_EQ(copy.textBlock->entries[0].text1, nullptr);
}

TEST(InterfaceRecords, ConstructorDefaults)
{
    // The constructors write the size that copies later read to learn which fields exist, so these
    // numbers pin the 64-bit layout. A changed one means that a field was added, removed or
    // resized.
    DbTableQualifiers node;
    EXPECT_EQ(node.size, 48u);
    EXPECT_EQ(node.children, nullptr);
    DbIndexInfo index;
    EXPECT_EQ(index.size, 40u);
    EXPECT_EQ(index.primaryKey, 0);
    DbForeignKeyInfo key;
    EXPECT_EQ(key.size, 40u);
    // The key makes its column record itself, as the child table does with its qualifiers below,
    // while the child rowset starts without a table. Code that fills a key can write into
    // keyColumns at once.
    ASSERT_NE(key.keyColumns, nullptr);
    EXPECT_EQ(key.keyColumns->size, 48u);
    EXPECT_EQ(key.trailingWord1, 1u);
    EXPECT_EQ(key.trailingWord2, 4u);
    DbChildRowsetInfo child;
    EXPECT_EQ(child.size, 32u);
    EXPECT_EQ(child.table, nullptr);
    DbChildTableInfo childTable;
    EXPECT_EQ(childTable.size, 32u);
    ASSERT_NE(childTable.qualifiers, nullptr);
    EXPECT_EQ(childTable.qualifiers->size, 48u);
    DbServerFunctionArg arg;
    EXPECT_EQ(arg.size, 24u);
    EXPECT_EQ(arg.valueType, 255u);
    DbServerFunctionInfo function;
    EXPECT_EQ(function.size, 48u);
    EXPECT_EQ(function.resultType, 255u);
    DbServerFunctionAddInfo addInfo;
    EXPECT_EQ(addInfo.size, 24u);
    DbServerFunctionCategory category;
    EXPECT_EQ(category.size, 32u);
    DbServerFunctionCategoryList list;
    EXPECT_EQ(list.size, 16u);
}

// Each free must reach everything its record owns; the check once relied on
// the sanitizer's leak report alone and could not fail in a plain build.
TEST(InterfaceRecords, FreeingReleasesEverythingOwned)
{
    // Taken before the first allocation. Only the difference counts, so blocks that the test
    // framework holds do not matter.
    const long before = vxtest::LiveAllocations();
    auto* root = new DbTableQualifiers;
    root->name = Text(u"catalog");
    root->nChildren = 2;
    // The empty parentheses set the slots to null. Without them the unused second slot would hold
    // garbage, and the delete would follow it.
    root->children = new DbTableQualifiers*[2]();
    root->children[0] = new DbTableQualifiers;
    // A pointer back to the owner. Deleting the child must not free its parent.
    root->children[0]->parent = root;
    root->children[0]->name = Text(u"schema");
    root->extra = new void*[1]();
    delete root;  // the second child slot is null: partly built

    auto* index = new DbIndexInfo;
    index->name = Text(u"pk");
    index->nColumns = 2;
    index->columns = new WCHAR*[2]{Text(u"a"), nullptr};
    delete index;

    auto* key = new DbForeignKeyInfo;
    key->primaryKeyName = Text(u"pk");
    key->keyColumns->foreignTable = Text(u"orders");
    key->keyColumns->nColumns = 1;
    key->keyColumns->foreignColumns = new WCHAR*[1]{Text(u"customer")};
    delete key;

    const uint32_t count = 3;
    // Three slots in three states: a filled record, one with only its defaults, and null. The free
    // function has to cope with each and release the array as well.
    auto** children = new DbChildRowsetInfo*[count]();
    children[0] = new DbChildRowsetInfo;
    children[0]->name1 = Text(u"chapter");
    children[0]->table = new DbChildTableInfo;
    children[0]->table->name = Text(u"child");
    children[0]->table->qualifiers->nColumns = 1;
    children[0]->table->qualifiers->primaryColumns = new WCHAR*[1]{Text(u"id")};
    children[1] = new DbChildRowsetInfo;
    FreeChildRowsetInfoItems(count, children);
    // No items and no array is valid input and does nothing.
    FreeChildRowsetInfoItems(0, nullptr);

    // The list lives on the stack, so the free function releases what hangs on it but not the list
    // itself.
    DbServerFunctionCategoryList list;
    list.count = 2;
    list.categories = new DbServerFunctionCategory*[2]();
    auto* category = list.categories[0] = new DbServerFunctionCategory;
    category->name = Text(u"String");
    category->nFunctions = 2;
    // Only the first of the two function slots is filled, just like the category slots above, so
    // null has to be passed over at both levels.
    category->functions = new DbServerFunctionInfo*[2]();
    auto* function = category->functions[0] = new DbServerFunctionInfo;
    function->name = Text(u"UPPER");
    function->nArguments = 1;
    function->arguments = new DbServerFunctionArg*[1]{new DbServerFunctionArg};
    function->arguments[0]->name = Text(u"text");
    function->addInfo = new DbServerFunctionAddInfo;
    function->addInfo->nEntries = 1;
    // The additional entries are argument records held in a second array, which has to be walked
    // separately from the arguments.
    function->addInfo->entries = new DbServerFunctionArg*[1]{new DbServerFunctionArg};
    FreeServerFunctionCategories(&list);
    // Read into a local first, so that nothing the assertion allocates can enter the count.
    const long left = vxtest::LiveAllocations() - before;
    EXPECT_EQ(left, 0) << "blocks the free functions did not release";
    // Pointer and count are reset, so the list's later destruction finds nothing left to free.
    EXPECT_EQ(list.categories, nullptr);
    EXPECT_EQ(list.count, 0u);
    // A null list is accepted and ignored.
    FreeServerFunctionCategories(nullptr);
}

}  // namespace
