// VARIANT lifetime and conversion.
#pragma once

#include "com/comtypes.h"

// Flags of VariantChangeType; accepted and not consulted: conversions are
// locale-independent and BOOL always reads and writes "True"/"False".
VX_CONSTANT(USHORT, VARIANT_NOVALUEPROP, 0x01);
VX_CONSTANT(USHORT, VARIANT_ALPHABOOL, 0x02);
VX_CONSTANT(USHORT, VARIANT_NOUSEROVERRIDE, 0x04);
VX_CONSTANT(USHORT, VARIANT_LOCALBOOL, 0x10);

VX_EXTERN_C_BEGIN
void VariantInit(VARIANTARG* value);
// Frees a BSTR, releases an interface, destroys an array; by-reference data is
// left alone. DISP_E_BADVARTYPE for an unknown type, DISP_E_ARRAYISLOCKED for
// an array in use (the VARIANT is then left as it was).
HRESULT VariantClear(VARIANTARG* value);
// Deep copy into a cleared destination; by-reference values copy the pointer.
HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* source);
// As VariantCopy, but by-reference values are copied as the values they point to.
HRESULT VariantCopyInd(VARIANT* dest, const VARIANTARG* source);

// Converts between EMPTY, NULL, the integers, R4, R8, CY, DATE, BSTR, BOOL,
// DECIMAL, ERROR, UNKNOWN and DISPATCH; dest may be source. Texts use "." as
// the decimal point and must be read whole; integers round half to even;
// DATE texts are "YYYY-MM-DD HH:MM:SS" (written always so; "YYYY-MM-DD" and
// "HH:MM:SS" are read too). DISP_E_TYPEMISMATCH for a conversion that does
// not exist or a text that does not read, DISP_E_OVERFLOW for a value out of
// the target's range. On failure dest is left as it was.
HRESULT VariantChangeType(VARIANTARG* dest, const VARIANTARG* source, USHORT flags, VARTYPE vt);
// The same; the locale is not consulted.
HRESULT VariantChangeTypeEx(VARIANTARG* dest, const VARIANTARG* source, LCID lcid, USHORT flags, VARTYPE vt);
VX_EXTERN_C_END
