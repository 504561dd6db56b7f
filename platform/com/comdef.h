// The compiler's COM support classes: _bstr_t, _variant_t, _com_ptr_t and
// _com_error. Failures inside them raise _com_error.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <utility>

#include "com/bstr.h"
#include "com/errorinfo.h"
#include "com/guid.h"
#include "com/objbase.h"
#include "com/variant.h"

class _bstr_t;
class _variant_t;

// A failed HRESULT with the error object that the failing call left, if any.
class _com_error {
public:
    // Takes over one reference to `info` unless addRef asks for a new one.
    explicit _com_error(HRESULT hr, IErrorInfo* info = nullptr, bool addRef = false);
    _com_error(const _com_error& other);
    _com_error& operator=(const _com_error& other);
    ~_com_error();

    HRESULT Error() const { return hr_; }
    WORD WCode() const;
    IErrorInfo* ErrorInfo() const;  // with a reference added; null when none
    // The system's text for the HRESULT ("Unknown error 0x80041234" otherwise).
    const WCHAR* ErrorMessage() const;
    _bstr_t Description() const;  // empty when the failing call set none
    _bstr_t Source() const;

private:
    HRESULT hr_;
    IErrorInfo* info_;
    mutable std::u16string message_;
};

[[noreturn]] void _com_raise_error(HRESULT hr, IErrorInfo* info = nullptr);
// Raises _com_error without an error object.
[[noreturn]] void _com_issue_error(HRESULT hr);
// Raises _com_error with this thread's error object (GetErrorInfo); what an
// object's call wrapper does after a failed call.
[[noreturn]] void _com_issue_errorex(HRESULT hr, IUnknown* object, REFIID riid);

// A shared, reference-counted BSTR. Copies share the text; the UTF-8 form is
// made on first use and kept with it.
class _bstr_t {
public:
    _bstr_t() noexcept = default;
    _bstr_t(const _bstr_t& other) noexcept;
    _bstr_t(_bstr_t&& other) noexcept : data_(std::exchange(other.data_, nullptr)) {}
    _bstr_t(const char* utf8);   // NOLINT: implicit like its model
    _bstr_t(const WCHAR* text);  // NOLINT
    _bstr_t(const _variant_t& value);  // NOLINT
    // Takes the BSTR over (copy false) or copies it whole, embedded NULs kept.
    _bstr_t(BSTR text, bool copy);
    ~_bstr_t();

    _bstr_t& operator=(const _bstr_t& other) noexcept;
    _bstr_t& operator=(_bstr_t&& other) noexcept;
    _bstr_t& operator=(const char* utf8);
    _bstr_t& operator=(const WCHAR* text);
    _bstr_t& operator=(const _variant_t& value);
    _bstr_t& operator+=(const _bstr_t& other);
    friend _bstr_t operator+(const _bstr_t& a, const _bstr_t& b);

    // Null when no text is held.
    operator const WCHAR*() const noexcept;  // NOLINT
    operator WCHAR*() const noexcept;        // NOLINT
    operator const char*() const;            // NOLINT: UTF-8
    bool operator!() const noexcept { return !data_ || !data_->text; }
    friend bool operator==(const _bstr_t& a, const _bstr_t& b) noexcept { return a.compare(b) == 0; }
    friend bool operator!=(const _bstr_t& a, const _bstr_t& b) noexcept { return a.compare(b) != 0; }
    friend bool operator<(const _bstr_t& a, const _bstr_t& b) noexcept { return a.compare(b) < 0; }
    friend bool operator==(const _bstr_t& a, const WCHAR* b) { return a == _bstr_t(b); }
    friend bool operator!=(const _bstr_t& a, const WCHAR* b) { return a != _bstr_t(b); }
    friend bool operator==(const _bstr_t& a, const char* b) { return a == _bstr_t(b); }
    friend bool operator!=(const _bstr_t& a, const char* b) { return a != _bstr_t(b); }

    UINT length() const noexcept { return data_ ? SysStringLen(data_->text) : 0; }
    // A new copy that the caller frees, or (copy false) the held BSTR itself.
    BSTR copy(bool copy = true) const;
    BSTR GetBSTR() const noexcept { return data_ ? data_->text : nullptr; }
    // Frees the held text and gives the address of an empty slot to fill.
    BSTR* GetAddress();
    void Assign(BSTR text);  // copies
    void Attach(BSTR text);  // takes over
    BSTR Detach();           // hands the held BSTR out (a copy when shared)

private:
    struct Data {
        std::atomic<long> refs{1};
        BSTR text = nullptr;
        std::atomic<std::string*> utf8{nullptr};
        ~Data();
    };
    explicit _bstr_t(Data* data) noexcept : data_(data) {}
    static Data* MakeData(BSTR text);  // takes the BSTR; raises E_OUTOFMEMORY when null
    int compare(const _bstr_t& other) const noexcept;
    void release() noexcept;

    Data* data_ = nullptr;
};

