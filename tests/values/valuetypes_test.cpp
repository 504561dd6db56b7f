/*
 * Checks how value type codes map to names, sizes and memory handling. Name lookup and the size
 * tables come first, then duplicating, copying and freeing of values. Plain values are the bytes
 * themselves, strings run to their terminator, and blob and interface values are 8-byte slots that
 * hold a handle or pointer. For slots the tests follow ownership: a duplicate gets its own global
 * block or its own reference, and freeing it must leave the source usable.
 */
#include "dbcommon/dbtypes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "com/comtypes.h"
#include "win32/globalmem.h"

namespace {

// The whole name has to match apart from case, so the trailing space in "stringValue " gives 255.
// That result also covers null, the empty string and names such as interfaceValue, which exists as
// a type but can't be looked up by name.
TEST(ValueTypeFromName, MatchesNamesIgnoringCase)
{
    const struct {
        const WCHAR* name;
        uint32_t code;
    } cases[] = {
        {u"int8sValue", 0},        {u"int8uValue", 1},       {u"int16sValue", 2},
        {u"int16uValue", 3},       {u"int32sValue", 4},      {u"int32uValue", 5},
        {u"numberValue", 6},       {u"currencyValue", 7},    {u"booleanValue", 8},
        {u"dateValue", 9},         {u"timeValue", 10},       {u"STRINGVALUE", 11},
        {u"memoValue", 13},        {u"blobValue", 14},       {u"datetimeValue", 15},
        {u"decimalValue", 16},     {u"int64sValue", 17},     {u"int64uValue", 18},
        {u"sameasinputvalue", 250}, {u"", 255},              {u"stringValue ", 255},
        {u"opaque64Value", 255},   {u"interfaceValue", 255}, {u"unknownValue", 255},
        {u"string", 255},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(valueTypeFromName(c.name), c.code);
    }
    EXPECT_EQ(valueTypeFromName(nullptr), 255u);
}

TEST(ValueSizes, SizeAndFixednessOfEveryCode)
{
    // Size and fixedness are separate answers: 14 has size 8 because its slot holds a handle, yet
    // it is not fixed, while 11 and 13 report 0 because their length depends on the text.
    const struct {
        uint32_t code;
        uint32_t size;
        bool fixed;
    } cases[] = {
        {0, 1, true},   {1, 1, true},   {2, 2, true},   {3, 2, true},   {4, 4, true},
        {5, 4, true},   {6, 8, true},   {7, 8, true},   {8, 2, true},   {9, 12, true},
        {10, 12, true}, {11, 0, false}, {13, 0, false}, {14, 8, false}, {15, 12, true},
        {16, 16, true}, {17, 8, true},  {18, 8, true},  {100, 8, true}, {101, 8, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(getValueSize(c.code), c.size);
        EXPECT_EQ(IsFixedSizeValue(c.code), c.fixed);
        EXPECT_EQ(ValueDataSize(c.code), c.size);
    }
}

// A true result from IsFixedSizeValue does not prove that a code is known. Callers need the size
// as well, which is 0 for codes outside the table, including the 250 and 255 that name lookup can
// return.
TEST(ValueSizes, ForeignCodesGiveZeroAndCountAsFixed)
{
    for (uint32_t code : {12u, 19u, 99u, 102u, 250u, 255u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(getValueSize(code), 0u);
        EXPECT_EQ(ValueDataSize(code), 0u);
        EXPECT_TRUE(IsFixedSizeValue(code));
    }
}

// The caller owns the returned handle. With size 0 the lock and copy are skipped, so bytes may
// then be null.
HGLOBAL MakeBlock(const void* bytes, size_t size)
{
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, size);
    if (size) {
        std::memcpy(GlobalLock(h), bytes, size);
        GlobalUnlock(h);
    }
    return h;
}

// The slot takes over the handle without copying the block, so FreeValueData on the slot frees the
// block too.
void* MakeBlobSlot(HGLOBAL h)
{
    void* slot = AllocateValueData(blobValue);
    SetSlotPointer(slot, h);
    return slot;
}

TEST(ValueMemory, FixedSizeDataIsCopiedByItsSize)
{
    const uint8_t bytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // The codes for strings and blobs are left out, since their data can't be duplicated by
    // copying a fixed number of bytes.
    for (uint32_t code : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 15u, 16u, 17u, 18u, 100u}) {
        SCOPED_TRACE(code);
        void* copy = DuplicateValueData(bytes, code);
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy, static_cast<const void*>(bytes));
        EXPECT_EQ(std::memcmp(copy, bytes, getValueSize(code)), 0);
        uint8_t target[16] = {};
        CopyValueData(bytes, target, sizeof target, code);
        EXPECT_EQ(std::memcmp(target, bytes, getValueSize(code)), 0);
        // Looks at the first byte after the value: with size 8, target[8] must still be 0. For
        // size 16 the index wraps to 0, where the copied 1 is expected instead.
        EXPECT_EQ(target[getValueSize(code) % 16], getValueSize(code) == 16 ? 1 : 0);
        FreeValueData(copy, code);
    }
}

