// HRESULT values and tests.
#pragma once

#include "win32/wintypes.h"

#ifdef __cplusplus
// Only the sign bit decides, so S_FALSE (1) passes as well; code that needs S_OK itself has to
// compare for it.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
// Failure codes have the top bit set and do not fit a positive HRESULT; the cast wraps them to
// negative values, 0x80004005 becoming -2147467259.
constexpr HRESULT MakeHResult(uint32_t v) { return static_cast<HRESULT>(v); }
constexpr HRESULT HRESULT_FROM_WIN32(uint32_t err)
{
    // Zero stays S_OK, and a value that is already a failing HRESULT passes unchanged. Anything
    // else keeps its low 16 bits under 0x8007: error 5 gives 0x80070005, which is E_ACCESSDENIED.
    return err == 0 || static_cast<HRESULT>(err) < 0 ? static_cast<HRESULT>(err)
                                                     : MakeHResult((err & 0xFFFF) | 0x80070000u);
}
#else
#define SUCCEEDED(hr) ((HRESULT)(hr) >= 0)
#define FAILED(hr) ((HRESULT)(hr) < 0)
#define MakeHResult(v) ((HRESULT)(v))
// The C form expands its argument several times, so give it a plain value and not a call or an
// increment.
#define HRESULT_FROM_WIN32(err)                                                 \
    ((uint32_t)(err) == 0 || (HRESULT)(uint32_t)(err) < 0 ? (HRESULT)(uint32_t)(err) \
                                                        : MakeHResult(((uint32_t)(err) & 0xFFFF) | 0x80070000u))
#endif

VX_CONSTANT(HRESULT, S_OK, 0);
// A success code for a call that had nothing to do or to give, as when GetErrorInfo finds an empty
// slot.
VX_CONSTANT(HRESULT, S_FALSE, 1);
VX_CONSTANT(HRESULT, E_NOTIMPL, MakeHResult(0x80004001));
VX_CONSTANT(HRESULT, E_NOINTERFACE, MakeHResult(0x80004002));
VX_CONSTANT(HRESULT, E_POINTER, MakeHResult(0x80004003));
VX_CONSTANT(HRESULT, E_ABORT, MakeHResult(0x80004004));
VX_CONSTANT(HRESULT, E_FAIL, MakeHResult(0x80004005));
VX_CONSTANT(HRESULT, E_UNEXPECTED, MakeHResult(0x8000FFFF));
// This value and the next three equal HRESULT_FROM_WIN32 of 5, 6, 14 and 87, so a converted system
// error compares equal to them.
VX_CONSTANT(HRESULT, E_ACCESSDENIED, MakeHResult(0x80070005));
VX_CONSTANT(HRESULT, E_HANDLE, MakeHResult(0x80070006));
VX_CONSTANT(HRESULT, E_OUTOFMEMORY, MakeHResult(0x8007000E));
VX_CONSTANT(HRESULT, E_INVALIDARG, MakeHResult(0x80070057));
VX_CONSTANT(HRESULT, CLASS_E_NOAGGREGATION, MakeHResult(0x80040110));
VX_CONSTANT(HRESULT, CLASS_E_CLASSNOTAVAILABLE, MakeHResult(0x80040111));
VX_CONSTANT(HRESULT, REGDB_E_CLASSNOTREG, MakeHResult(0x80040154));
VX_CONSTANT(HRESULT, CO_E_CLASSSTRING, MakeHResult(0x800401F3));
VX_CONSTANT(HRESULT, DISP_E_UNKNOWNINTERFACE, MakeHResult(0x80020001));
VX_CONSTANT(HRESULT, DISP_E_MEMBERNOTFOUND, MakeHResult(0x80020003));
VX_CONSTANT(HRESULT, DISP_E_PARAMNOTFOUND, MakeHResult(0x80020004));
// The VARIANT conversions answer this for a pair of types or a text they cannot convert, and
// DISP_E_OVERFLOW for a readable value outside the target's range.
VX_CONSTANT(HRESULT, DISP_E_TYPEMISMATCH, MakeHResult(0x80020005));
VX_CONSTANT(HRESULT, DISP_E_BADVARTYPE, MakeHResult(0x80020008));
VX_CONSTANT(HRESULT, DISP_E_EXCEPTION, MakeHResult(0x80020009));
VX_CONSTANT(HRESULT, DISP_E_OVERFLOW, MakeHResult(0x8002000A));
VX_CONSTANT(HRESULT, DISP_E_BADINDEX, MakeHResult(0x8002000B));
VX_CONSTANT(HRESULT, DISP_E_ARRAYISLOCKED, MakeHResult(0x8002000D));
VX_CONSTANT(HRESULT, DISP_E_DIVBYZERO, MakeHResult(0x80020012));

// ADO's own failures (facility 0x0A).
VX_CONSTANT(HRESULT, adErrInvalidArgument, MakeHResult(0x800A0BB9));
// The low word is ADO's own error number: 0x0BCD is 3021.
VX_CONSTANT(HRESULT, adErrNoCurrentRecord, MakeHResult(0x800A0BCD));
VX_CONSTANT(HRESULT, adErrFeatureNotAvailable, MakeHResult(0x800A0CB3));
VX_CONSTANT(HRESULT, adErrItemNotFound, MakeHResult(0x800A0CC1));
VX_CONSTANT(HRESULT, adErrDataConversion, MakeHResult(0x800A0D5D));
VX_CONSTANT(HRESULT, adErrObjectClosed, MakeHResult(0x800A0E78));
VX_CONSTANT(HRESULT, adErrObjectOpen, MakeHResult(0x800A0E79));
VX_CONSTANT(HRESULT, adErrInvalidParamInfo, MakeHResult(0x800A0E7C));
VX_CONSTANT(HRESULT, adErrInvalidConnection, MakeHResult(0x800A0E7D));
VX_CONSTANT(HRESULT, adErrStillExecuting, MakeHResult(0x800A0E7F));
VX_CONSTANT(HRESULT, adErrOperationCancelled, MakeHResult(0x800A0E80));
