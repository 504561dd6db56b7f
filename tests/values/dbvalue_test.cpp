/*
 * Checks how a DbValue takes, copies, converts and frees the data behind its payload pointer. The
 * tests build single values, ranges, lists and field or parameter references, often by writing
 * valueKind and payload directly as a host would, and then copy, replace or clear them. What is
 * hung on a value this way belongs to it and goes with it, so such data comes from new or
 * AllocateValueData, and a test that lends a stack buffer takes it back before the value is
 * destroyed. Differing addresses with equal contents show that a copy is deep.
 */
#include "vxdb_shared/dbvalue.h"

#include <gtest/gtest.h>

#include <cstring>

#include "dbcommon/dbtypes.h"
#include "vxdb_shared/dbrecords.h"
#include "win32/globalmem.h"

namespace {

// Reads the raw bytes behind the untyped payload pointer. It tests neither the kind nor for null,
// so use it only on a value known to hold an int32.
int32_t Int32Of(const DbValue* value)
{
    int32_t n = 0;
    std::memcpy(&n, value->payload, sizeof n);
    return n;
}

// The last argument, 1, makes the constructor copy the data, which is why the address of the
// parameter will do. The list or parameter record that receives the result becomes its owner.
DbValue* NewInt32(int32_t n)
{
    return new DbValue(int32sValue, &n, 1);
}

// The cast only satisfies the constructor's parameter type: with 1 as the last argument the
// literal is copied, and the value never owns it.
DbValue* NewText(const char16_t* text)
{
    return new DbValue(stringValue, const_cast<char16_t*>(text), 1);
}

TEST(DbValue, ConstructorsSetKindTypeAndPayload)
{
    int32_t seven = 7;
    // The third argument settles ownership: 1 copies the data to a new block, 0 takes over the
    // very pointer passed in, as `taken` does further down.
    DbValue copied(int32sValue, &seven, 1);
    EXPECT_EQ(copied.size, 24u);
    EXPECT_EQ(copied.valueKind, 1u);
    EXPECT_NE(copied.payload, static_cast<void*>(&seven));
    EXPECT_EQ(Int32Of(&copied), 7);
    EXPECT_TRUE(copied.hasSingleValue());
    EXPECT_FALSE(copied.isNull());

    // Null data gives kind 0 but keeps the type, 4, so an empty value can still tell what it would
    // hold.
    DbValue none(int32sValue, nullptr, 1);
    EXPECT_EQ(none.valueKind, 0u);
    EXPECT_EQ(none.valueType, 4u);
    EXPECT_TRUE(none.isNull());

    // The value takes this block over and frees it later, so it has to come from the matching
    // allocator and not from the stack.
    auto* owned = static_cast<int32_t*>(AllocateValueData(int32sValue));
    *owned = 9;
    DbValue taken(int32sValue, owned, 0);
    EXPECT_EQ(taken.payload, static_cast<void*>(owned));

    DbValue empty;
    EXPECT_EQ(empty.valueType, 255u);
    EXPECT_EQ(empty.valueKind, 0u);
    EXPECT_EQ(empty.payload, nullptr);
}

TEST(DbValue, SetValueAndClearKeepTheType)
{
    DbValue value(int32sValue);
    int32_t n = 3;
    value.setValue(int32sValue, &n, 1);
    EXPECT_EQ(value.valueKind, 1u);
    // Null data empties the value, yet the new type is still taken: 4 becomes 11. The clear
    // further down drops real data and leaves 11 in place.
    value.setValue(stringValue, nullptr, 1);
    EXPECT_EQ(value.valueKind, 0u);
    EXPECT_EQ(value.valueType, 11u);
    value.setValue(stringValue, const_cast<char16_t*>(u"x"), 1);
    value.clear();
    EXPECT_EQ(value.valueKind, 0u);
    EXPECT_EQ(value.payload, nullptr);
    EXPECT_EQ(value.valueType, 11u);
}

TEST(DbValue, EmptyKindHoldingDataFreesIt)
{
    // A blob whose block shows whether it was freed.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 4);
    // A blob's payload is a slot that in turn holds the handle of a global block, so freeing has
    // to reach both levels.
    void* slot = AllocateValueData(blobValue);
    SetSlotPointer(slot, block);
    {
        // The inner scope runs the destructor before the handle is looked at. The destructor must
        // go by the payload and not trust kind 0 to mean that there is nothing to free.
        DbValue value(blobValue);
        value.payload = slot;  // kind stays 0, as a careless host might leave it
    }
    EXPECT_EQ(GlobalFlags(block), GMEM_INVALID_HANDLE);
}

TEST(DbValue, ForeignKindIsNotCopied)
{
    DbValue source(int32sValue);
    // 9 is no kind that copyFrom can copy: it answers 11 and leaves the copy empty rather than
    // half filled.
    source.valueKind = 9;
    DbValue copy;
    EXPECT_EQ(copy.copyFrom(&source), 11u);
    EXPECT_EQ(copy.valueKind, 0u);
    EXPECT_EQ(copy.payload, nullptr);
    // Back to an ordinary empty value before the destructor runs.
    source.valueKind = 0;
}

// A single value of a foreign type with data answered 10 (out of memory) and
// left the copy empty.
TEST(DbValue, SingleValueOfAForeignTypeIsCopiedWithoutItsData)
{
    for (const uint32_t type : {12u, static_cast<uint32_t>(sameAsInputValue), static_cast<uint32_t>(unknownValue)}) {
        int32_t data = 7;
        DbValue source(type);
        source.valueKind = DbValueKind_Single;
        source.payload = &data;
        DbValue copy;
        EXPECT_EQ(copy.copyFrom(&source), 0u) << type;
        // The copy keeps kind and type but has no payload, so a kind of Single alone does not
        // prove that there is data; isNull has to be asked as well.
        EXPECT_EQ(copy.valueKind, static_cast<uint32_t>(DbValueKind_Single)) << type;
        EXPECT_EQ(copy.valueType, type);
        EXPECT_EQ(copy.payload, nullptr) << type;
        EXPECT_TRUE(copy.isNull()) << type;
        // The copy constructor has no status to return, so its result is judged by the kind it
        // leaves.
        DbValue constructed(source);
        EXPECT_EQ(constructed.valueKind, static_cast<uint32_t>(DbValueKind_Single)) << type;
        EXPECT_EQ(source.payload, &data);
        source.payload = nullptr;  // the test's own buffer
    }
}

TEST(DbValue, CopyFromNullKeepsTheValueEmptyWithItsType)
{
    DbValue value(int32sValue);
    int32_t n = 1;
    value.setValue(int32sValue, &n, 1);
    // A null source counts as success: the 1 stored above is dropped and the type stays 4.
    EXPECT_EQ(value.copyFrom(nullptr), 0u);
    EXPECT_EQ(value.valueKind, 0u);
    EXPECT_EQ(value.valueType, 4u);
}

TEST(DbValue, RangeCopyFillsAMissingEndWithAnEmptyValue)
{
    DbValue start(int32sValue);
    int32_t one = 1;
    start.setValue(int32sValue, &one, 1);
    DbValue range(int32sValue);
    range.valueKind = DbValueKind_Range;
    range.payload = new DbRange(int32sValue, &start, 1, nullptr, 0);
    auto* original = static_cast<DbRange*>(range.payload);
    EXPECT_EQ(original->size, 40u);
    ASSERT_NE(original->endValue, nullptr);
    // The range constructor already puts an empty value where no end was given, so the null has to
    // be made by hand, after deleting that value.
    delete original->endValue;
    original->endValue = nullptr;  // as a host may hand it in

    DbValue copy(range);
    ASSERT_TRUE(copy.hasRangeValue());
    auto* copied = static_cast<DbRange*>(copy.payload);
    ASSERT_NE(copied, original);
    ASSERT_NE(copied->startValue, nullptr);
    // With a shared pointer both ranges would delete the same start value.
    EXPECT_NE(copied->startValue, original->startValue);
    EXPECT_EQ(Int32Of(copied->startValue), 1);
    EXPECT_EQ(copied->includeStart, 1);
    ASSERT_NE(copied->endValue, nullptr);
    EXPECT_TRUE(copied->endValue->isNull());
    // The end that was filled in takes the range's type, 4, not the 255 of a default-constructed
    // value.
    EXPECT_EQ(copied->endValue->valueType, 4u);
    EXPECT_EQ(copied->includeEnd, 0);
}

TEST(DbValue, ListCopyIsDeepAndNullEntriesBecomeEmptyValues)
{
    DbValue list(int32sValue);
    auto* values = new DbValueList;
    // Entry 2 is never assigned and stays null; the copy has to put a value there.
    ASSERT_TRUE(values->allocateValues(4));
    values->values[0] = NewInt32(10);
    values->values[1] = NewInt32(20);
    values->values[3] = NewInt32(40);
    list.valueKind = DbValueKind_List;
    list.payload = values;
    {
        DbValue copy(list);
        ASSERT_TRUE(copy.hasMultipleValues());
        auto* copied = static_cast<DbValueList*>(copy.payload);
        ASSERT_EQ(copied->count, 4u);
        for (uint32_t i : {0u, 1u, 3u}) {
            EXPECT_NE(copied->values[i], values->values[i]);
            EXPECT_EQ(Int32Of(copied->values[i]), Int32Of(values->values[i]));
        }
        ASSERT_NE(copied->values[2], nullptr);
        // Unlike the missing end of a range, a missing list entry gets the default type 255 and
        // not the list's own type.
        EXPECT_EQ(copied->values[2]->valueType, 255u);
        EXPECT_TRUE(copied->values[2]->isNull());
    }
    // The copy is destroyed by now, so this read shows that it did not take the source's entries
    // with it.
    EXPECT_EQ(Int32Of(values->values[1]), 20);
}

TEST(DbValue, CopyAndSetFromTheValuesOwnDataKeepTheData)
{
    DbValue text(stringValue, const_cast<char16_t*>(u"kept"), 1);
    // Clearing the target first would free the very text that is about to be copied.
    EXPECT_EQ(text.copyFrom(&text), 0u);
    ASSERT_TRUE(text.hasSingleValue());
    EXPECT_EQ(std::u16string(static_cast<char16_t*>(text.payload)), u"kept");

    text.setValue(stringValue, text.payload, 1);
    ASSERT_TRUE(text.hasSingleValue());
    EXPECT_EQ(std::u16string(static_cast<char16_t*>(text.payload)), u"kept");
    // Here the value is told to take over the block it already owns. Freeing the old data before
    // keeping the pointer would leave it dangling.
    text.setValue(stringValue, text.payload, 0);
    ASSERT_TRUE(text.hasSingleValue());
    EXPECT_EQ(std::u16string(static_cast<char16_t*>(text.payload)), u"kept");

    // A value replaced by one of the entries of its own list.
    DbValue list(int32sValue);
    auto* values = new DbValueList;
    ASSERT_TRUE(values->allocateValues(2));
    values->values[0] = NewInt32(10);
    values->values[1] = NewInt32(20);
    list.valueKind = DbValueKind_List;
    list.payload = values;
    // The source belongs to the list that the copy replaces, so its 20 has to be secured before
    // the list and its entries are freed. The kind changes from List to Single.
    EXPECT_EQ(list.copyFrom(values->values[1]), 0u);
    ASSERT_TRUE(list.hasSingleValue());
    EXPECT_EQ(Int32Of(&list), 20);
}

TEST(DbValue, PartlyBuiltListIsFreed)
{
    DbValue value(stringValue);
    auto* list = new DbValueList;
    // Three slots with only the first one filled: clear has to pass over the null ones.
    list->allocateValues(3);
    list->values[0] = NewText(u"only one");
    value.valueKind = DbValueKind_List;
    value.payload = list;
    value.clear();
    EXPECT_EQ(value.payload, nullptr);
}

TEST(DbValue, FieldAndParameterReferencesAreCopiedDeeply)
{
    DbValue field(unknownValue);
    auto* info = new DbFieldInfo;
    info->name = new char16_t[4]{u'a', u'b', u'c', 0};
    field.valueKind = DbValueKind_FieldReference;
    field.payload = info;
    DbValue fieldCopy(field);
    auto* copiedField = static_cast<DbFieldInfo*>(fieldCopy.payload);
    ASSERT_NE(copiedField, info);
    EXPECT_EQ(std::u16string(copiedField->name), u"abc");

    DbValue parameter(unknownValue);
    auto* param = new DbParameterInfo;
    // The default is a value of its own inside the record, so a deep copy has to go down two
    // levels.
    param->defaultValue = NewInt32(5);
    parameter.valueKind = DbValueKind_ParameterReference;
    parameter.payload = param;
    DbValue parameterCopy(parameter);
    auto* copiedParam = static_cast<DbParameterInfo*>(parameterCopy.payload);
    ASSERT_NE(copiedParam, param);
    ASSERT_NE(copiedParam->defaultValue, param->defaultValue);
    EXPECT_EQ(Int32Of(copiedParam->defaultValue), 5);
}

TEST(DbValue, BooleanValueConvertsSingleValues)
{
    int32_t five = 5;
    // Boolean data is a 16-bit word, and any word but zero counts as true: 2 gives 1, not 2.
    uint16_t zeroWord = 0, twoWord = 2;
    const struct {
        uint32_t type;
        void* data;
        uint8_t defaultValue;
        uint8_t expected;
    } cases[] = {
        {int32sValue, &five, 7, 1},
        {booleanValue, &twoWord, 7, 1},
        {booleanValue, &zeroWord, 7, 0},
        {stringValue, const_cast<char16_t*>(u"0"), 7, 0},
        {stringValue, const_cast<char16_t*>(u"yes"), 7, 7},
        {int32sValue, nullptr, 3, 3},
    };
    // The defaults 7 and 3 can't be mistaken for a converted 0 or 1. The text "0" converts to 0,
    // while "yes" does not convert and returns 7, and a value without data returns 3.
    for (const auto& c : cases) {
        DbValue value(c.type, c.data, 1);
        EXPECT_EQ(value.getBooleanValue(c.defaultValue), c.expected);
    }
    DbValue range(int32sValue);
    range.valueKind = DbValueKind_Range;
    range.payload = new DbRange(int32sValue, nullptr, 0, nullptr, 0);
    EXPECT_EQ(range.getBooleanValue(4), 4);
}

TEST(DbValue, StringValueConvertsSingleValues)
{
    int16_t minus12 = -12;
    DbValue number(int16sValue, &minus12, 1);
    EXPECT_EQ(number.getStringValue().str(), u"-12");
    DbValue text(stringValue, const_cast<char16_t*>(u"as is"), 1);
    EXPECT_EQ(text.getStringValue().str(), u"as is");
    DbValue memo(memoValue, const_cast<char16_t*>(u"memo"), 1);
    EXPECT_EQ(memo.getStringValue().str(), u"memo");
    DbValue empty(int32sValue);
    // A value without data, like the range below, gives an empty string rather than an error.
    EXPECT_TRUE(empty.getStringValue().isEmpty());
    DbValue range(int32sValue);
    range.valueKind = DbValueKind_Range;
    range.payload = new DbRange(int32sValue, &number, 1, nullptr, 0);
    EXPECT_TRUE(range.getStringValue().isEmpty());
}

TEST(DbValueList, AllocateReplacesTheEntries)
{
    DbValueList list;
    EXPECT_EQ(list.size, 16u);
    ASSERT_TRUE(list.allocateValues(2));
    list.values[0] = NewInt32(1);
    // Asking for zero entries succeeds, drops the old entry together with its array, and leaves a
    // null pointer instead of an empty array.
    ASSERT_TRUE(list.allocateValues(0));
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(list.values, nullptr);
}

}  // namespace
