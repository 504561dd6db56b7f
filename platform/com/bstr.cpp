/*
 * Allocates, measures and frees BSTRs, which are malloc blocks whose visible pointer lies 4 bytes
 * past the start. The allocating functions end in AllocBytes, which writes the length, the content
 * and the terminator. BlockOf steps back from the text to the block, for freeing it and for
 * reading the length, so a BSTR must not be passed to free directly.
 */
#include "com/bstr.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t PREFIX_BYTES = sizeof(uint32_t);
constexpr size_t TERMINATOR_BYTES = sizeof(OLECHAR);
// The byte length must fit the 32-bit prefix, with room for the terminator.
constexpr size_t MAX_BYTES = 0xFFFFFFFFu - PREFIX_BYTES - TERMINATOR_BYTES - 1;

size_t TextLength(const OLECHAR* text)
{
    size_t n = 0;
    while (text[n]) ++n;
    return n;
}

// Three characters give 6 bytes and a block of 4 + 6 + 2 + 1 = 13, with 6 in the prefix.
BSTR AllocBytes(const void* source, size_t bytes)
{
    if (bytes > MAX_BYTES) return nullptr;
    // One spare byte keeps an odd byte length terminated by a whole NUL WCHAR.
    auto* block = static_cast<char*>(std::malloc(PREFIX_BYTES + bytes + TERMINATOR_BYTES + 1));
    if (!block) return nullptr;
    const auto prefix = static_cast<uint32_t>(bytes);
    std::memcpy(block, &prefix, PREFIX_BYTES);
    char* data = block + PREFIX_BYTES;
    if (source)
        std::memcpy(data, source, bytes);
    else
        std::memset(data, 0, bytes);
    std::memset(data + bytes, 0, TERMINATOR_BYTES + 1);
    return reinterpret_cast<BSTR>(data);
}

char* BlockOf(BSTR text) { return reinterpret_cast<char*>(text) - PREFIX_BYTES; }

INT Replace(BSTR* target, BSTR fresh)
{
    if (!fresh) return FALSE;
    SysFreeString(*target);
    *target = fresh;
    return TRUE;
}

}  // namespace

BSTR SysAllocString(const OLECHAR* text)
{
    if (!text) return nullptr;
    return AllocBytes(text, TextLength(text) * sizeof(OLECHAR));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length)
{
    // Widened before multiplying: 0x80000000 characters become 0x100000000 bytes, which AllocBytes
    // refuses, where 32-bit arithmetic would wrap to 0.
    return AllocBytes(text, static_cast<size_t>(length) * sizeof(OLECHAR));
}

BSTR SysAllocStringByteLen(const char* bytes, UINT length) { return AllocBytes(bytes, length); }

INT SysReAllocString(BSTR* target, const OLECHAR* text)
{
    if (!target) return FALSE;
    // Allocate before freeing: the text may be part of the old string.
    return Replace(target, text ? SysAllocString(text) : AllocBytes(nullptr, 0));
}

INT SysReAllocStringLen(BSTR* target, const OLECHAR* text, UINT length)
{
    if (!target) return FALSE;
    return Replace(target, SysAllocStringLen(text, length));
}

void SysFreeString(BSTR text)
{
    if (text) std::free(BlockOf(text));
}

UINT SysStringByteLen(BSTR text)
{
    if (!text) return 0;
    uint32_t bytes = 0;
    std::memcpy(&bytes, BlockOf(text), PREFIX_BYTES);
    return bytes;
}

// An odd byte length rounds down: 5 bytes count as 2 characters.
UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(OLECHAR); }

BSTR CopyBstr(BSTR text) { return text ? AllocBytes(text, SysStringByteLen(text)) : nullptr; }
