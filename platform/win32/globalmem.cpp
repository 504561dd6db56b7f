/*
 * Keeps memory blocks in one table for the whole process and hands out table keys as handles.
 * Handles are looked up under a mutex and never dereferenced, so an unknown or freed one gives a
 * failure value. GlobalAlloc adds a block, GlobalLock gives its address and counts the lock, and
 * GlobalFree removes the block whatever its lock count, which ends the validity of addresses given
 * out earlier.
 */
#include "win32/globalmem.h"

#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>

namespace {

struct GlobalBlock {
    std::unique_ptr<uint8_t[]> bytes;
    SIZE_T size = 0;
    UINT locks = 0;
};

class GlobalTable {
public:
    HGLOBAL add(GlobalBlock block)
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Handles are never reused, so a stale one can never name a new block.
        const uintptr_t key = nextKey_;
        nextKey_ += KEY_STEP;
        try {
            blocks_.emplace(key, std::move(block));
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        return reinterpret_cast<HGLOBAL>(key);
    }

    // Runs `f` with the mutex held, so `f` must not call the table again: std::mutex is not
    // recursive.
    template <typename F>
    auto with(HGLOBAL handle, F&& f, decltype(f(nullptr)) invalid)
    {
        std::lock_guard<std::mutex> guard(lock_);
        const auto it = blocks_.find(reinterpret_cast<uintptr_t>(handle));
        return it == blocks_.end() ? invalid : f(&it->second);
    }

    bool remove(HGLOBAL handle)
    {
        // Declared outside the inner scope so that the memory is released after the mutex.
        std::unique_ptr<uint8_t[]> bytes;
        {
            std::lock_guard<std::mutex> guard(lock_);
            const auto it = blocks_.find(reinterpret_cast<uintptr_t>(handle));
            if (it == blocks_.end()) return false;
            bytes = std::move(it->second.bytes);
            blocks_.erase(it);
        }
        return true;
    }

private:
    // Odd keys far from small integers: a handle never looks like an aligned pointer.
    static constexpr uintptr_t KEY_STEP = 0x10;
    std::mutex lock_;
    std::unordered_map<uintptr_t, GlobalBlock> blocks_;
    uintptr_t nextKey_ = 0x6100000000000005u;
};

// Lengths of blocks travel as u32 through the driver's records.
constexpr SIZE_T MAX_BLOCK_SIZE = UINT32_MAX;

GlobalTable& Table()
{
    // Never destroyed: blocks may be freed by other objects' destructors at exit.
    static GlobalTable* table = new GlobalTable;
    return *table;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT /*flags*/, SIZE_T bytes)
{
    if (bytes > MAX_BLOCK_SIZE) return nullptr;
    GlobalBlock block;
    // A request for 0 bytes still gets a handle, but GlobalLock returns null for it and
    // GlobalFlags reports it as discarded.
    if (bytes != 0) {
        // The trailing parentheses zero the memory whatever flags were passed.
        block.bytes.reset(new (std::nothrow) uint8_t[bytes]());
        if (!block.bytes) return nullptr;
    }
    block.size = bytes;
    return Table().add(std::move(block));
}

void* GlobalLock(HGLOBAL handle)
{
    return Table().with(
        handle,
        [](GlobalBlock* b) -> void* {
            if (b->size == 0) return nullptr;
            // The count stops at the mask's value, so it cannot spill into the other bits
            // GlobalFlags returns.
            if (b->locks < GMEM_LOCKCOUNT) ++b->locks;
            return b->bytes.get();
        },
        nullptr);
}

BOOL GlobalUnlock(HGLOBAL handle)
{
    return Table().with(
        handle,
        [](GlobalBlock* b) -> BOOL {
            if (b->locks == 0) return FALSE;
            // TRUE means still locked; FALSE comes back for the last unlock as well as for an
            // unlocked block or unknown handle.
            return --b->locks != 0 ? TRUE : FALSE;
        },
        FALSE);
}

SIZE_T GlobalSize(HGLOBAL handle)
{
    return Table().with(handle, [](GlobalBlock* b) -> SIZE_T { return b->size; }, SIZE_T{0});
}

HGLOBAL GlobalFree(HGLOBAL handle)
{
    // Null signals success; a failed call returns the handle itself.
    return Table().remove(handle) ? nullptr : handle;
}

UINT GlobalFlags(HGLOBAL handle)
{
    return Table().with(
        handle, [](GlobalBlock* b) -> UINT { return b->locks | (b->size == 0 ? GMEM_DISCARDED : 0u); },
        GMEM_INVALID_HANDLE);
}
