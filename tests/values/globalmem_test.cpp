/*
 * Checks the handle-based memory functions. GlobalAlloc gives a handle, GlobalLock turns it into
 * an address and raises a lock count, GlobalUnlock lowers the count, and GlobalFree ends the
 * handle. GlobalFlags serves as the probe throughout, since it shows the lock count or tells that
 * a handle is invalid.
 */
#include "win32/globalmem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

TEST(GlobalMemory, AllocatesZeroFilledBlocksOfTheAskedSize)
{
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_DDESHARE, 5);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GlobalSize(h), 5u);
    auto* bytes = static_cast<uint8_t*>(GlobalLock(h));
    ASSERT_NE(bytes, nullptr);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(bytes[i], 0);
    EXPECT_EQ(GlobalFlags(h), 1u);
    // FALSE is the good result here: it means that the count has dropped to 0, not that the call
    // failed.
    EXPECT_FALSE(GlobalUnlock(h));
    EXPECT_EQ(GlobalFlags(h), 0u);
    EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST(GlobalMemory, LocksNestAndKeepTheSameAddress)
{
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 3);
    void* first = GlobalLock(h);
    void* second = GlobalLock(h);
    EXPECT_EQ(first, second);
    EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 2u);
    // The count goes from 2 to 1, so the block is still locked and the answer is TRUE.
    EXPECT_TRUE(GlobalUnlock(h));
    EXPECT_FALSE(GlobalUnlock(h));
    EXPECT_FALSE(GlobalUnlock(h));  // not locked any more
    GlobalFree(h);
}

// A block of size 0 still has a valid handle that must be freed, but there is no memory to give an
// address for.
TEST(GlobalMemory, EmptyBlockIsDiscardedAndCannotBeLocked)
{
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GlobalSize(h), 0u);
    EXPECT_EQ(GlobalLock(h), nullptr);
    EXPECT_EQ(GlobalFlags(h), GMEM_DISCARDED);
    EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST(GlobalMemory, FreedStaleAndForgedHandlesAreRecognised)
{
    HGLOBAL freed = GlobalAlloc(GMEM_MOVEABLE, 8);
    ASSERT_EQ(GlobalFree(freed), nullptr);
    int local = 0;
    // A freed handle, the address of a local variable, a small number and an odd address next to a
    // real handle. Each has to be refused by every call without being followed as a pointer.
    const HGLOBAL invalid[] = {freed, &local, reinterpret_cast<HGLOBAL>(uintptr_t{1}),
                               reinterpret_cast<HGLOBAL>(reinterpret_cast<uintptr_t>(freed) + 1)};
    for (HGLOBAL h : invalid) {
        EXPECT_EQ(GlobalFlags(h), GMEM_INVALID_HANDLE);
        EXPECT_EQ(GlobalLock(h), nullptr);
        EXPECT_FALSE(GlobalUnlock(h));
        EXPECT_EQ(GlobalSize(h), 0u);
        EXPECT_EQ(GlobalFree(h), h);
    }
    EXPECT_EQ(GlobalFlags(nullptr), GMEM_INVALID_HANDLE);
    // GlobalFree returns the handle on failure and null on success, so for a null handle the
    // result can't tell the two apart.
    EXPECT_EQ(GlobalFree(nullptr), nullptr);
}

TEST(GlobalMemory, HandlesAreNeverReused)
{
    HGLOBAL first = GlobalAlloc(GMEM_MOVEABLE, 4);
    GlobalFree(first);
    HGLOBAL second = GlobalAlloc(GMEM_MOVEABLE, 4);
    EXPECT_NE(first, second);
    // If the second block had been given the old handle, a stale copy of it would now reach
    // someone else's memory.
    EXPECT_EQ(GlobalFlags(first), GMEM_INVALID_HANDLE);
    GlobalFree(second);
}

TEST(GlobalMemory, AnImpossibleSizeFailsCleanly)
{
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, SIZE_MAX), nullptr);
}

TEST(GlobalMemory, ThreadsAllocateAndFreeConcurrently)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 500; ++i) {
                HGLOBAL h = GlobalAlloc(GHND, 16);
                auto* p = static_cast<uint8_t*>(GlobalLock(h));
                // Each thread writes only to its own block, so what the threads share is the
                // bookkeeping behind the handles.
                std::memset(p, t, 16);
                GlobalUnlock(h);
                EXPECT_EQ(GlobalFree(h), nullptr);
            }
        });
    }
    for (auto& thread : threads) thread.join();
}

}  // namespace
