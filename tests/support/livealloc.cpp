// Replaces the global allocation functions of this test program with ones
// that count live blocks and fail on request (see livealloc.h).
#include "support/livealloc.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Relaxed order is enough for both counters: each is a number on its own and orders no other
// memory.
std::atomic<long> g_live{0};
// Allocations left before the one that fails; negative: none fails.
std::atomic<long> g_failIn{-1};

void* Allocate(std::size_t size)
{
    // With 2 stored, two calls succeed and leave 0; the third gets 0 back from fetch_sub, fails
    // and leaves -1, so later calls succeed again. If two threads both read 0, the subtraction
    // gives 0 to just one of them.
    if (g_failIn.load(std::memory_order_relaxed) >= 0 && g_failIn.fetch_sub(1, std::memory_order_relaxed) == 0)
        return nullptr;
    // malloc(0) may return null, which the callers would take for exhausted memory, so an empty
    // request gets one byte.
    void* block = std::malloc(size ? size : 1);
    if (block) g_live.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void Release(void* block)
{
    // Deleting null is legal and was never counted, so it must not lower the count.
    if (!block) return;
    g_live.fetch_sub(1, std::memory_order_relaxed);
    std::free(block);
}

}  // namespace

long vxtest::LiveAllocations() { return g_live.load(std::memory_order_relaxed); }

// Storing 0 makes the very next allocation fail.
void vxtest::FailAllocationAfter(long n) { g_failIn.store(n < 0 ? -1 : n, std::memory_order_relaxed); }

bool vxtest::AllocationFailurePending() { return g_failIn.load(std::memory_order_relaxed) >= 0; }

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
void operator delete(void* block, std::size_t) noexcept { Release(block); }
void operator delete[](void* block, std::size_t) noexcept { Release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Release(block); }