// A VARIANT that frees what it holds.
class _variant_t : public VARIANT {
public:
    _variant_t() noexcept { VariantInit(this); }
    _variant_t(const VARIANT& source);  // NOLINT
    _variant_t(const VARIANT* source);  // NOLINT
    _variant_t(const _variant_t& source);
    _variant_t(_variant_t&& source) noexcept;
    // Takes the VARIANT over (copy false; the source is left empty) or copies it.
    _variant_t(VARIANT& source, bool copy);
    // vt may be VT_I2 or VT_BOOL.
    _variant_t(int16_t value, VARTYPE vt = VT_I2);  // NOLINT
    // vt may be VT_I4, VT_INT, VT_ERROR or VT_BOOL.
    _variant_t(int32_t value, VARTYPE vt = VT_I4);  // NOLINT
    _variant_t(long value);                         // NOLINT: VT_I8 (64-bit here)
    _variant_t(long long value);                    // NOLINT: VT_I8
    _variant_t(float value);                        // NOLINT
    // vt may be VT_R8 or VT_DATE.
    _variant_t(double value, VARTYPE vt = VT_R8);  // NOLINT
    _variant_t(const CY& value);                   // NOLINT
    _variant_t(const DECIMAL& value);              // NOLINT
    _variant_t(bool value);                        // NOLINT
    _variant_t(char value);                        // NOLINT: VT_I1
    _variant_t(signed char value);                 // NOLINT: VT_I1
    _variant_t(unsigned char value);               // NOLINT: VT_UI1
    _variant_t(uint16_t value);                    // NOLINT
    // vt may be VT_UI4 or VT_UINT.
    _variant_t(uint32_t value, VARTYPE vt = VT_UI4);  // NOLINT
    _variant_t(unsigned long value);                  // NOLINT: VT_UI8
    _variant_t(unsigned long long value);             // NOLINT: VT_UI8
    _variant_t(const _bstr_t& value);                 // NOLINT
    _variant_t(const WCHAR* value);                   // NOLINT: VT_BSTR, a copy
    _variant_t(const char* utf8);                     // NOLINT: VT_BSTR
    _variant_t(IUnknown* value, bool addRef = true);  // NOLINT
    _variant_t(IDispatch* value, bool addRef = true);  // NOLINT
    // An empty value (one handed out by Detach) has nothing to clear.
    ~_variant_t()
    {
        if (vt != VT_EMPTY) VariantClear(this);
    }

    _variant_t& operator=(const _variant_t& source);
    _variant_t& operator=(_variant_t&& source) noexcept;
    _variant_t& operator=(const VARIANT& source);
    template <class T>
    _variant_t& operator=(const T& value)
    {
        _variant_t fresh(value);
        swap(fresh);
        return *this;
    }

    // Each converts with VariantChangeType and raises _com_error on failure.
    operator int16_t() const;   // NOLINT
    operator int32_t() const;   // NOLINT
    operator int64_t() const;   // NOLINT
    operator uint8_t() const;   // NOLINT
    operator char() const;      // NOLINT
    operator uint16_t() const;  // NOLINT
    operator uint32_t() const;  // NOLINT
    operator uint64_t() const;  // NOLINT
    operator float() const;     // NOLINT
    operator double() const;    // NOLINT
    operator CY() const;        // NOLINT
    operator DECIMAL() const;   // NOLINT
    operator bool() const;      // NOLINT
    operator _bstr_t() const;   // NOLINT
    // With a reference added that the caller gives back; null for EMPTY.
    operator IUnknown*() const;   // NOLINT
    operator IDispatch*() const;  // NOLINT

    void Clear();
    // Converts in place, or sets this to `source` converted.
    void ChangeType(VARTYPE vt, const _variant_t* source = nullptr);
    void Attach(VARIANT& source);  // takes over; the source is left empty
    // Hands the value out; this is left empty. Inline: every field read ends here.
    VARIANT Detach() noexcept
    {
        VARIANT result = *this;
        vt = VT_EMPTY;
        wReserved1 = wReserved2 = wReserved3 = 0;
        return result;
    }
    void SetString(const char* utf8);
    VARIANT& GetVARIANT() noexcept { return *this; }
    VARIANT* GetAddress();  // cleared, for an out-parameter
    void swap(_variant_t& other) noexcept;

private:
    _variant_t Converted(VARTYPE vt) const;
};

// Takes the interface held by a VARIANT (VT_UNKNOWN or VT_DISPATCH, by value
// or by reference) and queries it; raises on any other content but EMPTY.
HRESULT ComQueryVariant(const VARIANT& value, REFIID riid, void** ppv);

// A smart interface pointer; the interface's id is its static `interfaceId`.
template <class I>
class _com_ptr_t {
public:
    using Interface = I;

