// What the constructors and destructors of the interface records share:
// reading a field of a host's record only when its size covers it, and
// copying or freeing the texts, blocks and record arrays the records own.
// Internal to src/dbcommon.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "vxdb_shared/dbrecords.h"

// True when the source record's size reaches past the end of the field.
#define SOURCE_COVERS(source, field) \
    ((source)->size >= offsetof(std::remove_cv_t<std::remove_pointer_t<decltype(source)>>, field) + sizeof((source)->field))

namespace dbrecordcopy {

// Deletes each text and the array; null is a no-op.
void FreeTexts(WCHAR** texts, uint32_t count);

// A new array of count copies (null entries where the source has none); null
// when the array cannot be allocated.
WCHAR** CopyTexts(WCHAR* const* texts, uint32_t count);

// A new copy of length bytes; null for no data or when it cannot be allocated.
uint8_t* CopyBlock(const uint8_t* data, uint32_t length);

// Deletes each record and the array; null is a no-op.
template <typename T>
void DeleteAll(T** items, uint32_t count)
{
    if (!items) return;
    for (uint32_t i = 0; i < count; ++i) delete items[i];
    delete[] items;
}

}  // namespace dbrecordcopy
