#include "com/comdef.h"

#include <cstdio>
#include <cstring>

#include "tamlib/strconv.h"

// ----- _com_error ----------------------------------------------------------

namespace {

struct MessageEntry {
    HRESULT hr;
    const char16_t* text;
};

constexpr MessageEntry MESSAGES[] = {
    {S_OK, u"The operation completed successfully."},
    {E_NOTIMPL, u"Not implemented"},
    {E_NOINTERFACE, u"No such interface supported"},
    {E_POINTER, u"Invalid pointer"},
    {E_ABORT, u"Operation aborted"},
    {E_FAIL, u"Unspecified error"},
    {E_UNEXPECTED, u"Catastrophic failure"},
    {E_ACCESSDENIED, u"Access is denied."},
    {E_HANDLE, u"The handle is invalid."},
    {E_OUTOFMEMORY, u"Not enough memory resources are available to complete this operation."},
    {E_INVALIDARG, u"The parameter is incorrect."},
    {CLASS_E_NOAGGREGATION, u"Class does not support aggregation (or class object is remote)"},
    {REGDB_E_CLASSNOTREG, u"Class not registered"},
    {CO_E_CLASSSTRING, u"Invalid class string"},
    {DISP_E_UNKNOWNINTERFACE, u"Unknown interface."},
    {DISP_E_MEMBERNOTFOUND, u"Member not found."},
    {DISP_E_PARAMNOTFOUND, u"Parameter not found."},
    {DISP_E_TYPEMISMATCH, u"Type mismatch."},
    {DISP_E_BADVARTYPE, u"Bad variable type."},
    {DISP_E_EXCEPTION, u"Exception occurred."},
    {DISP_E_OVERFLOW, u"Out of present range."},
    {DISP_E_BADINDEX, u"Invalid index."},
    {DISP_E_ARRAYISLOCKED, u"Memory is locked."},
    {DISP_E_DIVBYZERO, u"Division by zero."},
};

// Reads one text through whichever IErrorInfo getter is passed in. A missing error object or a
// failing getter gives an empty _bstr_t, and the BSTR received is taken over, so it is not freed
// here.
_bstr_t ReadErrorText(IErrorInfo* info, HRESULT (IErrorInfo::*getter)(BSTR*))
{
    if (!info) return _bstr_t();
    BSTR text = nullptr;
    if (FAILED((info->*getter)(&text))) return _bstr_t();
    return _bstr_t(text, false);
}

}  // namespace

_com_error::_com_error(HRESULT hr, IErrorInfo* info, bool addRef) : hr_(hr), info_(info)
{
    if (info_ && addRef) info_->AddRef();
}

// The cached message is not copied; ErrorMessage builds it again from hr_ when asked.
_com_error::_com_error(const _com_error& other) : hr_(other.hr_), info_(other.info_)
{
    if (info_) info_->AddRef();
}

_com_error& _com_error::operator=(const _com_error& other)
{
    if (this != &other) {
        // The new object gets its reference before the old one is released: both may be the same
        // object, which could otherwise be destroyed in between.
        if (other.info_) other.info_->AddRef();
        if (info_) info_->Release();
        hr_ = other.hr_;
        info_ = other.info_;
        // The cached text belongs to the old hr_.
        message_.clear();
    }
    return *this;
}

_com_error::~_com_error()
{
    if (info_) info_->Release();
}

WORD _com_error::WCode() const
{
    // Codes raised from a WORD live in FACILITY_ITF from 0x80040200 on.
    const auto code = static_cast<uint32_t>(hr_);
    // 0x80040205 gives 5. The base code 0x80040200 gives 0, the same answer as a code outside the
    // range.
    return code >= 0x80040200u && code <= 0x8004FFFFu ? static_cast<WORD>(code - 0x80040200u) : 0;
}

IErrorInfo* _com_error::ErrorInfo() const
{
    if (info_) info_->AddRef();
    return info_;
}

