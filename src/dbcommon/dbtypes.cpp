/*
 * Maps value type codes to names and sizes, and allocates, copies and frees the data behind a
 * value. KnownValueSize decides which codes are known, and the other size and memory routines
 * build on its answer. Strings are sized by their terminator, blobs and interfaces are slots
 * holding a handle or a pointer, and other known data is plain bytes. Duplicating, copying and
 * freeing must agree on that split, or a block or reference is leaked or released twice.
 */
#include "dbcommon/dbtypes.h"

#include <cstring>
#include <new>

#include "com/comtypes.h"
#include "dbcommon/dbassert.h"
#include "dbcommon/dbstrings.h"
#include "tamlib/strconv.h"
#include "win32/globalmem.h"

namespace {

struct ValueTypeName {
    uint32_t code;
    const WCHAR* name;
};

// In the order the names are tried.
constexpr ValueTypeName VALUE_TYPE_NAMES[] = {
    {int8sValue, u"int8sValue"},       {int8uValue, u"int8uValue"},
    {int16sValue, u"int16sValue"},     {int16uValue, u"int16uValue"},
    {int32sValue, u"int32sValue"},     {int32uValue, u"int32uValue"},
    {numberValue, u"numberValue"},     {currencyValue, u"currencyValue"},
    {booleanValue, u"booleanValue"},   {dateValue, u"dateValue"},
    {timeValue, u"timeValue"},         {stringValue, u"stringValue"},
    {memoValue, u"memoValue"},         {blobValue, u"blobValue"},
    {datetimeValue, u"datetimeValue"}, {decimalValue, u"decimalValue"},
    {int64sValue, u"int64sValue"},     {int64uValue, u"int64uValue"},
    {sameAsInputValue, u"sameAsInputValue"},
};

constexpr uint32_t SLOT_SIZE = 8;

// Must differ from 0, which is the answer for strings: they are known codes without a fixed size.
constexpr uint32_t FOREIGN_TYPE = UINT32_MAX;

// Size of a known code's data; FOREIGN_TYPE for a foreign code.
uint32_t KnownValueSize(uint32_t valueType)
{
    switch (valueType) {
    case int8sValue:
    case int8uValue:
        return 1;
    case int16sValue:
    case int16uValue:
    case booleanValue:
        return 2;
    case int32sValue:
    case int32uValue:
        return 4;
    case numberValue:
    case currencyValue:
    case int64sValue:
    case int64uValue:
    case opaque64Value:
    case blobValue:
    case interfaceValue:
        // For blobValue and interfaceValue this is the size of the slot, not of the block or
        // object it refers to.
        return SLOT_SIZE;
    case dateValue:
    case timeValue:
    case datetimeValue:
        return sizeof(DbDateTime);
    case decimalValue:
        return sizeof(DECIMAL);
    case stringValue:
    case memoValue:
        return 0;
    default:
        return FOREIGN_TYPE;
    }
}

bool IsStringValue(uint32_t valueType)
{
    return valueType == stringValue || valueType == memoValue;
}

// Codes whose data is a buffer (or slot) of ValueDataSize bytes.
bool HasDataSize(uint32_t valueType)
{
    return !IsForeignValue(valueType) && !IsStringValue(valueType);
}

// Called once the pointer bytes are in the new slot, which then holds a reference of its own; a
// null pointer is skipped.
void AddRefSlot(const void* slot)
{
    if (auto* unknown = static_cast<IUnknown*>(GetSlotPointer(slot))) unknown->AddRef();
}

}  // namespace

bool IsForeignValue(uint32_t valueType)
{
    return KnownValueSize(valueType) == FOREIGN_TYPE;
}

// Goes by the table alone, so "opaque64Value" and "interfaceValue" give unknownValue although
// valueTypeName can produce both.
uint32_t valueTypeFromName(const WCHAR* name)
{
    if (!name) return unknownValue;
    for (const auto& entry : VALUE_TYPE_NAMES) {
        if (TamLib500::EqualsNoCase(name, entry.name)) return entry.code;
    }
    return unknownValue;
}

const WCHAR* valueTypeName(uint32_t valueType)
{
    for (const auto& entry : VALUE_TYPE_NAMES) {
        if (entry.code == valueType) return entry.name;
    }
    switch (valueType) {
    case opaque64Value: return u"opaque64Value";
    case interfaceValue: return u"interfaceValue";
    case unknownValue: return u"unknownValue";
    default: return nullptr;
    }
}

bool IsFixedSizeValue(uint32_t valueType)
{
    if (IsForeignValue(valueType)) {
        DB_ASSERT_FAILED("FALSE");
        return true;
    }
    // An interfaceValue counts as fixed, since its slot is all there is to size; a blob does not,
    // although its slot has a size too.
    return !IsStringValue(valueType) && valueType != blobValue;
}

