// Reading VARIANTs: their base type, the interfaces they hold and their
// values as integers, booleans and texts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "com/comtypes.h"
#include "tamlib/SWCharString.h"

// The type without VT_BYREF; a VT_VARIANT reference is followed to the value
// it points to (0 for a null reference).
VARTYPE BaseVariantType(const VARIANT& value);

// The base type is VT_UNKNOWN or VT_DISPATCH.
bool IsInterfaceVariant(const VARIANT& value);

// The interface pointer held, directly or by reference; null for any other
// value. No reference is added.
IUnknown* GetVariantUnknown(const VARIANT& value);

// Whether the interface held answers QueryInterface for the id.
bool QueryVariantInterface(const VARIANT& value, REFIID iid);

// The value converted to the type; 0 or false when it does not convert. A
// converted boolean is true only when it is VARIANT_TRUE.
int32_t VariantToLong(const VARIANT& value);
int16_t VariantToShort(const VARIANT& value);
bool VariantToBool(const VARIANT& value);

// The value as text; empty for EMPTY, NULL and values without a text form.
TamLib500::SWCharString VariantToString(const VARIANT& value);

// The number's digits in the radix with their NUL, in a buffer of `capacity`
// characters. A buffer too small for them gets an empty text. Returns buffer.
WCHAR* NumberToDecimalString(uint32_t number, WCHAR* buffer, size_t capacity, uint32_t radix);