// Looks the code up in MESSAGES, then falls back to a made-up text, such as "IDispatch error #5"
// for 0x80040205. The result is kept in message_, so the pointer stays usable until this object is
// assigned to or destroyed.
const WCHAR* _com_error::ErrorMessage() const
{
    if (message_.empty()) {
        for (const auto& entry : MESSAGES) {
            if (entry.hr == hr_) message_ = entry.text;
        }
        if (message_.empty()) {
            char buffer[40];
            if (WCode() != 0)
                std::snprintf(buffer, sizeof buffer, "IDispatch error #%u", static_cast<unsigned>(WCode()));
            else
                std::snprintf(buffer, sizeof buffer, "Unknown error 0x%08X", static_cast<unsigned>(hr_));
            message_ = TamLib500::FromUtf8(buffer);
        }
    }
    return message_.c_str();
}

_bstr_t _com_error::Description() const { return ReadErrorText(info_, &IErrorInfo::GetDescription); }

_bstr_t _com_error::Source() const { return ReadErrorText(info_, &IErrorInfo::GetSource); }

void _com_raise_error(HRESULT hr, IErrorInfo* info) { throw _com_error(hr, info); }

void _com_issue_error(HRESULT hr) { _com_raise_error(hr); }

void _com_issue_errorex(HRESULT hr, IUnknown*, REFIID)
{
    IErrorInfo* info = nullptr;
    // GetErrorInfo returns S_FALSE, a success code, when there is no error object, hence the
    // comparison with S_OK. The reference it hands over passes on to the _com_error.
    if (GetErrorInfo(0, &info) != S_OK) info = nullptr;
    _com_raise_error(hr, info);
}

// ----- _bstr_t -------------------------------------------------------------

_bstr_t::Data::~Data()
{
    SysFreeString(text);
    delete utf8.load();
}

// Owns the text from the call on, and frees it if the block cannot be allocated. Callers can pass
// an allocation result unchecked, since null is raised here as E_OUTOFMEMORY.
_bstr_t::Data* _bstr_t::MakeData(BSTR text)
{
    if (!text) _com_issue_error(E_OUTOFMEMORY);
    auto* data = new (std::nothrow) Data;
    if (!data) {
        SysFreeString(text);
        _com_issue_error(E_OUTOFMEMORY);
    }
    data->text = text;
    return data;
}

_bstr_t::_bstr_t(const _bstr_t& other) noexcept : data_(other.data_)
{
    // Relaxed order is enough because the count is already held above zero by the other string.
    if (data_) data_->refs.fetch_add(1, std::memory_order_relaxed);
}

_bstr_t::_bstr_t(const char* utf8)
{
    if (!utf8) return;
    const std::u16string wide = TamLib500::FromUtf8(utf8);
    data_ = MakeData(SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size())));
}

_bstr_t::_bstr_t(const WCHAR* text)
{
    if (text) data_ = MakeData(SysAllocString(text));
}

_bstr_t::_bstr_t(const _variant_t& value)
{
    if (value.vt == VT_BSTR) {
        // Copied by its stored length, so embedded NULs survive; a null BSTR leaves this string
        // without data.
        if (value.bstrVal) data_ = MakeData(CopyBstr(value.bstrVal));
        return;
    }
    _variant_t text;
    text.ChangeType(VT_BSTR, &value);
    // Detach leaves the temporary empty, so its destructor does not free the BSTR that now belongs
    // to data_.
    data_ = MakeData(text.Detach().bstrVal);
}

_bstr_t::_bstr_t(BSTR text, bool copy)
{
    if (!text) return;
    data_ = MakeData(copy ? CopyBstr(text) : text);
}

_bstr_t::~_bstr_t() { release(); }

