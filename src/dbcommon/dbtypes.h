// Value types: names, sizes and the memory of a value's data.
//
// A value's data is a buffer its holder owns. Fixed-size data and the 8-byte
// slots of blobValue and interfaceValue are `new uint8_t[]` arrays
// (AllocateValueData); strings are `new WCHAR[]` arrays, NUL-terminated.
// FreeValueData releases either by the value's type.
#pragma once

#include <cstdint>

#include "vxdb_shared/dbtypes.h"
#include "win32/wintypes.h"

// 255 for a null name or a name that is none of the codes 0 to 18 (without
// 12) nor "sameAsInputValue"; compared ignoring case.
uint32_t valueTypeFromName(const WCHAR* name);
// The name of a code ("stringValue"), also for the codes 100, 101 and 255
// that valueTypeFromName does not take; null for a code without a name.
const WCHAR* valueTypeName(uint32_t valueType);

// True for a code that none of the value routines know (12, 250, 255 and
// every code not listed): such a value has no data to copy or free.
bool IsForeignValue(uint32_t valueType);

// False for stringValue, memoValue and blobValue; a foreign code is reported
// and answers true.
bool IsFixedSizeValue(uint32_t valueType);
// Bytes of the data; 0 for strings; a foreign code is reported and gives 0.
uint32_t getValueSize(uint32_t valueType);
// As getValueSize, but strings are reported too: they have no data size.
uint32_t ValueDataSize(uint32_t valueType);

// A zero-filled buffer of ValueDataSize bytes; null for strings, foreign codes
// and when out of memory.
void* AllocateValueData(uint32_t valueType);
// A deep copy (a blob's block is copied, an interface gains a reference);
// null for null data, a foreign code or out of memory.
void* DuplicateValueData(const void* data, uint32_t valueType);
// Copies into a buffer the caller owns; the caller has checked the capacity.
void CopyValueData(const void* source, void* destination, uint32_t capacity, uint32_t valueType);
// Frees data made by DuplicateValueData, AllocateValueData or a conversion.
void FreeValueData(void* data, uint32_t valueType);

// A new block holding a copy of the bytes; null for a null, invalid or empty
// block, or when out of memory.
HGLOBAL CopyGlobalBlock(HGLOBAL handle);

// The global-memory handle or interface pointer held in an 8-byte slot.
void* GetSlotPointer(const void* slot);
void SetSlotPointer(void* slot, void* pointer);
