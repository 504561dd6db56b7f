// BSTR: a length-prefixed UTF-16 text. The 4 bytes before the pointer hold the
// length in bytes; two NUL bytes follow the text. Null is a valid empty BSTR.
#pragma once

#include "com/comtypes.h"

VX_EXTERN_C_BEGIN
// Copies a NUL-terminated text; null for a null text or when out of memory.
BSTR SysAllocString(const OLECHAR* text);
// `length` characters; the content is left zeroed when `text` is null.
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
// `length` bytes, copied as they are; zeroed when `bytes` is null.
BSTR SysAllocStringByteLen(const char* bytes, UINT length);
// Replace *target with a copy of the text (which may lie inside *target; null
// gives an empty string).
// TRUE on success; on failure *target is left as it was.
INT SysReAllocString(BSTR* target, const OLECHAR* text);
INT SysReAllocStringLen(BSTR* target, const OLECHAR* text, UINT length);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);
UINT SysStringByteLen(BSTR text);
// A whole copy, embedded NULs and an odd byte length kept; null for null or
// when out of memory.
BSTR CopyBstr(BSTR text);
VX_EXTERN_C_END
