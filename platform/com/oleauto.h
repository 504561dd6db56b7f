// OLE Automation numbers: DECIMAL, CY (currency, the value times 10000) and
// DATE (days since 30 Dec 1899; the fraction is the time of day, and for days
// before that date the time counts away from zero, so -1.5 is 29 Dec 1899
// 12:00). Texts are locale-independent: "-" for negatives, "." as the point,
// no grouping. The LCID and flags arguments are accepted and not consulted.
#pragma once

#include "com/comtypes.h"

#ifndef __cplusplus
typedef struct SYSTEMTIME SYSTEMTIME;
#endif
struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;  // 0 Sunday to 6 Saturday
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
typedef SYSTEMTIME* LPSYSTEMTIME;
static_assert(sizeof(SYSTEMTIME) == 16);
static_assert(offsetof(SYSTEMTIME, wDay) == 6 && offsetof(SYSTEMTIME, wMilliseconds) == 14);

VX_CONSTANT(HRESULT, VARCMP_LT, 0);
VX_CONSTANT(HRESULT, VARCMP_EQ, 1);
VX_CONSTANT(HRESULT, VARCMP_GT, 2);
VX_CONSTANT(HRESULT, VARCMP_NULL, 3);

VX_EXTERN_C_BEGIN
// Routines that write a DECIMAL leave its first u16 as it was, so that they
// can fill the decVal of a VARIANT without touching its type.
HRESULT VarDecFromI4(LONG value, DECIMAL* out);
HRESULT VarDecFromI8(LONGLONG value, DECIMAL* out);
HRESULT VarDecFromUI8(ULONGLONG value, DECIMAL* out);
HRESULT VarDecFromCy(CY value, DECIMAL* out);
// Keeps the 15 significant digits a double holds reliably, so 0.1 becomes
// exactly 0.1. DISP_E_OVERFLOW beyond the DECIMAL range or for NaN/infinity.
HRESULT VarDecFromR8(double value, DECIMAL* out);
// Digits with an optional sign, point and exponent ("-1.5e3"), blanks around
// allowed; the whole text must be read (DISP_E_TYPEMISMATCH otherwise).
HRESULT VarDecFromStr(LPCOLESTR text, LCID lcid, ULONG flags, DECIMAL* out);
// The integer part rounded toward minus infinity (-1.5 gives -2).
HRESULT VarDecInt(const DECIMAL* in, DECIMAL* out);
// VARCMP_LT, VARCMP_EQ or VARCMP_GT; E_INVALIDARG for a scale above 28.
HRESULT VarDecCmp(const DECIMAL* left, const DECIMAL* right);
// The double nearest to the exact value.
HRESULT VarR8FromDec(const DECIMAL* in, double* out);

// Scale reductions (DECIMAL to CY, texts with more than 28 decimals, more
// digits than 96 bits hold) round half to even: 0.00005 becomes 0.0000,
// 0.00015 becomes 0.0002.
HRESULT VarCyFromDec(const DECIMAL* in, CY* out);
HRESULT VarCyFromR8(double value, CY* out);
HRESULT VarCyFromStr(LPCOLESTR text, LCID lcid, ULONG flags, CY* out);
HRESULT VarR8FromCy(CY value, double* out);
// Shortest form: no trailing zeros after the point ("1234.5678", "12.5", "-3").
HRESULT VarBstrFromCy(CY value, LCID lcid, ULONG flags, BSTR* out);
HRESULT VarBstrFromDec(const DECIMAL* in, LCID lcid, ULONG flags, BSTR* out);

// Years 100 to 9999 of the proleptic Gregorian calendar; milliseconds are not
// kept, and a time is rounded to the nearest second. FALSE on a bad argument
// or a date out of range.
INT SystemTimeToVariantTime(const SYSTEMTIME* time, DATE* out);
INT VariantTimeToSystemTime(DATE value, SYSTEMTIME* out);
VX_EXTERN_C_END
