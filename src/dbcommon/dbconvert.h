// Conversions between value types (vxdb_shared/dbtypes.h) and into text.
//
// Statuses: 0 success, 600 the value cannot be converted (also a value outside
// the destination's range, NaN, a text that is not a number, fields that form
// no valid date or time), 601 the destination is too small, 12 a missing
// source or destination or a forbidden destination type, 10 out of memory, 11
// a text handed to the text formatter. A non-text destination is written only
// when the conversion succeeds. memoValue is treated as stringValue.
#pragma once

#include <cstdint>

#include "com/comtypes.h"
#include "vxdb_shared/dbtypes.h"
#include "win32/wintypes.h"

// Bit 0 of the flags: a text source is multibyte (UTF-8) rather than wide.
constexpr uint32_t CONVERT_MBCS_SOURCE = 0x1;

uint32_t convertValue(const void* source, uint32_t sourceType, uint32_t flags, void* destination, uint32_t destType,
                      uint64_t capacity);
// Allocates a destination that fits (text: as long as a text source, else 64
// characters) and converts into it; free it with FreeValueData (destType).
uint32_t convertValueAlloc(const void* source, uint32_t sourceType, uint32_t flags, void** destination,
                           uint32_t destType);
// Any non-text value as wide text, cut to the capacity (in bytes).
uint32_t valueToText(const void* source, uint32_t sourceType, WCHAR* destination, uint64_t capacity);

uint32_t convertToInteger(const void* source, uint32_t sourceType, void* destination, uint32_t destType);
uint32_t convertToNumber(const void* source, uint32_t sourceType, double* destination);
uint32_t convertToCurrency(const void* source, uint32_t sourceType, int64_t* destination);
uint32_t convertToTime(const void* source, uint32_t sourceType, DbDateTime* destination);
uint32_t convertToDate(const void* source, uint32_t sourceType, DbDateTime* destination);
uint32_t convertToDecimal(const void* source, uint32_t sourceType, DECIMAL* destination);

// The integer in decimal (or another radix), cut to `capacity` characters.
void IntegerToText(int64_t value, WCHAR* destination, size_t capacity, int radix);
void IntegerToText(uint64_t value, WCHAR* destination, size_t capacity, int radix);
// UTF-8 text as wide text, cut to `capacity` characters; the characters
// written, without the NUL. With no destination and capacity 0, the characters
// needed.
size_t MbcsToWide(const char* text, WCHAR* destination, size_t capacity);
// Copies with the NUL when it fits, else capacity - 1 characters and a NUL;
// nothing for capacity 0 or no destination; a null source copies as empty.
void CopyTextBounded(WCHAR* destination, const WCHAR* source, size_t capacity);

// The integer part (rounded toward minus infinity); false when it does not
// fit an int64.
bool DecimalToInt64(const DECIMAL& value, int64_t& result);
// A DECIMAL marked with its VARIANT type tag; false (and zero) when the value
// cannot be one.
bool NumberToDecimal(DECIMAL& result, double value);
bool TextToDecimal(DECIMAL& result, const WCHAR* text);