TEST(ValueMemory, StringsAreDuplicatedWithTheirTerminator)
{
    for (uint32_t code : {11u, 13u}) {
        auto* copy = static_cast<WCHAR*>(DuplicateValueData(u"h\u00e9llo", code));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(std::u16string(copy), u"h\u00e9llo");
        FreeValueData(copy, code);
        // An empty string still yields an allocated copy holding just the terminator, which keeps
        // it distinct from a null value.
        auto* empty = static_cast<WCHAR*>(DuplicateValueData(u"", code));
        ASSERT_NE(empty, nullptr);
        EXPECT_EQ(empty[0], 0);
        FreeValueData(empty, code);
    }
}

TEST(ValueMemory, CopyNeverOverrunsTheDestination)
{
    // "abc" with its terminator takes 4 units, or 8 bytes, and fits target exactly. The 6 bytes of
    // small are too few, and then the copy is dropped rather than cut short, so the first x
    // survives.
    WCHAR target[4] = {u'x', u'x', u'x', u'x'};
    CopyValueData(u"abc", target, sizeof target, stringValue);
    EXPECT_EQ(std::u16string(target), u"abc");
    WCHAR small[3] = {u'x', u'x', u'x'};
    CopyValueData(u"abc", small, sizeof small, stringValue);
    EXPECT_EQ(small[0], u'x');
    const double d = 1.5;
    uint8_t four[4] = {};
    CopyValueData(&d, four, sizeof four, numberValue);
    EXPECT_EQ(four[3], 0);
}

TEST(ValueMemory, NullAndForeignDataAreNoOps)
{
    const uint8_t bytes[8] = {};
    // The 7 is a marker: bytes is all zero, so a copy that went through would overwrite it.
    uint8_t target[8] = {7};
    EXPECT_EQ(DuplicateValueData(nullptr, int32sValue), nullptr);
    EXPECT_EQ(DuplicateValueData(bytes, 12), nullptr);
    EXPECT_EQ(DuplicateValueData(bytes, unknownValue), nullptr);
    CopyValueData(nullptr, target, 8, int32sValue);
    CopyValueData(bytes, nullptr, 8, int32sValue);
    CopyValueData(bytes, target, 8, 12);
    EXPECT_EQ(target[0], 7);
    FreeValueData(nullptr, stringValue);
    FreeValueData(nullptr, 12);
    // A string has no fixed size to allocate, so the result is null; string memory comes from
    // DuplicateValueData instead.
    EXPECT_EQ(AllocateValueData(stringValue), nullptr);
}

