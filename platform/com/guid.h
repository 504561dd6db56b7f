// GUIDs: the well-known interface ids, comparison and the registry text form
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#pragma once

#include "com/comtypes.h"

inline constexpr IID GUID_NULL{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr IID IID_IUnknown = IUnknown::interfaceId;
inline constexpr IID IID_IDispatch = IDispatch::interfaceId;

inline bool IsEqualGUID(const GUID& a, const GUID& b) { return a == b; }
inline bool IsEqualIID(REFIID a, REFIID b) { return a == b; }
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return a == b; }

VX_EXTERN_C_BEGIN
// Reads the braced form, hex digits in either case. CO_E_CLASSSTRING for any
// other text; E_INVALIDARG for null arguments.
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);
HRESULT IIDFromString(LPCOLESTR text, IID* iid);

// Writes the braced form in upper case with its NUL (39 characters); answers
// the characters written, or 0 when the buffer is null or too small.
int StringFromGUID2(const GUID& guid, LPOLESTR buffer, int capacity);
VX_EXTERN_C_END
