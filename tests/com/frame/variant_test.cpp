/*
 * Tests clearing and copying of plain VARIANTs, which have no destructor, so the tests manage
 * ownership by hand. Make() sets the type and the test then fills the value. Clearing releases
 * what a variant owns but leaves the target of a VT_BYREF variant alone; VariantCopy duplicates
 * values but copies references as pointers, and VariantCopyInd fetches the value behind them.
 * Counted makes gained and lost object references visible.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "com/com.h"

namespace {

// Counts its references without deleting itself.
struct Counted final : IDispatch {
    // Starts at 1 for the test's own hold on the object, so balanced use returns the count to 1.
    std::atomic<ULONG> refs{1};
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv) return E_POINTER;
        *ppv = riid == IID_IUnknown || riid == IID_IDispatch ? this : nullptr;
        if (!*ppv) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
};

// Sets only the type; a caller must fill the value before passing the variant to anything that
// reads it.
VARIANT Make(VARTYPE vt)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    return v;
}

}  // namespace

TEST(Variant, ClearFreesWhatItOwns)
{
    Counted object;
    VARIANT unk = Make(VT_UNKNOWN);
    unk.punkVal = &object;
    // This is the variant's own reference. Clearing gives it back, taking the count from 2 to 1.
    object.AddRef();
    EXPECT_EQ(VariantClear(&unk), S_OK);
    EXPECT_EQ(object.refs, 1u);
    EXPECT_EQ(unk.vt, VT_EMPTY);

    VARIANT text = Make(VT_BSTR);
    text.bstrVal = SysAllocString(u"freed under ASan");
    EXPECT_EQ(VariantClear(&text), S_OK);

    VARIANT array = Make(VT_ARRAY | VT_BSTR);
    array.parray = SafeArrayCreateVector(VT_BSTR, 0, 2);
    LONG i = 1;
    BSTR element = SysAllocString(u"x");
    SafeArrayPutElement(array.parray, &i, element);  // copied
    SysFreeString(element);
    EXPECT_EQ(VariantClear(&array), S_OK);
}

TEST(Variant, ClearLeavesReferencesAlone)
{
    Counted object;
    IUnknown* pointer = &object;
    VARIANT ref = Make(VT_UNKNOWN | VT_BYREF);
    // The variant points at the caller's pointer variable and owns neither that nor the object, so
    // the count must stay at 1.
    ref.byref = &pointer;
    EXPECT_EQ(VariantClear(&ref), S_OK);
    EXPECT_EQ(object.refs, 1u);
    BSTR text = SysAllocString(u"kept");
    VARIANT textRef = Make(VT_BSTR | VT_BYREF);
    textRef.byref = &text;
    EXPECT_EQ(VariantClear(&textRef), S_OK);
    EXPECT_EQ(std::u16string(text), u"kept");
    SysFreeString(text);
}

TEST(Variant, ClearRefusesBadTypesAndLockedArrays)
{
    // Among these, VT_VARIANT is invalid without VT_BYREF and VT_EMPTY is invalid with it. A
    // refused variant keeps its type.
    for (VARTYPE vt : {VARTYPE(15), VARTYPE(VT_VARIANT), VARTYPE(VT_EMPTY | VT_BYREF), VARTYPE(0x0FFF),
                       VARTYPE(VT_I4 | VT_VECTOR), VARTYPE(VT_RECORD)}) {
        VARIANT v = Make(vt);
        EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE) << vt;
        EXPECT_EQ(v.vt, vt);
    }
    EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
    VARIANT array = Make(VT_ARRAY | VT_UI1);
    array.parray = SafeArrayCreateVector(VT_UI1, 0, 4);
    void* data = nullptr;
    SafeArrayAccessData(array.parray, &data);
    // A failed clear leaves the type and the array in place, so the variant still owns the array
    // and can be cleared after the unlock.
    EXPECT_EQ(VariantClear(&array), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(array.vt, VT_ARRAY | VT_UI1);
    SafeArrayUnaccessData(array.parray);
    EXPECT_EQ(VariantClear(&array), S_OK);
}

TEST(Variant, CopyIsDeep)
{
    Counted object;
    VARIANT source = Make(VT_DISPATCH);
    // source borrows the object without a reference and is therefore not cleared. The copy adds
    // one, and clearing dest removes it.
    source.pdispVal = &object;
    VARIANT dest = Make(VT_BSTR);
    dest.bstrVal = SysAllocString(u"replaced");
    // dest still holds a string here, which the copy must free before overwriting it.
    EXPECT_EQ(VariantCopy(&dest, &source), S_OK);
    EXPECT_EQ(dest.pdispVal, &object);
    EXPECT_EQ(object.refs, 2u);
    VariantClear(&dest);
    EXPECT_EQ(object.refs, 1u);

    VARIANT text = Make(VT_BSTR);
    text.bstrVal = SysAllocStringLen(u"a\0b", 3);
    EXPECT_EQ(VariantCopy(&dest, &text), S_OK);
    EXPECT_NE(dest.bstrVal, text.bstrVal);
    EXPECT_EQ(SysStringLen(dest.bstrVal), 3u);
    // The length is given explicitly so the comparison reaches past the embedded NUL.
    EXPECT_EQ(std::u16string(dest.bstrVal, 3), std::u16string(u"a\0b", 3));
    VariantClear(&dest);
    VariantClear(&text);

    VARIANT array = Make(VT_ARRAY | VT_VARIANT);
    array.parray = SafeArrayCreateVector(VT_VARIANT, 1, 1);
    _variant_t element(u"in the array");
    LONG i = 1;
    SafeArrayPutElement(array.parray, &i, &element);
    EXPECT_EQ(VariantCopy(&dest, &array), S_OK);
    EXPECT_NE(dest.parray, array.parray);
    // Clearing the original first shows that the copied array and its string stand on their own.
    VariantClear(&array);
    VARIANT got;
    EXPECT_EQ(SafeArrayGetElement(dest.parray, &i, &got), S_OK);
    EXPECT_EQ(std::u16string(got.bstrVal), u"in the array");
    VariantClear(&got);
    VariantClear(&dest);

    VARIANT decimal;
    VarDecFromStr(u"-12.345", 0, 0, &decimal.decVal);
    // The decimal value overlaps the type field, so the type is set after the conversion has
    // written it.
    decimal.vt = VT_DECIMAL;
    EXPECT_EQ(VariantCopy(&dest, &decimal), S_OK);
    EXPECT_EQ(VarDecCmp(&dest.decVal, &decimal.decVal), VARCMP_EQ);
    EXPECT_EQ(dest.vt, VT_DECIMAL);
}

TEST(Variant, CopyOfAReferenceIsShallowAndCopyIndFollowsIt)
{
    BSTR text = SysAllocString(u"pointed");
    VARIANT ref = Make(VT_BSTR | VT_BYREF);
    ref.byref = &text;
    VARIANT dest = Make(VT_EMPTY);
    EXPECT_EQ(VariantCopy(&dest, &ref), S_OK);
    EXPECT_EQ(dest.byref, &text);
    // dest holds a mere reference at this point, so replacing it must not free text; the new value
    // is a string of its own.
    EXPECT_EQ(VariantCopyInd(&dest, &ref), S_OK);
    EXPECT_EQ(dest.vt, VT_BSTR);
    EXPECT_NE(dest.bstrVal, text);
    EXPECT_EQ(std::u16string(dest.bstrVal), u"pointed");
    VariantClear(&dest);
    SysFreeString(text);

    // Widening each result to VT_I8 exposes a wrong sign: 200 as VT_UI1 must stay 200, not become
    // -56, and a true VT_BOOL must stay -1.
    struct Case {
        VARTYPE vt;
        int64_t value;
    } cases[] = {{VT_I1, -5}, {VT_UI1, 200}, {VT_I2, -300}, {VT_BOOL, -1}, {VT_I4, -70000},
                 {VT_UI4, 4000000000}, {VT_I8, -5000000000}, {VT_UI8, 5000000000}};
    for (const auto& c : cases) {
        // On a little-endian machine the low bytes come first, so a reference of a narrower type
        // reads the right value from this 64-bit variable.
        int64_t storage = c.value;
        VARIANT r = Make(c.vt | VT_BYREF);
        r.byref = &storage;
        VARIANT out = Make(VT_EMPTY);
        ASSERT_EQ(VariantCopyInd(&out, &r), S_OK);
        EXPECT_EQ(out.vt, c.vt);
        VARIANT as8 = Make(VT_EMPTY);
        ASSERT_EQ(VariantChangeType(&as8, &out, 0, VT_I8), S_OK);

        EXPECT_EQ(as8.llVal, c.value) << c.vt;
    }

    VARIANT inner = Make(VT_I4);
    inner.lVal = 9;
    VARIANT outer = Make(VT_VARIANT | VT_BYREF);
    // One level is followed, so the result is the inner VT_I4 and not another reference.
    outer.pvarVal = &inner;
    EXPECT_EQ(VariantCopyInd(&dest, &outer), S_OK);
    EXPECT_EQ(dest.vt, VT_I4);
    EXPECT_EQ(dest.lVal, 9);
    // In place: the reference is replaced by its value.
    EXPECT_EQ(VariantCopyInd(&outer, &outer), S_OK);
    EXPECT_EQ(outer.vt, VT_I4);

    VARIANT nullRef = Make(VT_I4 | VT_BYREF);
    nullRef.byref = nullptr;
    EXPECT_EQ(VariantCopyInd(&dest, &nullRef), E_POINTER);
    VARIANT loop = Make(VT_VARIANT | VT_BYREF);
    // The variant behind the reference is itself a reference to a variant, which is refused, so a
    // cycle cannot be followed forever.
    loop.pvarVal = &loop;
    EXPECT_EQ(VariantCopyInd(&dest, &loop), E_INVALIDARG);
}

TEST(Variant, CopyChecksArguments)
{
    VARIANT v = Make(VT_I4);
    EXPECT_EQ(VariantCopy(nullptr, &v), E_INVALIDARG);
    EXPECT_EQ(VariantCopy(&v, nullptr), E_INVALIDARG);
    // Copying a variant onto itself must succeed without first clearing the value it is about to
    // read.
    EXPECT_EQ(VariantCopy(&v, &v), S_OK);
    VARIANT bad = Make(99);
    EXPECT_EQ(VariantCopy(&v, &bad), DISP_E_BADVARTYPE);
    EXPECT_EQ(VariantCopyInd(&v, &bad), DISP_E_BADVARTYPE);
}
