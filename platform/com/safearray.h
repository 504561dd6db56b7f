// One-dimensional SAFEARRAYs of VT_VARIANT, VT_BSTR or VT_UI1 elements.
#pragma once

#include "com/comtypes.h"

VX_CONSTANT(uint16_t, FADF_HAVEVARTYPE, 0x0080);
VX_CONSTANT(uint16_t, FADF_BSTR, 0x0100);
VX_CONSTANT(uint16_t, FADF_VARIANT, 0x0800);

VX_EXTERN_C_BEGIN
// Null for another element type, another dimension count than 1, bounds that
// leave the 32-bit index range, or no memory. Elements start zeroed (empty
// VARIANTs, null BSTRs).
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* bounds);
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements);
// Clears every VARIANT and BSTR element; DISP_E_ARRAYISLOCKED while accessed.
HRESULT SafeArrayDestroy(SAFEARRAY* array);
// A deep copy with the same element type and bounds.
HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** copy);
// `value` is a VARIANT* for VT_VARIANT, the BSTR itself for VT_BSTR and a
// BYTE* for VT_UI1; the element receives a copy.
HRESULT SafeArrayPutElement(SAFEARRAY* array, const LONG* indices, void* value);
// `value` is a VARIANT* (overwritten, not cleared), a BSTR* or a BYTE*
// receiving a copy that the caller owns.
HRESULT SafeArrayGetElement(SAFEARRAY* array, const LONG* indices, void* value);
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
HRESULT SafeArrayUnaccessData(SAFEARRAY* array);  // E_UNEXPECTED when not accessed
HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound);
HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound);
UINT SafeArrayGetDim(SAFEARRAY* array);
UINT SafeArrayGetElemsize(SAFEARRAY* array);
HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt);
VX_EXTERN_C_END
