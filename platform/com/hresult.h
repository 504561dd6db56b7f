// HRESULT values and tests.
#pragma once

#include "win32/wintypes.h"

// The top bit marks failure and makes the signed value negative, so S_FALSE passes as success; a
// comparison with S_OK would reject it.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
// Failure codes written as unsigned literals lie above the signed range; the cast keeps their 32
// bits and turns them negative, which FAILED relies on.
constexpr HRESULT MakeHResult(uint32_t v) { return static_cast<HRESULT>(v); }
// Puts a Win32 error code into the low 16 bits of a facility 7 failure: 5 becomes 0x80070005, the
// value of E_ACCESSDENIED. Zero stays S_OK, and a value with its top bit set is taken for an
// HRESULT already and returned unchanged, so converting twice does no harm.
constexpr HRESULT HRESULT_FROM_WIN32(uint32_t err)
{
    return err == 0 || static_cast<HRESULT>(err) < 0 ? static_cast<HRESULT>(err)
                                                     : MakeHResult((err & 0xFFFF) | 0x80070000u);
}

constexpr HRESULT S_OK = 0;
// A success code with a negative answer, as when GetErrorInfo finds no error object.
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = MakeHResult(0x80004001);
constexpr HRESULT E_NOINTERFACE = MakeHResult(0x80004002);
constexpr HRESULT E_POINTER = MakeHResult(0x80004003);
constexpr HRESULT E_ABORT = MakeHResult(0x80004004);
constexpr HRESULT E_FAIL = MakeHResult(0x80004005);
constexpr HRESULT E_UNEXPECTED = MakeHResult(0x8000FFFF);
// This and the next three equal what HRESULT_FROM_WIN32 makes of 5, 6, 14 and 87, so converted
// Win32 errors compare equal to them.
constexpr HRESULT E_ACCESSDENIED = MakeHResult(0x80070005);
constexpr HRESULT E_HANDLE = MakeHResult(0x80070006);
constexpr HRESULT E_OUTOFMEMORY = MakeHResult(0x8007000E);
constexpr HRESULT E_INVALIDARG = MakeHResult(0x80070057);
constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHResult(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeHResult(0x80040111);
constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHResult(0x80040154);
constexpr HRESULT CO_E_CLASSSTRING = MakeHResult(0x800401F3);
constexpr HRESULT DISP_E_UNKNOWNINTERFACE = MakeHResult(0x80020001);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = MakeHResult(0x80020003);
constexpr HRESULT DISP_E_PARAMNOTFOUND = MakeHResult(0x80020004);
constexpr HRESULT DISP_E_TYPEMISMATCH = MakeHResult(0x80020005);
constexpr HRESULT DISP_E_BADVARTYPE = MakeHResult(0x80020008);
constexpr HRESULT DISP_E_EXCEPTION = MakeHResult(0x80020009);
constexpr HRESULT DISP_E_OVERFLOW = MakeHResult(0x8002000A);
constexpr HRESULT DISP_E_BADINDEX = MakeHResult(0x8002000B);
constexpr HRESULT DISP_E_ARRAYISLOCKED = MakeHResult(0x8002000D);
constexpr HRESULT DISP_E_DIVBYZERO = MakeHResult(0x80020012);

// ADO's own failures (facility 0x0A).
constexpr HRESULT adErrInvalidArgument = MakeHResult(0x800A0BB9);
constexpr HRESULT adErrNoCurrentRecord = MakeHResult(0x800A0BCD);
constexpr HRESULT adErrFeatureNotAvailable = MakeHResult(0x800A0CB3);
constexpr HRESULT adErrItemNotFound = MakeHResult(0x800A0CC1);
constexpr HRESULT adErrDataConversion = MakeHResult(0x800A0D5D);
constexpr HRESULT adErrObjectClosed = MakeHResult(0x800A0E78);
constexpr HRESULT adErrObjectOpen = MakeHResult(0x800A0E79);
constexpr HRESULT adErrInvalidParamInfo = MakeHResult(0x800A0E7C);
constexpr HRESULT adErrInvalidConnection = MakeHResult(0x800A0E7D);
constexpr HRESULT adErrStillExecuting = MakeHResult(0x800A0E7F);
constexpr HRESULT adErrOperationCancelled = MakeHResult(0x800A0E80);
