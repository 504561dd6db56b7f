// Reading VARIANTs: base types, interfaces, integers, booleans and texts.
#include <gtest/gtest.h>

#include "com/bstr.h"
#include "com/errorinfo.h"
#include "com/unknown.h"
#include "com/variant.h"
#include "dbcommon/vtconvert.h"

namespace {

// Builds VARIANTs by hand and checks what the converters read from them, from plain values to
// references, null pointers and values that cannot be converted. Each test makes its inputs with
// Of or Text, sets one union member to suit the type, and compares the answer. A failed conversion
// is expected to give 0, false, an empty text or a null pointer, not an error. No wrapper owns
// these VARIANTs, so a test that allocates text or an object must release it itself.
struct Thing : ComObject<IDispatch> {};

VARIANT Of(VARTYPE vt)
{
    // Zeroes the union as well, so a test that sets no value gets a null pointer: nullRef,
    // byRefNoSlot and nullBstr rely on this.
    VARIANT v{};
    v.vt = vt;
    return v;
}

// The result owns a new BSTR, which the caller must free with VariantClear.
VARIANT Text(const char16_t* text)
{
    VARIANT v = Of(VT_BSTR);
    v.bstrVal = SysAllocString(text);
    return v;
}

TEST(BaseVariantType, FollowsVariantReferencesAndDropsTheReferenceBit)
{
    VARIANT i4 = Of(VT_I4);
    VARIANT ref = Of(VT_BYREF | VT_VARIANT);
    ref.pvarVal = &i4;
    VARIANT refRef = Of(VT_BYREF | VT_VARIANT);
    // Two hops lead from refRef through ref to i4; following one level only would answer the type
    // of another reference.
    refRef.pvarVal = &ref;
    VARIANT nullRef = Of(VT_BYREF | VT_VARIANT);
    VARIANT byRefBstr = Of(VT_BYREF | VT_BSTR);
    VARIANT loop = Of(VT_BYREF | VT_VARIANT);
    loop.pvarVal = &loop;
    EXPECT_EQ(BaseVariantType(i4), VT_I4);
    EXPECT_EQ(BaseVariantType(ref), VT_I4);
    EXPECT_EQ(BaseVariantType(refRef), VT_I4);
    EXPECT_EQ(BaseVariantType(nullRef), 0);
    EXPECT_EQ(BaseVariantType(byRefBstr), VT_BSTR);
    EXPECT_EQ(BaseVariantType(loop), 0);  // a cycle ends, answering no type
}

TEST(VariantInterfaces, DirectByReferenceAndThroughVariants)
{
    auto* thing = new Thing;
    IUnknown* unknown = static_cast<IDispatch*>(thing);
    VARIANT unk = Of(VT_UNKNOWN);
    unk.punkVal = unknown;
    VARIANT disp = Of(VT_DISPATCH);
    disp.pdispVal = thing;
    VARIANT byRef = Of(VT_BYREF | VT_UNKNOWN);
    // By reference, the variant holds the address of the interface pointer, not the pointer
    // itself, so the local variable must outlive the checks.
    byRef.byref = &unknown;
    IUnknown* none = nullptr;
    VARIANT byRefNull = Of(VT_BYREF | VT_DISPATCH);
    byRefNull.byref = &none;
    // Here the slot address itself is null, while byRefNull has a slot that holds null. Both still
    // count as interface variants.
    VARIANT byRefNoSlot = Of(VT_BYREF | VT_DISPATCH);
    VARIANT through = Of(VT_BYREF | VT_VARIANT);
    through.pvarVal = &disp;
    VARIANT number = Of(VT_I4);
    number.lVal = 0x1234;

    const struct {
        const VARIANT* v;
        bool isInterface;
        IUnknown* pointer;
    } cases[] = {
        {&unk, true, unknown},         {&disp, true, thing},           {&byRef, true, unknown},
        {&byRefNull, true, nullptr},   {&byRefNoSlot, true, nullptr}, {&through, true, thing},
        {&number, false, nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsInterfaceVariant(*c.v), c.isInterface);
        EXPECT_EQ(GetVariantUnknown(*c.v), c.pointer);
        EXPECT_EQ(QueryVariantInterface(*c.v, IDispatch::interfaceId), c.pointer != nullptr);
    }
    EXPECT_FALSE(QueryVariantInterface(unk, IID_IErrorInfo));
    // No reference is kept by any of them.
    EXPECT_EQ(thing->Release(), 0u);
}

TEST(VariantToNumbers, OwnTypesConversionsAndFailures)
{
    VARIANT i4 = Of(VT_I4);
    // Below -32768, so this one value converts as a long and fails as a short.
    i4.lVal = -100000;
    VARIANT i2 = Of(VT_I2);
    i2.iVal = -300;
    VARIANT r8 = Of(VT_R8);
    r8.dblVal = 2.5;  // rounds half to even
    VARIANT text = Text(u"77");
    VARIANT junk = Text(u"seven");
    VARIANT empty = Of(VT_EMPTY);
    VARIANT big = Of(VT_R8);
    // Far above 2147483647, the largest 32-bit long, so the conversion overflows and gives 0.
    big.dblVal = 1e12;
    EXPECT_EQ(VariantToLong(i4), -100000);
    EXPECT_EQ(VariantToLong(i2), -300);
    EXPECT_EQ(VariantToLong(r8), 2);
    EXPECT_EQ(VariantToLong(text), 77);
    EXPECT_EQ(VariantToLong(junk), 0);
    EXPECT_EQ(VariantToLong(big), 0);
    EXPECT_EQ(VariantToShort(i2), -300);
    EXPECT_EQ(VariantToShort(i4), 0);  // out of range
    EXPECT_EQ(VariantToShort(text), 77);
    EXPECT_EQ(VariantToShort(empty), 0);
    VariantClear(&text);
    VariantClear(&junk);
}

TEST(VariantToBool, AnyNonZeroBoolOrConvertedTrue)
{
    // VARIANT_TRUE is -1, so the first row, which holds 1, fails if the code compares with
    // VARIANT_TRUE instead of testing for non-zero.
    const struct {
        VARIANT v;
        bool expected;
    } cases[] = {
        {[] { VARIANT v = Of(VT_BOOL); v.boolVal = 1; return v; }(), true},
        {[] { VARIANT v = Of(VT_BOOL); v.boolVal = VARIANT_TRUE; return v; }(), true},
        {[] { VARIANT v = Of(VT_BOOL); v.boolVal = 0; return v; }(), false},
        {[] { VARIANT v = Of(VT_I4); v.lVal = 5; return v; }(), true},
        {[] { VARIANT v = Of(VT_I4); v.lVal = 0; return v; }(), false},
        {Of(VT_EMPTY), false},
        {Text(u"True"), true},
        {Text(u"false"), false},
        {Text(u"maybe"), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VariantToBool(c.v), c.expected) << c.v.vt;
        // The rows are const and VariantClear needs a writable VARIANT. The copy shares the BSTR
        // pointer, so clearing it frees the row's text.
        VARIANT copy = c.v;
        VariantClear(&copy);
    }
}

TEST(VariantToString, TextsNumbersAndValuesWithoutText)
{
    VARIANT text = Text(u"é ß 顧客");
    VARIANT i4 = Of(VT_I4);
    i4.lVal = -42;
    VARIANT null = Of(VT_NULL);
    VARIANT empty = Of(VT_EMPTY);
    VARIANT nullBstr = Of(VT_BSTR);
    VARIANT unk = Of(VT_UNKNOWN);
    VARIANT boolean = Of(VT_BOOL);
    boolean.boolVal = VARIANT_TRUE;
    EXPECT_EQ(VariantToString(text).str(), u"é ß 顧客");
    EXPECT_EQ(VariantToString(i4).str(), u"-42");
    EXPECT_EQ(VariantToString(boolean).str(), u"True");
    EXPECT_TRUE(VariantToString(null).isEmpty());
    EXPECT_TRUE(VariantToString(empty).isEmpty());
    EXPECT_TRUE(VariantToString(nullBstr).isEmpty());
    EXPECT_TRUE(VariantToString(unk).isEmpty());
    VariantClear(&text);
}

TEST(NumberToDecimalString, DigitsFitOrTheTextIsEmpty)
{
    // The capacity includes the ending NUL: 4294967295 has ten digits, so 11 is enough and 10
    // gives an empty text.
    const struct {
        uint32_t number;
        uint32_t radix;
        size_t capacity;
        const char16_t* expected;
    } cases[] = {
        {0, 10, 2, u"0"},
        {4294967295u, 10, 11, u"4294967295"},
        {4294967295u, 10, 10, u""},  // no room for the NUL
        {255, 16, 3, u"ff"},
        {5, 2, 16, u"101"},
        {123, 10, 1, u""},
    };
    for (const auto& c : cases) {
        // One element more than the largest capacity, 16, so that buffer[c.capacity] exists in
        // each row.
        WCHAR buffer[17];
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        EXPECT_EQ(NumberToDecimalString(c.number, buffer, c.capacity, c.radix), buffer);
        EXPECT_EQ(std::u16string(buffer), c.expected) << c.number;
        EXPECT_EQ(buffer[c.capacity], u'#');  // nothing written past the capacity
    }
    EXPECT_EQ(NumberToDecimalString(1, nullptr, 10, 10), nullptr);
}

}  // namespace