    _com_ptr_t() noexcept = default;
    _com_ptr_t(std::nullptr_t) noexcept {}  // NOLINT
    _com_ptr_t(I* p) noexcept : p_(p)       // NOLINT
    {
        if (p_) p_->AddRef();
    }
    _com_ptr_t(I* p, bool addRef) noexcept : p_(p)
    {
        if (p_ && addRef) p_->AddRef();
    }
    _com_ptr_t(const _com_ptr_t& other) noexcept : _com_ptr_t(other.p_) {}
    _com_ptr_t(_com_ptr_t&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    // Another interface of the same object, by QueryInterface (null when absent).
    template <class J>
    _com_ptr_t(const _com_ptr_t<J>& other)  // NOLINT
    {
        if (other) other->QueryInterface(I::interfaceId, reinterpret_cast<void**>(&p_));
    }
    // Implicit, so that `IUnknownPtr p = value;` queries the VARIANT instead of
    // taking the extra reference of _variant_t's pointer extraction.
    _com_ptr_t(const _variant_t& value)  // NOLINT
    {
        const HRESULT hr = ComQueryVariant(value, I::interfaceId, reinterpret_cast<void**>(&p_));
        if (FAILED(hr)) _com_issue_error(hr);
    }
    ~_com_ptr_t()
    {
        if (p_) p_->Release();
    }

    _com_ptr_t& operator=(_com_ptr_t other) noexcept
    {
        std::swap(p_, other.p_);
        return *this;
    }
    _com_ptr_t& operator=(I* p) noexcept { return *this = _com_ptr_t(p); }
    _com_ptr_t& operator=(std::nullptr_t) noexcept { return *this = _com_ptr_t(); }
    _com_ptr_t& operator=(const _variant_t& value) { return *this = _com_ptr_t(value); }

    HRESULT CreateInstance(REFCLSID clsid, IUnknown* outer = nullptr, DWORD context = CLSCTX_ALL) noexcept
    {
        Release();
        return CoCreateInstance(clsid, outer, context, I::interfaceId, reinterpret_cast<void**>(&p_));
    }
    // A braced class id or a program id.
    HRESULT CreateInstance(LPCOLESTR name, IUnknown* outer = nullptr, DWORD context = CLSCTX_ALL) noexcept
    {
        Release();
        if (!name) return E_INVALIDARG;
        CLSID clsid;
        HRESULT hr = name[0] == u'{' ? CLSIDFromString(name, &clsid) : CLSIDFromProgID(name, &clsid);
        return FAILED(hr) ? hr : CreateInstance(clsid, outer, context);
    }
    HRESULT CreateInstance(const char* name, IUnknown* outer = nullptr, DWORD context = CLSCTX_ALL)
    {
        Release();
        if (!name) return E_INVALIDARG;
        return CreateInstance(static_cast<const WCHAR*>(_bstr_t(name)), outer, context);
    }

    template <class J>
    HRESULT QueryInterface(REFIID riid, J*& p) const noexcept
    {
        if (!p_) return E_POINTER;
        return p_->QueryInterface(riid, reinterpret_cast<void**>(&p));
    }
    template <class J>
    HRESULT QueryInterface(REFIID riid, J** p) const noexcept
    {
        if (!p) return E_POINTER;
        return QueryInterface(riid, *p);
    }

    void Attach(I* p) noexcept
    {
        Release();
        p_ = p;
    }
    void Attach(I* p, bool addRef) noexcept
    {
        if (p && addRef) p->AddRef();
        Attach(p);
    }
    I* Detach() noexcept { return std::exchange(p_, nullptr); }
    void Release() noexcept
    {
        if (p_) std::exchange(p_, nullptr)->Release();
    }
    void AddRef()
    {
        if (!p_) _com_issue_error(E_POINTER);
        p_->AddRef();
    }

    I* GetInterfacePtr() const noexcept { return p_; }
    operator I*() const noexcept { return p_; }  // NOLINT
    explicit operator bool() const noexcept { return p_ != nullptr; }
    I* operator->() const
    {
        if (!p_) _com_issue_error(E_POINTER);
        return p_;
    }
    I& operator*() const
    {
        if (!p_) _com_issue_error(E_POINTER);
        return *p_;
    }
    // For out-parameters: releases what is held and gives the slot.
    I** operator&() noexcept
    {
        Release();
        return &p_;
    }

    friend bool operator==(const _com_ptr_t& a, std::nullptr_t) noexcept { return !a.p_; }
    friend bool operator==(const _com_ptr_t& a, const _com_ptr_t& b) noexcept { return a.p_ == b.p_; }
    friend bool operator==(const _com_ptr_t& a, I* b) noexcept { return a.p_ == b; }

private:
    I* p_ = nullptr;
};

#define _COM_SMARTPTR_TYPEDEF(Interface) using Interface##Ptr = _com_ptr_t<Interface>

_COM_SMARTPTR_TYPEDEF(IUnknown);
_COM_SMARTPTR_TYPEDEF(IDispatch);
_COM_SMARTPTR_TYPEDEF(IErrorInfo);
