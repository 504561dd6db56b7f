// The per-thread error object: a failing call records a source and a
// description with SetErrorInfo before it returns its HRESULT; the caller's
// wrapper takes it with GetErrorInfo into the _com_error it raises. A call
// that fails without an error object of its own clears the slot
// (SetErrorInfo(0, nullptr)) so that its caller does not take an older one.
#pragma once

#include "com/comtypes.h"

struct IErrorInfo : IUnknown {
    using ParentInterface = IUnknown;
    static constexpr IID interfaceId{0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xC2, 0xC3}};

    // Both hand out a new BSTR (null when not set) that the caller frees.
    virtual HRESULT GetSource(BSTR* source) = 0;
    virtual HRESULT GetDescription(BSTR* description) = 0;

protected:
    ~IErrorInfo() = default;
};

struct ICreateErrorInfo : IUnknown {
    using ParentInterface = IUnknown;
    static constexpr IID interfaceId{0x22F03340, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xC2, 0xC3}};

    virtual HRESULT SetSource(LPCOLESTR source) = 0;
    virtual HRESULT SetDescription(LPCOLESTR description) = 0;

protected:
    ~ICreateErrorInfo() = default;
};

inline constexpr IID IID_IErrorInfo = IErrorInfo::interfaceId;
inline constexpr IID IID_ICreateErrorInfo = ICreateErrorInfo::interfaceId;

VX_EXTERN_C_BEGIN
// A new, empty error object; query it for IErrorInfo once it is filled.
HRESULT CreateErrorInfo(ICreateErrorInfo** created);
// Replaces this thread's error object (null clears it). `reserved` must be 0.
HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info);
// Hands this thread's error object to the caller and clears it; S_FALSE and
// null when there is none.
HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info);
VX_EXTERN_C_END

// Records an error object of that source and description for this thread and
// answers `hr`: the way a component's failing call hands its text on.
HRESULT SetComFailure(HRESULT hr, LPCOLESTR source, LPCOLESTR description);
