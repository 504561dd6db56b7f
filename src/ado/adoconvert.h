// Conversions between the driver's value and table types and ADO's data
// types, parameter directions, TABLE_TYPE texts and VARIANTs.
#pragma once

#include <cstdint>

#include "adodb/adoenums.h"
#include "com/comtypes.h"
#include "win32/wintypes.h"

// Field flags that the type mapping adds.
constexpr uint32_t ADO_FIELD_BINARY_AS_TEXT = 0x1;  // two characters per byte
constexpr uint32_t ADO_FIELD_UNICODE = 0x2;         // wide text from the provider
constexpr uint32_t ADO_FIELD_USER_DEFINED = 0x200;

// The table type of a schema rowset's TABLE_TYPE text, ignoring case; 1
// (table) for an empty or unknown text.
uint32_t TableTypeFromText(const WCHAR* text);

// The value type, byte size (-1: variable length) and field flags of an ADO
// type of the given defined size; isLong is the column's long-data flag.
// False, with unknownValue, for a type the driver cannot hold.
bool AdoTypeToDbValueType(uint32_t adoType, uint32_t definedSize, bool isLong, uint32_t& valueType, int32_t& byteSize,
                          uint32_t& flags);

// The ADO type that carries a value type; a type without one leaves adoType
// as it was.
bool DbValueTypeToAdoType(uint32_t valueType, DataTypeEnum& adoType);

// Input, output, input-output and return value (1 to 4); false otherwise.
bool MapParameterDirection(uint32_t direction, ParameterDirectionEnum& adoDirection);

// A new VARIANT holding a copy of the value (texts as BSTRs, blobs as byte
// arrays, 64-bit integers as DECIMALs, interfaces with a reference added).
// Null data leaves the VARIANT empty. 0, 11 for a foreign type or a blob that
// cannot be read, 10 when memory runs out, 12 without a VARIANT.
uint32_t valueToVariant(const void* data, uint32_t valueType, VARIANT* value);

// The bytes of a global memory block as VT_ARRAY | VT_UI1 (an empty block gives
// an array of no elements). 11 for an invalid handle or a block that cannot be
// locked, 10 when the array cannot be made; the VARIANT is then empty.
uint32_t blobToVariant(HGLOBAL handle, VARIANT* value);