void _bstr_t::release() noexcept
{
    // fetch_sub returns the count before the decrement, so 1 means this was the last owner. The
    // acquire-release order makes the other owners' earlier use of the block complete before it is
    // deleted.
    if (data_ && data_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete data_;
    data_ = nullptr;
}

_bstr_t& _bstr_t::operator=(const _bstr_t& other) noexcept
{
    // The temporary takes its reference before the old block is let go, which keeps
    // self-assignment harmless; its destructor then releases the old block.
    _bstr_t copy(other);
    std::swap(data_, copy.data_);
    return *this;
}

_bstr_t& _bstr_t::operator=(_bstr_t&& other) noexcept
{
    // The old text moves into other and lives until that object releases it.
    std::swap(data_, other.data_);
    return *this;
}

_bstr_t& _bstr_t::operator=(const char* utf8) { return *this = _bstr_t(utf8); }

_bstr_t& _bstr_t::operator=(const WCHAR* text) { return *this = _bstr_t(text); }

_bstr_t& _bstr_t::operator=(const _variant_t& value) { return *this = _bstr_t(value); }

_bstr_t& _bstr_t::operator+=(const _bstr_t& other) { return *this = *this + other; }

// When one side holds no data the result shares the other side's block. Otherwise a new text is
// filled by stored length: for "abc" and "de" the second copy starts at joined + 3, and the
// terminator is already there from the allocation.
_bstr_t operator+(const _bstr_t& a, const _bstr_t& b)
{
    if (!b.data_) return a;
    if (!a.data_) return b;
    const UINT la = a.length(), lb = b.length();
    BSTR joined = SysAllocStringLen(nullptr, la + lb);
    if (!joined) _com_issue_error(E_OUTOFMEMORY);
    std::memcpy(joined, a.data_->text, la * sizeof(WCHAR));
    std::memcpy(joined + la, b.data_->text, lb * sizeof(WCHAR));
    return _bstr_t(_bstr_t::MakeData(joined));
}

_bstr_t::operator const WCHAR*() const noexcept { return data_ ? data_->text : nullptr; }

_bstr_t::operator WCHAR*() const noexcept { return data_ ? data_->text : nullptr; }

// Converts once and keeps the result in the shared block, so the pointer stays valid while some
// copy still holds that block.
_bstr_t::operator const char*() const
{
    if (!data_) return nullptr;
    std::string* utf8 = data_->utf8.load(std::memory_order_acquire);
    if (utf8) return utf8->c_str();
    auto* made = new std::string(TamLib500::ToUtf8(std::u16string_view(data_->text, length())));
    // Another thread may have made it first: keep the first one.
    if (!data_->utf8.compare_exchange_strong(utf8, made, std::memory_order_acq_rel)) {
        delete made;
        return utf8->c_str();
    }
    return made->c_str();
}

// Compares UTF-16 code units without regard to locale, so "B" sorts before "a". A string without
// data equals an empty one.
int _bstr_t::compare(const _bstr_t& other) const noexcept
{
    const std::u16string_view a(data_ ? data_->text : u"", length());
    const std::u16string_view b(other.data_ ? other.data_->text : u"", other.length());
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

BSTR _bstr_t::copy(bool copy) const
{
    if (!data_) return nullptr;
    // Still owned by this string: the caller must not free it.
    if (!copy) return data_->text;
    BSTR result = CopyBstr(data_->text);
    if (!result) _com_issue_error(E_OUTOFMEMORY);
    return result;
}

// Starts a new block instead of clearing the old one, so other copies keep their text and no stale
// UTF-8 form is carried over. MakeData cannot be used because it raises on a null text.
BSTR* _bstr_t::GetAddress()
{
    release();
    data_ = new Data;
    return &data_->text;
}

void _bstr_t::Assign(BSTR text) { *this = _bstr_t(text, true); }

void _bstr_t::Attach(BSTR text) { *this = _bstr_t(text, false); }

BSTR _bstr_t::Detach()
{
    if (!data_) return nullptr;
    BSTR result = nullptr;
    if (data_->refs.load(std::memory_order_acquire) == 1) {
        // The sole owner gives its BSTR away and leaves null behind, so that the release below
        // does not free it. With two owners the caller gets a copy and the other owner keeps the
        // original.
        result = std::exchange(data_->text, nullptr);
    } else {
        result = copy(true);
    }
    release();
    return result;
}

// ----- _variant_t ----------------------------------------------------------

namespace {

// Success codes other than S_OK, such as S_FALSE, pass without an exception.
void Check(HRESULT hr)
{
    if (FAILED(hr)) _com_issue_error(hr);
}

}  // namespace

_variant_t::_variant_t(const VARIANT& source)
{
    // VariantCopy clears its destination first, so the raw memory has to be a valid empty VARIANT
    // before the call.
    VariantInit(this);
    Check(VariantCopy(this, &source));
}

_variant_t::_variant_t(const VARIANT* source)
{
    VariantInit(this);
    if (!source) _com_issue_error(E_POINTER);
    Check(VariantCopy(this, source));
}

_variant_t::_variant_t(const _variant_t& source) : _variant_t(static_cast<const VARIANT&>(source)) {}

// The bits move over without a new allocation or reference; emptying the source keeps its
// destructor from freeing the same content.
_variant_t::_variant_t(_variant_t&& source) noexcept : VARIANT(source) { VariantInit(&source); }

_variant_t::_variant_t(VARIANT& source, bool copy)
{
    VariantInit(this);
    if (copy) {
        Check(VariantCopy(this, &source));
    } else {
        static_cast<VARIANT&>(*this) = source;
        VariantInit(&source);
    }
}

// For VT_BOOL a value such as 5 is stored as VARIANT_TRUE, which is -1, not as 5.
_variant_t::_variant_t(int16_t value, VARTYPE vt)
{
    VariantInit(this);
    if (vt != VT_I2 && vt != VT_BOOL) _com_issue_error(E_INVALIDARG);
    if (vt == VT_BOOL)
        boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    else
        iVal = value;
    // The type is set last, after the value it describes is in place.
    this->vt = vt;
}

_variant_t::_variant_t(int32_t value, VARTYPE vt)
{
    VariantInit(this);
    switch (vt) {
    case VT_I4: lVal = value; break;
    case VT_INT: intVal = value; break;
    case VT_ERROR: scode = value; break;
    case VT_BOOL: boolVal = value ? VARIANT_TRUE : VARIANT_FALSE; break;
    default: _com_issue_error(E_INVALIDARG);
    }
    this->vt = vt;
}

_variant_t::_variant_t(long value)
{
    VariantInit(this);
    llVal = value;
    vt = VT_I8;
}

_variant_t::_variant_t(long long value) : _variant_t(static_cast<long>(value)) {}

_variant_t::_variant_t(float value)
{
    VariantInit(this);
    fltVal = value;
    vt = VT_R4;
}

_variant_t::_variant_t(double value, VARTYPE vt)
{
    VariantInit(this);
    if (vt != VT_R8 && vt != VT_DATE) _com_issue_error(E_INVALIDARG);
    dblVal = value;
    this->vt = vt;
}

_variant_t::_variant_t(const CY& value)
{
    VariantInit(this);
    cyVal = value;
    vt = VT_CY;
}

_variant_t::_variant_t(const DECIMAL& value)
{
    decVal = value;
    // Must follow the decVal assignment: the DECIMAL covers the whole start of the VARIANT, and
    // its wReserved lies over vt.
    vt = VT_DECIMAL;
}

_variant_t::_variant_t(bool value)
{
    VariantInit(this);
    boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    vt = VT_BOOL;
}

_variant_t::_variant_t(char value)
{
    VariantInit(this);
    cVal = value;
    vt = VT_I1;
}

_variant_t::_variant_t(signed char value) : _variant_t(static_cast<char>(value)) {}

_variant_t::_variant_t(unsigned char value)
{
    VariantInit(this);
    bVal = value;
    vt = VT_UI1;
}

_variant_t::_variant_t(uint16_t value)
{
    VariantInit(this);
    uiVal = value;
    vt = VT_UI2;
}

_variant_t::_variant_t(uint32_t value, VARTYPE vt)
{
    VariantInit(this);
    if (vt != VT_UI4 && vt != VT_UINT) _com_issue_error(E_INVALIDARG);
    ulVal = value;
    this->vt = vt;
}

_variant_t::_variant_t(unsigned long value)
{
    VariantInit(this);
    ullVal = value;
    vt = VT_UI8;
}

_variant_t::_variant_t(unsigned long long value) : _variant_t(static_cast<unsigned long>(value)) {}

_variant_t::_variant_t(const _bstr_t& value)
{
    VariantInit(this);
    // An empty _bstr_t yields a VT_BSTR with a null pointer, whereas the WCHAR constructor turns
    // null into an allocated empty string.
    bstrVal = value.copy();
    vt = VT_BSTR;
}

_variant_t::_variant_t(const WCHAR* value)
{
    VariantInit(this);
    bstrVal = SysAllocString(value ? value : u"");
    if (!bstrVal) _com_issue_error(E_OUTOFMEMORY);
    vt = VT_BSTR;
}

_variant_t::_variant_t(const char* utf8)
{
    // SetString clears the old value, so there must be a valid empty one.
    VariantInit(this);
    SetString(utf8);
}

// With addRef false the caller's reference is taken over and later released by this variant.
_variant_t::_variant_t(IUnknown* value, bool addRef)
{
    VariantInit(this);
    punkVal = value;
    if (punkVal && addRef) punkVal->AddRef();
    vt = VT_UNKNOWN;
}

_variant_t::_variant_t(IDispatch* value, bool addRef)
{
    VariantInit(this);
    pdispVal = value;
    if (pdispVal && addRef) pdispVal->AddRef();
    vt = VT_DISPATCH;
}

_variant_t& _variant_t::operator=(const _variant_t& source)
{
    Check(VariantCopy(this, &source));
    return *this;
}

_variant_t& _variant_t::operator=(_variant_t&& source) noexcept
{
    // The old value ends up in source and is freed when that one is cleared or destroyed.
    swap(source);
    return *this;
}

_variant_t& _variant_t::operator=(const VARIANT& source)
{
    Check(VariantCopy(this, &source));
    return *this;
}

_variant_t _variant_t::Converted(VARTYPE target) const
{
    _variant_t result;
    Check(VariantChangeType(&result, this, 0, target));
    return result;
}

// These conversions read the member directly when the type already matches, and otherwise take it
// from a converted temporary. A VT_I4 holding 70000 does not fit int16_t, so the conversion raises
// DISP_E_OVERFLOW.
_variant_t::operator int16_t() const { return vt == VT_I2 ? iVal : Converted(VT_I2).iVal; }
_variant_t::operator int32_t() const { return vt == VT_I4 ? lVal : Converted(VT_I4).lVal; }
_variant_t::operator int64_t() const { return vt == VT_I8 ? llVal : Converted(VT_I8).llVal; }
_variant_t::operator uint8_t() const { return vt == VT_UI1 ? bVal : Converted(VT_UI1).bVal; }
_variant_t::operator char() const { return vt == VT_I1 ? cVal : Converted(VT_I1).cVal; }
_variant_t::operator uint16_t() const { return vt == VT_UI2 ? uiVal : Converted(VT_UI2).uiVal; }
_variant_t::operator uint32_t() const { return vt == VT_UI4 ? ulVal : Converted(VT_UI4).ulVal; }
_variant_t::operator uint64_t() const { return vt == VT_UI8 ? ullVal : Converted(VT_UI8).ullVal; }
_variant_t::operator float() const { return vt == VT_R4 ? fltVal : Converted(VT_R4).fltVal; }
_variant_t::operator double() const { return vt == VT_R8 ? dblVal : Converted(VT_R8).dblVal; }
_variant_t::operator CY() const { return vt == VT_CY ? cyVal : Converted(VT_CY).cyVal; }

_variant_t::operator DECIMAL() const
{
    DECIMAL result = vt == VT_DECIMAL ? decVal : Converted(VT_DECIMAL).decVal;
    result.wReserved = VT_DECIMAL;
    return result;
}

_variant_t::operator bool() const
{
    // Tested against VARIANT_FALSE, so a nonzero boolVal other than -1 also counts as true.
    return (vt == VT_BOOL ? boolVal : Converted(VT_BOOL).boolVal) != VARIANT_FALSE;
}

_variant_t::operator _bstr_t() const { return _bstr_t(*this); }

_variant_t::operator IUnknown*() const
{
    if (vt == VT_EMPTY) return nullptr;
    _variant_t value = Converted(VT_UNKNOWN);
    // Taking the pointer out leaves null in the temporary, so its destructor does not release the
    // reference meant for the caller.
    return std::exchange(value.punkVal, nullptr);
}

_variant_t::operator IDispatch*() const
{
    if (vt == VT_EMPTY) return nullptr;
    _variant_t value = Converted(VT_DISPATCH);
    return std::exchange(value.pdispVal, nullptr);
}

void _variant_t::Clear() { Check(VariantClear(this)); }

void _variant_t::ChangeType(VARTYPE target, const _variant_t* source)
{
    // Without a source this variant is both input and output, which VariantChangeType permits.
    Check(VariantChangeType(this, source ? source : this, 0, target));
}

void _variant_t::Attach(VARIANT& source)
{
    Clear();
    static_cast<VARIANT&>(*this) = source;
    VariantInit(&source);
}

void _variant_t::SetString(const char* utf8)
{
    const std::u16string wide = TamLib500::FromUtf8(utf8 ? utf8 : "");
    BSTR text = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    if (!text) _com_issue_error(E_OUTOFMEMORY);
    // Cleared after the new text exists, so a failed allocation leaves the old value in place.
    Clear();
    bstrVal = text;
    vt = VT_BSTR;
}

VARIANT* _variant_t::GetAddress()
{
    // A callee overwrites an out-parameter without freeing it, so the old content would leak if it
    // stayed.
    Clear();
    return this;
}

void _variant_t::swap(_variant_t& other) noexcept
{
    // Held as a plain VARIANT, which has no destructor to free the content; no reference counts
    // change and nothing can fail.
    const VARIANT held = *this;
    static_cast<VARIANT&>(*this) = other;
    static_cast<VARIANT&>(other) = held;
}

// Reports problems by return code and does not raise. An empty variant or a null interface gives
// S_OK with *ppv null, so success alone does not mean there is a pointer. An interface returned
// through *ppv carries a reference that the caller releases.
HRESULT ComQueryVariant(const VARIANT& value, REFIID riid, void** ppv)
{
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    IUnknown* unknown = nullptr;
    switch (value.vt) {
    case VT_EMPTY: return S_OK;
    case VT_UNKNOWN:
    // IDispatch derives from IUnknown and both pointers share the same slot, so punkVal serves
    // either type.
    case VT_DISPATCH: unknown = value.punkVal; break;
    case VT_UNKNOWN | VT_BYREF:
    case VT_DISPATCH | VT_BYREF: unknown = value.byref ? *static_cast<IUnknown**>(value.byref) : nullptr; break;
    case VT_VARIANT | VT_BYREF:
        if (!value.pvarVal) return E_POINTER;
        // One level only, as VariantCopyInd: a chain of references may loop.
        if (value.pvarVal->vt == (VT_VARIANT | VT_BYREF)) return E_INVALIDARG;
        // Recurses at most once, since the check above has ruled out a second variant reference.
        return ComQueryVariant(*value.pvarVal, riid, ppv);
    default: return DISP_E_TYPEMISMATCH;
    }
    return unknown ? unknown->QueryInterface(riid, ppv) : S_OK;
}
