// Copying and freeing the texts and blocks the interface records own.
#include <cstring>
#include <new>

#include "dbcommon/dbrecordcopy.h"
#include "dbcommon/dbstrings.h"

namespace dbrecordcopy {

void FreeTexts(WCHAR** texts, uint32_t count)
{
    if (!texts) return;
    for (uint32_t i = 0; i < count; ++i) delete[] texts[i];
    delete[] texts;
}

// A new array of count copies (null entries where the source has none); null
// when the array cannot be allocated.
WCHAR** CopyTexts(WCHAR* const* texts, uint32_t count)
{
    if (count == 0) return nullptr;
    auto* copy = new (std::nothrow) WCHAR*[count]();
    if (copy && texts) {
        for (uint32_t i = 0; i < count; ++i) copy[i] = duplicateWideString(texts[i]);
    }
    return copy;
}

uint8_t* CopyBlock(const uint8_t* data, uint32_t length)
{
    if (!data || length == 0) return nullptr;
    auto* copy = new (std::nothrow) uint8_t[length];
    if (copy) std::memcpy(copy, data, length);
    return copy;
}

}  // namespace dbrecordcopy