TEST(ValueMemory, BlobDuplicateOwnsACopyOfTheBlock)
{
    const uint8_t bytes[5] = {1, 2, 3, 4, 5};
    HGLOBAL source = MakeBlock(bytes, 5);
    void* slot = MakeBlobSlot(source);
    void* copy = DuplicateValueData(slot, blobValue);
    ASSERT_NE(copy, nullptr);
    HGLOBAL copied = GetSlotPointer(copy);
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, source);
    ASSERT_EQ(GlobalSize(copied), 5u);
    EXPECT_EQ(std::memcmp(GlobalLock(copied), bytes, 5), 0);
    GlobalUnlock(copied);

    // Freeing the copy invalidates its own handle only; the source block must keep its size and
    // content.
    FreeValueData(copy, blobValue);
    EXPECT_EQ(GlobalFlags(copied), GMEM_INVALID_HANDLE);
    ASSERT_EQ(GlobalSize(source), 5u);
    EXPECT_EQ(std::memcmp(GlobalLock(source), bytes, 5), 0);
    GlobalUnlock(source);
    // Flags of 0 mean a lock count of zero, so duplicating the blob left no lock behind on the
    // source.
    EXPECT_EQ(GlobalFlags(source), 0u);

    uint8_t target[8] = {};
    CopyValueData(slot, target, sizeof target, blobValue);
    HGLOBAL third = GetSlotPointer(target);
    EXPECT_NE(third, source);
    EXPECT_EQ(GlobalSize(third), 5u);
    // The handle is freed directly because target is a stack array, not a slot from
    // AllocateValueData that FreeValueData could release.
    GlobalFree(third);

    FreeValueData(slot, blobValue);
    EXPECT_EQ(GlobalFlags(source), GMEM_INVALID_HANDLE);
}

// A blob without usable data still duplicates to a real slot, but that slot holds null. Callers
// therefore have to check the handle inside as well as the slot pointer.
TEST(ValueMemory, BlobOfEmptyNullOrStaleBlockCopiesToNull)
{
    HGLOBAL stale = GlobalAlloc(GMEM_MOVEABLE, 4);
    GlobalFree(stale);
    for (HGLOBAL h : {GlobalAlloc(GMEM_MOVEABLE, 0), HGLOBAL{nullptr}, stale}) {
        void* slot = MakeBlobSlot(h);
        void* copy = DuplicateValueData(slot, blobValue);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(GetSlotPointer(copy), nullptr);
        FreeValueData(copy, blobValue);
        // The stale block is already freed, so only the slot's byte array is deleted here;
        // FreeValueData would pass the dead handle on.
        if (h != stale) FreeValueData(slot, blobValue);
        else delete[] static_cast<uint8_t*>(slot);
    }
    EXPECT_EQ(CopyGlobalBlock(nullptr), nullptr);
}

// Lives on the stack, so Release only counts down and never deletes. The count starts at 1 for the
// reference the test itself holds.
class CountedObject : public IUnknown {
public:
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    std::atomic<ULONG> refs{1};
};

TEST(ValueMemory, InterfaceSlotHoldsOneReference)
{
    CountedObject object;
    void* slot = AllocateValueData(interfaceValue);
    // Storing the pointer adds no reference. The count is still 1 here, and the duplicate raises
    // it to 2.
    SetSlotPointer(slot, static_cast<IUnknown*>(&object));
    void* copy = DuplicateValueData(slot, interfaceValue);
    EXPECT_EQ(object.refs, 2u);
    EXPECT_EQ(GetSlotPointer(copy), static_cast<IUnknown*>(&object));
    FreeValueData(copy, interfaceValue);
    EXPECT_EQ(object.refs, 1u);

    uint8_t target[8] = {};
    CopyValueData(slot, target, sizeof target, interfaceValue);
    EXPECT_EQ(object.refs, 2u);
    // The copy in target owns a reference that has to be given back by hand. The original slot is
    // then deleted as a bare array, because FreeValueData would take the count from 1 to 0.
    static_cast<IUnknown*>(GetSlotPointer(target))->Release();
    delete[] static_cast<uint8_t*>(slot);
    EXPECT_EQ(object.refs, 1u);

    void* empty = AllocateValueData(interfaceValue);
    void* emptyCopy = DuplicateValueData(empty, interfaceValue);
    EXPECT_EQ(GetSlotPointer(emptyCopy), nullptr);
    FreeValueData(emptyCopy, interfaceValue);
    FreeValueData(empty, interfaceValue);
}

}  // namespace
