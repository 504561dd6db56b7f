// Value and table types against ADO's types, and values into VARIANTs.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "ado/adoconvert.h"
#include "com/bstr.h"
#include "com/safearray.h"
#include "com/unknown.h"
#include "com/variant.h"
#include "dbcommon/dbdatetime.h"
#include "tamlib/strconv.h"
#include "vxdb_shared/dbtypes.h"
#include "win32/globalmem.h"

namespace {

// Checks the mapping between ADO type codes and the database layer's value types, and the copying
// of raw values and memory blocks into VARIANTs. The type tests run tables of inputs against
// expected outputs. The value tests hand valueToVariant a pointer to the data plus a type code,
// then read back the tag and the stored bytes; 0 means success, while 11 and 12 are the failures
// met here. A small holder owns the VARIANT under test, so what the conversion allocates is freed
// on leaving the scope. Blob tests build global memory blocks and read the resulting byte arrays
// through a shared helper.
TEST(TableTypeFromText, EveryNameIgnoringCase)
{
    // The match covers the whole name: a trailing space ("TABLE ") or a plural ("VIEWS") falls
    // through to 1. As 1 is also the answer for TABLE, the rows expecting 1 cannot tell a match
    // from the fallback; the rows with 2 to 6 prove the matching.
    const struct {
        const char16_t* text;
        uint32_t type;
    } cases[] = {
        {u"TABLE", 1},        {u"pass-through", 1}, {u"Link", 1},        {u"VIEW", 2},
        {u"SYSTEM TABLE", 3}, {u"access table", 3}, {u"system view", 3}, {u"SYNONYM", 4},
        {u"Procedure", 5},    {u"ALIAS", 6},        {u"", 1},            {u"GLOBAL TEMPORARY", 1},
        {u"TABLE ", 1},       {u"VIEWS", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(TableTypeFromText(c.text), c.type) << TamLib500::ToUtf8(c.text);
    EXPECT_EQ(TableTypeFromText(nullptr), 1u);
}

// One row of the type table: the first three fields are the inputs, the last three the outputs
// expected for them.
struct AdoTypeCase {
    // A plain integer instead of the ADO enum, so that rows can hold combinations such as adArray
    // | adVariant and the bare code 141.
    uint32_t adoType;
    // Counts characters for text and bytes for binary data; 0 takes the default size of the type.
    uint32_t definedSize;
    // Turns sized text into memoValue and binary into blobValue whatever the defined size; a
    // number such as adDouble ignores it.
    bool isLong;
    uint32_t valueType;
    // Text sizes are two bytes per character with a terminator: adChar of 10 gives (10 + 1) * 2 =
    // 22. Binary data kept as text takes two characters per byte: 16 bytes give (32 + 1) * 2 = 66.
    // The value is -1 for memo, blob and variant rows, which have no fixed size.
    int32_t byteSize;
    uint32_t flags;
};

TEST(AdoTypeToDbValueType, EveryListedType)
{
    // The huge sizes probe the size arithmetic. A binary size of 0x3FFFFFFE would need 4 *
    // 0x3FFFFFFE + 2 = 4294967290 bytes, more than a signed 32-bit size holds, so the result is
    // the 1022 that size 0 gives. In the same way 0x7FFFFFFE characters would need 4294967294
    // bytes and fall back to 512.
    const AdoTypeCase cases[] = {
        {adEmpty, 0, false, stringValue, 510, 2},
        {adPropVariant, 0, false, stringValue, 510, 2},
        {adSmallInt, 0, false, int16sValue, 2, 0},
        {adTinyInt, 0, false, int16sValue, 2, 0},
        {adInteger, 0, false, int32sValue, 4, 0},
        {adSingle, 0, false, numberValue, 8, 0},
        {adDouble, 0, true, numberValue, 8, 0},
        {adCurrency, 0, false, currencyValue, 8, 0},
        {adDate, 0, false, datetimeValue, 12, 0},
        {adFileTime, 0, false, datetimeValue, 12, 0},
        {adDBTimeStamp, 0, false, datetimeValue, 12, 0},
        {adError, 0, false, int32uValue, 4, 0},
        {adUnsignedInt, 0, false, int32uValue, 4, 0},
        {adBoolean, 0, false, booleanValue, 2, 0},
        {adVariant, 0, false, stringValue, -1, 0},
        {adArray | adVariant, 0, false, stringValue, -1, 0},
        {adDecimal, 0, false, decimalValue, 16, 0},
        {adNumeric, 0, false, decimalValue, 16, 0},
        {adVarNumeric, 0, false, decimalValue, 16, 0},
        {adUnsignedTinyInt, 0, false, int8uValue, 1, 0},
        {adUnsignedSmallInt, 0, false, int16uValue, 2, 0},
        {adBigInt, 0, false, int64sValue, 8, 0},
        {adUnsignedBigInt, 0, false, int64uValue, 8, 0},
        {adGUID, 0, false, stringValue, 102, 0},
        {adBinary, 16, true, blobValue, -1, 0},
        {adVarBinary, 16, false, stringValue, 66, 1},
        {adBinary, 0, false, stringValue, 1022, 1},
        {adVarBinary, 0x3FFFFFFE, false, stringValue, 1022, 1},  // would not count in 32 bits
        {adVarBinary, 0x3FFFFFFF, false, stringValue, 1022, 1},
        {adChar, 10, false, stringValue, 22, 0},
        {adVarChar, 0, false, stringValue, 512, 0},
        {adVarChar, 10, false, stringValue, 22, 0},
        {adVarChar, 0x7FFFFFFF, false, stringValue, 512, 0},
        {adVarChar, 0x7FFFFFFE, false, stringValue, 512, 0},  // would not count in 32 bits
        {adVarChar, 1000, true, memoValue, -1, 0},
        {141, 0, true, memoValue, -1, 0},
        {141, 5, false, stringValue, 12, 0},
        {adUserDefined, 4, false, stringValue, 10, 0x200},
        {adUserDefined, 4, true, memoValue, -1, 0x200},
        {adBSTR, 0, false, stringValue, 512, 2},
        {adWChar, 3, false, stringValue, 8, 2},
        {adVarWChar, 40, false, stringValue, 82, 2},
        {adVarWChar, 40, true, memoValue, -1, 2},
        {adDBDate, 0, false, dateValue, 12, 0},
        {adDBTime, 0, false, timeValue, 12, 0},
        {adLongVarChar, 0, false, memoValue, -1, 0},
        {adLongVarWChar, 0, false, memoValue, -1, 2},
        {adLongVarBinary, 0, false, blobValue, -1, 0},
    };
    for (const auto& c : cases) {
        // The size and flags start at values that no row expects, so an output the function
        // forgets to write fails the comparison.
        uint32_t valueType = 99;
        int32_t byteSize = 99;
        uint32_t flags = 0xFFFF;
        EXPECT_TRUE(AdoTypeToDbValueType(c.adoType, c.definedSize, c.isLong, valueType, byteSize, flags))
            << c.adoType;
        EXPECT_EQ(valueType, c.valueType) << c.adoType << " size " << c.definedSize;
        EXPECT_EQ(byteSize, c.byteSize) << c.adoType << " size " << c.definedSize;
        EXPECT_EQ(flags, c.flags) << c.adoType << " size " << c.definedSize;
    }
}

TEST(AdoTypeToDbValueType, UnknownTypesAnswerFalse)
{
    for (uint32_t adoType : {1u, uint32_t{adIDispatch}, uint32_t{adIUnknown}, uint32_t{adChapter}, 999u}) {
        uint32_t valueType = 0;
        // Size and flags start at 7, so the zeroes expected below prove that the outputs are
        // written on failure too.
        int32_t byteSize = 7;
        uint32_t flags = 7;
        EXPECT_FALSE(AdoTypeToDbValueType(adoType, 10, false, valueType, byteSize, flags)) << adoType;
        EXPECT_EQ(valueType, unknownValue);
        EXPECT_EQ(byteSize, 0);
        EXPECT_EQ(flags, 0u);
    }
}

TEST(DbValueTypeToAdoType, EveryValueTypeAndBackWhereTheTypeRoundTrips)
{
    // The mapping is not one to one: stringValue and memoValue both become adBSTR, so the way back
    // cannot tell them apart.
    const struct {
        uint32_t valueType;
        DataTypeEnum adoType;
    } cases[] = {
        {int8sValue, adTinyInt},       {int8uValue, adUnsignedTinyInt}, {int16sValue, adSmallInt},
        {int16uValue, adUnsignedSmallInt}, {int32sValue, adInteger},   {int32uValue, adUnsignedInt},
        {numberValue, adDouble},       {currencyValue, adCurrency},     {booleanValue, adBoolean},
        {dateValue, adDBDate},         {timeValue, adDBTime},           {stringValue, adBSTR},
        {memoValue, adBSTR},           {blobValue, adVarBinary},        {datetimeValue, adDate},
        {decimalValue, adDecimal},     {int64sValue, adBigInt},         {int64uValue, adUnsignedBigInt},
    };
    for (const auto& c : cases) {
        DataTypeEnum adoType = adEmpty;
        EXPECT_TRUE(DbValueTypeToAdoType(c.valueType, adoType));
        EXPECT_EQ(adoType, c.adoType) << c.valueType;
        // Back again: the ADO type holds the value type, except that a tiny
        // integer widens and a text or binary comes back by its size.
        uint32_t back = 0;
        int32_t size = 0;
        uint32_t flags = 0;
        // The long flag is passed for blobs only. Without it adVarBinary would come back as
        // stringValue, as the sized rows of the previous table show.
        ASSERT_TRUE(AdoTypeToDbValueType(adoType, 0, c.valueType == blobValue, back, size, flags));
        const uint32_t expected =
            c.valueType == int8sValue ? int16sValue : (c.valueType == memoValue ? stringValue : c.valueType);
        EXPECT_EQ(back, expected) << c.valueType;
    }
    // These value types have no ADO counterpart, yet the answer is still true and the output keeps
    // what the caller put there. A caller that must notice this has to preset the output, as done
    // here with adChapter.
    for (uint32_t other : {12u, uint32_t{opaque64Value}, uint32_t{interfaceValue}, uint32_t{unknownValue}}) {
        DataTypeEnum adoType = adChapter;
        EXPECT_TRUE(DbValueTypeToAdoType(other, adoType));
        EXPECT_EQ(adoType, adChapter);
    }
}

TEST(MapParameterDirection, OneToFourOnly)
{
    for (uint32_t d = 1; d <= 4; ++d) {
        ParameterDirectionEnum out = adParamUnknown;
        EXPECT_TRUE(MapParameterDirection(d, out));
        EXPECT_EQ(static_cast<uint32_t>(out), d);
    }
    // 0 and 5 lie just outside the accepted range, and 0xFFFFFFFF would pass an upper-bound check
    // made on a signed number. The output stays as the caller set it.
    for (uint32_t d : {0u, 5u, 0xFFFFFFFFu}) {
        ParameterDirectionEnum out = adParamInput;
        EXPECT_FALSE(MapParameterDirection(d, out));
        EXPECT_EQ(out, adParamInput);
    }
}

// Owns one VARIANT for the length of a scope. It must be initialised before use because the
// conversions clear what the target holds, and a random tag would make them free a random pointer.
// Keep it a local and do not copy it: both copies would clear the same string or array.
class Variant {
public:
    Variant() { VariantInit(&v); }
    ~Variant() { VariantClear(&v); }
    VARIANT v;
};

// The value's bytes, unchanged, in the VARIANT's data with the given tag.
template <class T>
void ExpectStored(T in, uint32_t valueType, VARTYPE vt)
{
    // A failed ASSERT here leaves only this helper, not the calling test, so the remaining calls
    // still run.
    Variant a;
    ASSERT_EQ(valueToVariant(&in, valueType, &a.v), 0u);
    EXPECT_EQ(a.v.vt, vt) << valueType;
    T out{};
    // The scalar members of the VARIANT's union start at the same address, so copying sizeof(T)
    // bytes from llVal reads a value of any width without choosing a member per type. This does
    // not suit DECIMAL, which overlays the whole VARIANT.
    std::memcpy(&out, &a.v.llVal, sizeof out);
    EXPECT_EQ(out, in) << valueType;
}

TEST(ValueToVariant, NumbersKeepTheirValueAndWidth)
{
    // The type argument is spelled out where the literal alone would be an int, since the function
    // reads as many bytes as the value type says.
    ExpectStored<int8_t>(-7, int8sValue, VT_I1);
    ExpectStored<uint8_t>(250, int8uValue, VT_UI1);
    ExpectStored(std::numeric_limits<int16_t>::min(), int16sValue, VT_I2);
    ExpectStored<uint16_t>(65535, int16uValue, VT_UI2);
    ExpectStored(std::numeric_limits<int32_t>::min(), int32sValue, VT_I4);
    ExpectStored<uint32_t>(4000000000u, int32uValue, VT_UI4);
    ExpectStored(-1.5e300, numberValue, VT_R8);
    // CY is itself a 64-bit integer scaled by 10000, so the bits pass through without arithmetic,
    // and both extremes survive.
    ExpectStored(std::numeric_limits<int64_t>::max(), currencyValue, VT_CY);
    ExpectStored(std::numeric_limits<int64_t>::min(), currencyValue, VT_CY);
}

TEST(ValueToVariant, EveryNonZeroBooleanWordIsTrue)
{
    // VARIANT_TRUE is -1, all bits set, so the word cannot simply be copied: 1 has to become
    // 0xFFFF. The rows 2 and 0x8000 catch a test that looks at the lowest bit alone.
    const struct {
        uint16_t word;
        VARIANT_BOOL expected;
    } cases[] = {{0, VARIANT_FALSE}, {1, VARIANT_TRUE}, {2, VARIANT_TRUE}, {0xFFFF, VARIANT_TRUE}, {0x8000, VARIANT_TRUE}};
    for (const auto& c : cases) {
        Variant a;
        ASSERT_EQ(valueToVariant(&c.word, booleanValue, &a.v), 0u);
        EXPECT_EQ(a.v.vt, VT_BOOL);
        EXPECT_EQ(a.v.boolVal, c.expected) << c.word;
    }
}

TEST(ValueToVariant, DatesBecomeOleDates)
{
    // The first row is day zero of OLE dates, 43200 seconds is noon, and 86399 is the last second
    // of a day.
    const DbDateTime cases[] = {
        {JulianDayFromDate(1899, 12, 30), 0, 0},
        {JulianDayFromDate(2024, 2, 29), 43200, 0},
        {JulianDayFromDate(9999, 12, 31), 86399, 999999999},
        {-1, 3600, 0},
    };
    // All three value types are read from the same DbDateTime structure, so they share the inputs
    // and must give the same result.
    for (uint32_t type : {dateValue, timeValue, datetimeValue}) {
        for (const DbDateTime& dt : cases) {
            Variant a;
            ASSERT_EQ(valueToVariant(&dt, type, &a.v), 0u);
            EXPECT_EQ(a.v.vt, VT_DATE);
            // This proves agreement with the shared converter only; the literal number further
            // down anchors the converter itself.
            EXPECT_DOUBLE_EQ(a.v.date, DateTimeToOleDate(dt));
        }
    }
    const DbDateTime leap{JulianDayFromDate(2024, 2, 29), 43200, 0};
    Variant a;
    ASSERT_EQ(valueToVariant(&leap, datetimeValue, &a.v), 0u);
    // 29 February 2024 is 45351 days after 30 December 1899, and 43200 of 86400 seconds adds the
    // .5.
    EXPECT_DOUBLE_EQ(a.v.date, 45351.5);
}

TEST(ValueToVariant, TextsAreCopiedIntoBstrs)
{
    for (uint32_t type : {stringValue, memoValue}) {
        for (const char16_t* text : {u"", u"é ß 顧客", u"plain"}) {
            Variant a;
            // For texts the data pointer is the character pointer itself, not the address of one,
            // unlike blobs and interfaces.
            ASSERT_EQ(valueToVariant(text, type, &a.v), 0u);
            ASSERT_EQ(a.v.vt, VT_BSTR);
            // The VARIANT needs a string of its own, because clearing it calls SysFreeString,
            // which must not be given a literal.
            EXPECT_NE(a.v.bstrVal, text);
            EXPECT_EQ(std::u16string(a.v.bstrVal, SysStringLen(a.v.bstrVal)), text);
        }
    }
}

TEST(ValueToVariant, DecimalsAndSixtyFourBitIntegers)
{
    // Greatest scale, negative sign and all 96 magnitude bits set, so that a dropped or truncated
    // part shows.
    DECIMAL d{};
    d.scale = 28;
    d.sign = DECIMAL_NEG;
    d.Hi32 = 0xFFFFFFFF;
    d.Lo64 = 0xFFFFFFFFFFFFFFFFull;
    {
        Variant a;
        ASSERT_EQ(valueToVariant(&d, decimalValue, &a.v), 0u);
        // A DECIMAL inside a VARIANT shares storage with the tag, so copying one in overwrites vt.
        // The tag has to be written after the copy, and this line fails if the order is swapped.
        EXPECT_EQ(a.v.vt, VT_DECIMAL);
        EXPECT_EQ(a.v.decVal.scale, 28);
        EXPECT_EQ(a.v.decVal.sign, DECIMAL_NEG);
        EXPECT_EQ(a.v.decVal.Hi32, 0xFFFFFFFFu);
        EXPECT_EQ(a.v.decVal.Lo64, 0xFFFFFFFFFFFFFFFFull);
    }
    // Signed 64-bit integers arrive as a DECIMAL with separate sign and magnitude: -5 is
    // DECIMAL_NEG with 5. The smallest value has the magnitude 2^63, which int64_t cannot hold, so
    // the negation must be done unsigned.
    const struct {
        int64_t value;
        uint8_t sign;
        uint64_t magnitude;
    } signedCases[] = {
        {-5, DECIMAL_NEG, 5},
        {0, 0, 0},
        {std::numeric_limits<int64_t>::max(), 0, 0x7FFFFFFFFFFFFFFFull},
        {std::numeric_limits<int64_t>::min(), DECIMAL_NEG, 0x8000000000000000ull},
    };
    for (const auto& c : signedCases) {
        Variant a;
        ASSERT_EQ(valueToVariant(&c.value, int64sValue, &a.v), 0u);
        EXPECT_EQ(a.v.vt, VT_DECIMAL);
        EXPECT_EQ(a.v.decVal.scale, 0);
        EXPECT_EQ(a.v.decVal.sign, c.sign) << c.value;
        EXPECT_EQ(a.v.decVal.Hi32, 0u);
        EXPECT_EQ(a.v.decVal.Lo64, c.magnitude) << c.value;
    }
    // Above the signed range, so a conversion going through int64_t would give sign DECIMAL_NEG
    // and magnitude 1.
    const uint64_t big = std::numeric_limits<uint64_t>::max();
    Variant a;
    ASSERT_EQ(valueToVariant(&big, int64uValue, &a.v), 0u);
    EXPECT_EQ(a.v.vt, VT_DECIMAL);
    EXPECT_EQ(a.v.decVal.sign, 0);
    EXPECT_EQ(a.v.decVal.Lo64, big);
}

// A bare COM object whose only use here is its reference count, which starts at 1.
struct Thing : ComObject<IUnknown> {};

TEST(ValueToVariant, InterfacesGainAReference)
{
    auto* thing = new Thing;
    // The conversion takes the address of an interface pointer, hence this extra variable.
    IUnknown* slot = thing;
    {
        Variant a;
        ASSERT_EQ(valueToVariant(&slot, interfaceValue, &a.v), 0u);
        EXPECT_EQ(a.v.vt, VT_UNKNOWN);
        EXPECT_EQ(a.v.punkVal, thing);
        // Three references: the one from creation, the one the VARIANT took, and the one this call
        // adds. The Release after it gives the last one back.
        EXPECT_EQ(thing->AddRef(), 3u);
        thing->Release();
    }
    // The VARIANT went out of scope and released its reference, so the creator's is the last.
    // Anything but 0 means a leaked or a missing reference.
    EXPECT_EQ(thing->Release(), 0u);
    // A null interface is still a value and keeps the VT_UNKNOWN tag, whereas a null data pointer
    // gives VT_EMPTY.
    IUnknown* none = nullptr;
    Variant a;
    ASSERT_EQ(valueToVariant(&none, interfaceValue, &a.v), 0u);
    EXPECT_EQ(a.v.vt, VT_UNKNOWN);
    EXPECT_EQ(a.v.punkVal, nullptr);
}

TEST(ValueToVariant, NullDataForeignTypesAndAHeldValue)
{
    Variant a;
    // A null data pointer stands for a missing value and counts as success.
    EXPECT_EQ(valueToVariant(nullptr, int32sValue, &a.v), 0u);
    EXPECT_EQ(a.v.vt, VT_EMPTY);
    const int64_t any = 1;
    for (uint32_t type : {12u, uint32_t{opaque64Value}, uint32_t{sameAsInputValue}, uint32_t{unknownValue}, 19u}) {
        EXPECT_EQ(valueToVariant(&any, type, &a.v), 11u) << type;
        EXPECT_EQ(a.v.vt, VT_EMPTY);
    }
    EXPECT_EQ(valueToVariant(&any, int32sValue, nullptr), 12u);
    // A VARIANT that still holds a text is cleared first, not leaked.
    a.v.vt = VT_BSTR;
    // This must be a real BSTR, since clearing the VARIANT frees it.
    a.v.bstrVal = SysAllocString(u"held");
    const int32_t n = 42;
    EXPECT_EQ(valueToVariant(&n, int32sValue, &a.v), 0u);
    EXPECT_EQ(a.v.vt, VT_I4);
    EXPECT_EQ(a.v.lVal, 42);
}

// Returns a movable block holding a copy of the bytes; the caller frees it with GlobalFree. An
// empty vector gives a zero-sized block, which has no memory to lock, so the copy is skipped.
HGLOBAL MakeBlock(const std::vector<uint8_t>& bytes)
{
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    if (h && !bytes.empty()) {
        void* p = GlobalLock(h);
        std::memcpy(p, bytes.data(), bytes.size());
        GlobalUnlock(h);
    }
    return h;
}

// Copies the content of a byte array out of the VARIANT, which keeps its array. Failures are
// reported with EXPECT because ASSERT cannot be used in a function that returns a value.
std::vector<uint8_t> ArrayBytes(const VARIANT& v)
{
    EXPECT_EQ(v.vt, VT_ARRAY | VT_UI1);
    // Chosen so that failed bound calls give a length of -2 - (-1) + 1 = 0 instead of a wild size.
    LONG lower = -1;
    LONG upper = -2;
    EXPECT_EQ(SafeArrayGetLBound(v.parray, 1, &lower), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(v.parray, 1, &upper), S_OK);
    EXPECT_EQ(lower, 0);
    void* data = nullptr;
    EXPECT_EQ(SafeArrayAccessData(v.parray, &data), S_OK);
    // The upper bound is inclusive: an empty array has bounds 0 and -1, which gives 0 bytes.
    std::vector<uint8_t> bytes(static_cast<size_t>(upper - lower + 1));
    if (!bytes.empty()) std::memcpy(bytes.data(), data, bytes.size());
    // The array must be unlocked again, because VariantClear refuses to destroy a locked one.
    SafeArrayUnaccessData(v.parray);
    return bytes;
}

TEST(BlobToVariant, BlocksOfEverySizeBecomeByteArrays)
{
    std::vector<uint8_t> large(3 * 1024 * 1024 + 7);
    // The multiplier is odd, so the pattern runs through all 256 byte values before it repeats,
    // and a shifted copy would not compare equal.
    for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<uint8_t>(i * 31 + 7);
    for (const std::vector<uint8_t>& bytes : {std::vector<uint8_t>{}, std::vector<uint8_t>{0}, std::vector<uint8_t>{0xAB}, large}) {
        HGLOBAL h = MakeBlock(bytes);
        ASSERT_NE(h, nullptr);
        Variant a;
        // No length is passed, so it has to come from the block itself; an exact comparison of the
        // bytes also checks that length.
        ASSERT_EQ(blobToVariant(h, &a.v), 0u) << bytes.size();
        EXPECT_EQ(ArrayBytes(a.v), bytes);
        EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 0u);  // unlocked again
        Variant b;
        // Through valueToVariant the data is the address of the handle, not the handle.
        ASSERT_EQ(valueToVariant(&h, blobValue, &b.v), 0u);
        EXPECT_EQ(ArrayBytes(b.v), bytes);
        GlobalFree(h);
    }
}

TEST(BlobToVariant, InvalidHandlesFailAndLeaveTheVariantEmpty)
{
    HGLOBAL freed = MakeBlock({1, 2, 3});
    GlobalFree(freed);
    // No handle, one already freed, and a number that was never a handle.
    for (HGLOBAL h : {static_cast<HGLOBAL>(nullptr), freed, reinterpret_cast<HGLOBAL>(0x12345)}) {
        Variant a;
        a.v.vt = VT_BSTR;
        // The target starts out with a text, so finding it empty proves that it is cleared even
        // when the conversion fails.
        a.v.bstrVal = SysAllocString(u"old");
        EXPECT_EQ(blobToVariant(h, &a.v), 11u);
        EXPECT_EQ(a.v.vt, VT_EMPTY);
        Variant b;
        EXPECT_EQ(valueToVariant(&h, blobValue, &b.v), 11u);
        EXPECT_EQ(b.v.vt, VT_EMPTY);
    }
    HGLOBAL h = MakeBlock({1});
    EXPECT_EQ(blobToVariant(h, nullptr), 12u);
    // An array in use is neither freed nor dropped.
    Variant held;
    ASSERT_EQ(blobToVariant(h, &held.v), 0u);
    SAFEARRAY* array = held.v.parray;
    void* data = nullptr;
    // Locks the array, which makes VariantClear fail. Both conversions must then report 11 and
    // leave tag and pointer alone, as overwriting them would lose the array.
    ASSERT_EQ(SafeArrayAccessData(array, &data), S_OK);
    EXPECT_EQ(blobToVariant(h, &held.v), 11u);
    const int32_t n = 1;
    EXPECT_EQ(valueToVariant(&n, int32sValue, &held.v), 11u);
    EXPECT_EQ(held.v.vt, VT_ARRAY | VT_UI1);
    EXPECT_EQ(held.v.parray, array);
    // Unlocked before the holder's destructor runs, or the array would not be freed.
    SafeArrayUnaccessData(array);
    GlobalFree(h);
}

}  // namespace
