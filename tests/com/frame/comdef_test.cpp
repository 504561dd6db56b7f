/*
 * Checks the COM support layer: per-thread error objects, the _com_error exceptions raised from
 * them, and the _bstr_t and _variant_t wrappers. An error object is built, stored with
 * SetErrorInfo, then taken either by GetErrorInfo or by a raise, after which the thread has none.
 * The wrapper tests are mostly about ownership: who frees a string or VARIANT after a copy,
 * attach, detach or move. Conversions between narrow and wide text use UTF-8.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "com/com.h"

namespace {

// Fills the object through ICreateErrorInfo, then queries the same object for its reading side.
// Releasing create leaves one reference, the one from QueryInterface, which the caller must
// release.
IErrorInfo* MakeErrorInfo(const char16_t* source, const char16_t* description)
{
    ICreateErrorInfo* create = nullptr;
    EXPECT_EQ(CreateErrorInfo(&create), S_OK);
    create->SetSource(source);
    create->SetDescription(description);
    IErrorInfo* info = nullptr;
    EXPECT_EQ(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)), S_OK);
    create->Release();
    return info;
}

// A _bstr_t without a string has a null BSTR, which becomes empty text here. Passing the length
// keeps characters after an embedded NUL.
std::u16string Wide(const _bstr_t& b) { return b.GetBSTR() ? std::u16string(b.GetBSTR(), b.length()) : u""; }

}  // namespace

TEST(ErrorInfo, PerThreadAndTakenOnce)
{
    IErrorInfo* info = MakeErrorInfo(u"ADODB.Connection", u"Login failed");
    ASSERT_EQ(SetErrorInfo(0, info), S_OK);
    // SetErrorInfo holds its own reference, so the object outlives this release and can still be
    // taken below.
    info->Release();
    std::thread([] {
        // Starting from a non-null value proves that the call writes null when the thread has no
        // error object.
        IErrorInfo* other = reinterpret_cast<IErrorInfo*>(1);
        EXPECT_EQ(GetErrorInfo(0, &other), S_FALSE);
        EXPECT_EQ(other, nullptr);
        // Left set when the thread ends: released with it.
        IErrorInfo* mine = MakeErrorInfo(u"s", u"d");
        SetErrorInfo(0, mine);
        mine->Release();
    }).join();
    IErrorInfo* taken = nullptr;
    ASSERT_EQ(GetErrorInfo(0, &taken), S_OK);
    BSTR text = nullptr;
    taken->GetDescription(&text);
    EXPECT_EQ(std::u16string(text), u"Login failed");
    SysFreeString(text);
    taken->Release();
    // The successful call above moved the object out of the thread's slot, so a second one finds
    // nothing.
    EXPECT_EQ(GetErrorInfo(0, &taken), S_FALSE);
    EXPECT_EQ(GetErrorInfo(0, nullptr), E_POINTER);
    // The first argument is reserved and must be 0.
    EXPECT_EQ(SetErrorInfo(1, nullptr), E_INVALIDARG);
}

TEST(ComError, CarriesSourceAndDescription)
{
    IErrorInfo* info = MakeErrorInfo(u"Provider", u"Table \u00e9 not found");
    SetErrorInfo(0, info);
    info->Release();
    try {
        // The raise takes the error object set on this thread and carries it in the exception,
        // which is where source and description come from.
        _com_issue_errorex(adErrItemNotFound, nullptr, IID_IUnknown);
        FAIL();
    } catch (const _com_error& e) {
        EXPECT_EQ(e.Error(), adErrItemNotFound);
        EXPECT_EQ(Wide(e.Source()), u"Provider");
        EXPECT_EQ(Wide(e.Description()), u"Table \u00e9 not found");
        EXPECT_STREQ(static_cast<const char*>(e.Description()), "Table \xc3\xa9 not found");
        const _com_error copy = e;
        EXPECT_EQ(Wide(copy.Source()), u"Provider");
        // ErrorInfo() returns an added reference, so the caller releases it; the exception and its
        // copy keep their own.
        IErrorInfo* held = copy.ErrorInfo();
        ASSERT_NE(held, nullptr);
        held->Release();
    }
    IErrorInfo* left = nullptr;
    EXPECT_EQ(GetErrorInfo(0, &left), S_FALSE);  // taken by the raise
}

TEST(ComError, WithoutErrorInfoAndMessages)
{
    // For 0x80041234 the message number is the low word less 0x200: 0x1234 - 0x200 = 0x1034, which
    // is 4148. A code with no known text is printed in hex instead.
    struct Case {
        HRESULT hr;
        std::u16string message;
    } cases[] = {{E_INVALIDARG, u"The parameter is incorrect."},
                 {E_FAIL, u"Unspecified error"},
                 {DISP_E_TYPEMISMATCH, u"Type mismatch."},
                 {MakeHResult(0x80041234), u"IDispatch error #4148"},
                 {adErrInvalidArgument, u"Unknown error 0x800A0BB9"}};
    for (const auto& c : cases) {
        try {
            _com_issue_error(c.hr);
        } catch (const _com_error& e) {
            EXPECT_EQ(e.Error(), c.hr);
            EXPECT_EQ(std::u16string(e.ErrorMessage()), c.message);
            EXPECT_TRUE(!e.Description());
            EXPECT_TRUE(!e.Source());
            EXPECT_EQ(e.ErrorInfo(), nullptr);
        }
    }
}

TEST(BstrT, SharesAndConverts)
{
    _bstr_t a(u"h\u00e9llo");
    _bstr_t b = a;
    EXPECT_EQ(a.GetBSTR(), b.GetBSTR());  // shared, not copied
    EXPECT_STREQ(static_cast<const char*>(b), "h\xc3\xa9llo");
    EXPECT_EQ(std::u16string(static_cast<const WCHAR*>(a)), u"h\u00e9llo");
    EXPECT_EQ(a.length(), 5u);
    _bstr_t fromUtf8("h\xc3\xa9llo");
    EXPECT_TRUE(a == fromUtf8);
    EXPECT_TRUE(a == u"h\u00e9llo");
    EXPECT_TRUE(a != "other");
    _bstr_t joined = a + _bstr_t(u" world");
    joined += u"!";
    EXPECT_EQ(Wide(joined), u"h\u00e9llo world!");
    EXPECT_TRUE(_bstr_t(u"a") < _bstr_t(u"b"));
}

TEST(BstrT, EmptyAndNull)
{
    _bstr_t none;
    EXPECT_TRUE(!none);
    EXPECT_EQ(static_cast<const WCHAR*>(none), nullptr);
    EXPECT_EQ(static_cast<const char*>(none), nullptr);
    EXPECT_EQ(none.length(), 0u);
    // A null string and an empty one compare equal, although only the first returns a null
    // pointer.
    EXPECT_TRUE(none == _bstr_t(u""));
    EXPECT_EQ(Wide(none + _bstr_t(u"x")), u"x");
    // The cast picks the narrow-text constructor, as a bare nullptr would not name one overload.
    EXPECT_EQ(_bstr_t(static_cast<const char*>(nullptr)).GetBSTR(), nullptr);
    EXPECT_STREQ(static_cast<const char*>(_bstr_t(u"")), "");
}

TEST(BstrT, EmbeddedNulsSurviveCopies)
{
    BSTR raw = SysAllocStringLen(u"a\0b", 3);
    // With true the wrapper copies raw; with false, on the next line, it takes raw over. That is
    // why raw is not freed in this test.
    _bstr_t copied(raw, true);
    _bstr_t owned(raw, false);
    EXPECT_NE(copied.GetBSTR(), raw);
    EXPECT_EQ(copied.length(), 3u);
    EXPECT_TRUE(copied == owned);
    // A sole owner gives up its string and becomes empty, leaving the caller to free it. The
    // shared case below must copy instead, because the other wrapper still uses the text.
    BSTR detached = copied.Detach();
    EXPECT_EQ(SysStringLen(detached), 3u);
    EXPECT_TRUE(!copied);
    SysFreeString(detached);
    // A shared string hands out a copy.
    _bstr_t shared = owned;
    BSTR out = shared.Detach();
    EXPECT_NE(out, owned.GetBSTR());
    SysFreeString(out);
    EXPECT_EQ(owned.length(), 3u);
}

TEST(BstrT, OutParameterAndAttach)
{
    _bstr_t b(u"old");
    // Writing through the slot frees nothing, so GetAddress itself has to let go of the old text
    // first.
    BSTR* slot = b.GetAddress();
    *slot = SysAllocString(u"new");
    EXPECT_EQ(Wide(b), u"new");
    // Attach takes ownership of the new string, so it is not freed here, unlike the one given to
    // Assign.
    b.Attach(SysAllocString(u"attached"));
    EXPECT_EQ(Wide(b), u"attached");
    BSTR given = SysAllocString(u"x");
    b.Assign(given);  // copies
    EXPECT_NE(b.GetBSTR(), given);
    SysFreeString(given);
    BSTR copy = b.copy();
    EXPECT_NE(copy, b.GetBSTR());
    SysFreeString(copy);
}

TEST(VariantT, ConstructorsGiveTheirTypes)
{
    // The C++ type of the argument selects the VARTYPE, and an optional second argument picks
    // another type of the same representation. 5L gives VT_I8 because long has 64 bits on this
    // platform.
    struct Case {
        _variant_t value;
        VARTYPE vt;
    } cases[] = {
        {_variant_t(static_cast<int16_t>(5)), VT_I2},
        {_variant_t(static_cast<int16_t>(5), VT_BOOL), VT_BOOL},
        {_variant_t(5), VT_I4},
        {_variant_t(5, VT_ERROR), VT_ERROR},
        {_variant_t(5, VT_INT), VT_INT},
        {_variant_t(5L), VT_I8},
        {_variant_t(5LL), VT_I8},
        {_variant_t(1.5f), VT_R4},
        {_variant_t(1.5), VT_R8},
        {_variant_t(1.5, VT_DATE), VT_DATE},
        {_variant_t(CY{.int64 = 10000}), VT_CY},
        {_variant_t(true), VT_BOOL},
        {_variant_t('a'), VT_I1},
        {_variant_t(static_cast<signed char>(-1)), VT_I1},
        {_variant_t(static_cast<unsigned char>(200)), VT_UI1},
        {_variant_t(static_cast<uint16_t>(7)), VT_UI2},
        {_variant_t(7u), VT_UI4},
        {_variant_t(7u, VT_UINT), VT_UINT},
        {_variant_t(7UL), VT_UI8},
        {_variant_t(7ULL), VT_UI8},
        {_variant_t(u"text"), VT_BSTR},
        {_variant_t("text"), VT_BSTR},
        {_variant_t(_bstr_t(u"text")), VT_BSTR},
        {_variant_t(static_cast<IUnknown*>(nullptr)), VT_UNKNOWN},
        {_variant_t(static_cast<IDispatch*>(nullptr)), VT_DISPATCH},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value.vt, c.vt);
    // The explicit type must suit the argument: a double may be VT_R8 or VT_DATE, but asking for
    // VT_I4 throws rather than converting.
    EXPECT_THROW(_variant_t(1.0, VT_I4), _com_error);
    EXPECT_THROW(_variant_t(1, VT_R8), _com_error);
}

TEST(VariantT, ExtractionConverts)
{
    EXPECT_EQ(static_cast<int32_t>(_variant_t(u"42")), 42);
    EXPECT_EQ(static_cast<double>(_variant_t(u"2.5")), 2.5);
    EXPECT_EQ(static_cast<int16_t>(_variant_t(2.5)), 2);  // half to even
    EXPECT_TRUE(static_cast<bool>(_variant_t(u"true")));
    EXPECT_FALSE(static_cast<bool>(_variant_t(0)));
    EXPECT_EQ(static_cast<int64_t>(_variant_t(static_cast<unsigned char>(9))), 9);
    EXPECT_EQ(Wide(static_cast<_bstr_t>(_variant_t(12))), u"12");
    EXPECT_EQ(Wide(_bstr_t(_variant_t(true))), u"True");
    const DECIMAL d = _variant_t(u"1.25");
    // "1.25" is stored as the integer 125 with scale 2, meaning 125 / 100. The reserved word
    // shares its place with the variant's vt, so it still reads VT_DECIMAL.
    EXPECT_EQ(d.scale, 2);
    EXPECT_EQ(d.Lo64, 125u);
    EXPECT_EQ(d.wReserved, VT_DECIMAL);
    try {
        // Text must be a number as a whole; the trailing x makes the conversion throw instead of
        // yielding 12.
        static_cast<void>(static_cast<int32_t>(_variant_t(u"12x")));
        FAIL();
    } catch (const _com_error& e) {
        EXPECT_EQ(e.Error(), DISP_E_TYPEMISMATCH);
    }
    try {
        // 300 is above the uint8_t limit of 255, so it is reported as overflow and not wrapped to
        // 44.
        static_cast<void>(static_cast<uint8_t>(_variant_t(300)));
        FAIL();
    } catch (const _com_error& e) {
        EXPECT_EQ(e.Error(), DISP_E_OVERFLOW);
    }
}

TEST(VariantT, CopiesAttachAndDetach)
{
    _variant_t a(u"abc");
    _variant_t b = a;
    // Unlike _bstr_t, a copied variant gets a string of its own.
    EXPECT_NE(a.bstrVal, b.bstrVal);
    b = 5;
    EXPECT_EQ(b.vt, VT_I4);
    b = a;
    EXPECT_EQ(std::u16string(b.bstrVal), u"abc");
    // Detach hands the content over without freeing it. Attaching with false then empties raw, so
    // the string has exactly one owner at every step.
    VARIANT raw = b.Detach();
    EXPECT_EQ(b.vt, VT_EMPTY);
    _variant_t attached(raw, false);
    EXPECT_EQ(raw.vt, VT_EMPTY);
    EXPECT_EQ(std::u16string(attached.bstrVal), u"abc");
    attached.ChangeType(VT_BSTR);
    _variant_t num;
    const _variant_t text(u"17");
    // With a source argument the result goes into num and text stays unchanged; without one, as
    // above, the variant is converted in place.
    num.ChangeType(VT_I4, &text);
    EXPECT_EQ(num.lVal, 17);
    num.SetString("s\xc3\xa9");
    EXPECT_EQ(std::u16string(num.bstrVal), u"s\u00e9");
    // The variant is cleared before its address is given out, so a callee that overwrites it does
    // not leak the old string.
    VARIANT* out = num.GetAddress();
    EXPECT_EQ(out->vt, VT_EMPTY);
    _variant_t moved = std::move(attached);
    // The moved-from variant must be empty, or both destructors would free the same string.
    EXPECT_EQ(attached.vt, VT_EMPTY);
    EXPECT_EQ(moved.vt, VT_BSTR);
}

TEST(ComQueryVariant, ReferencesAreFollowedOneLevel)
{
    IErrorInfo* info = nullptr;
    ICreateErrorInfo* create = nullptr;
    ASSERT_EQ(CreateErrorInfo(&create), S_OK);
    ASSERT_EQ(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)), S_OK);
    VARIANT held;
    VariantInit(&held);
    held.vt = VT_UNKNOWN;
    // held borrows info without adding a reference. A plain VARIANT has no destructor, and this
    // one is not cleared, so the counts stay balanced.
    held.punkVal = info;
    VARIANT ref;
    VariantInit(&ref);
    ref.vt = VT_VARIANT | VT_BYREF;
    ref.pvarVal = &held;
    void* out = nullptr;
    ASSERT_EQ(ComQueryVariant(ref, IID_IErrorInfo, &out), S_OK);
    EXPECT_EQ(out, info);
    // The successful query added a reference to the object reached through ref.
    static_cast<IErrorInfo*>(out)->Release();

    VARIANT self;
    VariantInit(&self);
    self.vt = VT_VARIANT | VT_BYREF;
    self.pvarVal = &self;  // would recurse without end
    EXPECT_EQ(ComQueryVariant(self, IID_IErrorInfo, &out), E_INVALIDARG);
    EXPECT_EQ(out, nullptr);
    info->Release();
    create->Release();
}
