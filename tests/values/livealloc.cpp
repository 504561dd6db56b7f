// Replaces the global allocation functions of this test program with ones
// that count live blocks (see livealloc.h).
#include "livealloc.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Atomic because any thread may allocate. It is initialized at compile time, so blocks taken by
// static constructors before main are counted correctly.
std::atomic<long> g_live{0};

void* Allocate(std::size_t size)
{
    // malloc(0) may return null, which operator new would report as out of memory, so zero is
    // raised to one byte.
    void* block = std::malloc(size ? size : 1);
    if (block) g_live.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void Release(void* block)
{
    // Deleting null is legal and has no counted allocation behind it, so it must not lower the
    // count.
    if (!block) return;
    g_live.fetch_sub(1, std::memory_order_relaxed);
    std::free(block);
}

}  // namespace

long vxtest::LiveAllocations() { return g_live.load(std::memory_order_relaxed); }

void* operator new(std::size_t size)
{
    if (void* block = Allocate(size)) return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    if (void* block = Allocate(size)) return block;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
// The size is not needed by free; going through Release like the other forms keeps the count
// balanced whichever form the compiler picks.
void operator delete(void* block, std::size_t) noexcept { Release(block); }
void operator delete[](void* block, std::size_t) noexcept { Release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Release(block); }