uint32_t getValueSize(uint32_t valueType)
{
    if (IsForeignValue(valueType)) {
        DB_ASSERT_FAILED("false");
        return 0;
    }
    return KnownValueSize(valueType);
}

uint32_t ValueDataSize(uint32_t valueType)
{
    if (!HasDataSize(valueType)) {
        DB_ASSERT_FAILED("false");
        return 0;
    }
    return KnownValueSize(valueType);
}

void* GetSlotPointer(const void* slot)
{
    void* pointer = nullptr;
    // Copied bytewise, so the slot needs no particular alignment; a null slot reads as a null
    // pointer.
    if (slot) std::memcpy(&pointer, slot, sizeof pointer);
    return pointer;
}

void SetSlotPointer(void* slot, void* pointer)
{
    if (slot) std::memcpy(slot, &pointer, sizeof pointer);
}

void* AllocateValueData(uint32_t valueType)
{
    if (!HasDataSize(valueType)) {
        DB_ASSERT_FAILED("false");
        return nullptr;
    }
    // The trailing parentheses zero the buffer, so a new blob or interface slot holds null and
    // FreeValueData finds nothing to release in it.
    return new (std::nothrow) uint8_t[KnownValueSize(valueType)]();
}

void* DuplicateValueData(const void* data, uint32_t valueType)
{
    if (!data) return nullptr;
    if (IsStringValue(valueType)) return duplicateWideString(static_cast<const WCHAR*>(data));
    void* copy = AllocateValueData(valueType);
    if (!copy) return nullptr;
    if (valueType == blobValue) {
        // If the block is null, empty or cannot be copied, the result is still a buffer, with null
        // in its slot.
        SetSlotPointer(copy, CopyGlobalBlock(GetSlotPointer(data)));
    } else {
        std::memcpy(copy, data, KnownValueSize(valueType));
        // The copied pointer needs its own reference, because FreeValueData releases one for each
        // slot.
        if (valueType == interfaceValue) AddRefSlot(copy);
    }
    return copy;
}

void CopyValueData(const void* source, void* destination, uint32_t capacity, uint32_t valueType)
{
    // Foreign codes are turned away before the size is computed, since KnownValueSize would answer
    // UINT32_MAX for them.
    if (!source || !destination || IsForeignValue(valueType)) {
        DB_ASSERT_FAILED("false");
        return;
    }
    // The capacity is checked for every code: a short buffer is never overrun.
    const size_t bytes = IsStringValue(valueType)
                             ? (TamLib500::WideLength(static_cast<const WCHAR*>(source)) + 1) * sizeof(WCHAR)
                             : KnownValueSize(valueType);
    // "abc" needs (3 + 1) * 2 = 8 bytes; with a capacity of 6 the destination stays untouched. A
    // blob needs room for its 8-byte slot only.
    if (bytes > capacity) {
        DB_ASSERT_FAILED("false");
        return;
    }
    if (valueType == blobValue) {
        // The old slot content is overwritten, not freed, so the caller must release a handle or
        // interface held there beforehand.
        SetSlotPointer(destination, CopyGlobalBlock(GetSlotPointer(source)));
        return;
    }
    std::memmove(destination, source, bytes);
    if (valueType == interfaceValue) AddRefSlot(destination);
}

void FreeValueData(void* data, uint32_t valueType)
{
    if (!data) return;
    if (IsStringValue(valueType)) {
        // Strings were allocated as WCHAR arrays and everything else as uint8_t arrays; the type
        // given must be the one the data was made with.
        delete[] static_cast<WCHAR*>(data);
        return;
    }
    if (IsForeignValue(valueType)) {
        DB_ASSERT_FAILED("false");
        return;
    }
    if (valueType == opaque64Value) DB_ASSERT_FAILED("false");
    if (valueType == blobValue) {
        // What the slot refers to goes first, because the handle or pointer is lost once the
        // buffer is deleted.
        if (HGLOBAL handle = GetSlotPointer(data)) GlobalFree(handle);
    } else if (valueType == interfaceValue) {
        if (auto* unknown = static_cast<IUnknown*>(GetSlotPointer(data))) unknown->Release();
    }
    delete[] static_cast<uint8_t*>(data);
}

HGLOBAL CopyGlobalBlock(HGLOBAL handle)
{
    if (!handle) return nullptr;
    const void* source = GlobalLock(handle);
    if (!source) return nullptr;
    // GlobalSize may report more than was once requested, so the copy can be slightly larger than
    // the data its owner put in.
    const SIZE_T size = GlobalSize(handle);
    HGLOBAL copy = nullptr;
    if (size != 0) {
        copy = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_DDESHARE, size);
        if (void* target = copy ? GlobalLock(copy) : nullptr) {
            std::memcpy(target, source, size);
            GlobalUnlock(copy);
        }
    }
    // Undoes the lock on the source even when the allocation failed, so its lock count ends as it
    // began.
    GlobalUnlock(handle);
    return copy;
}
