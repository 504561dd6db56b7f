// The dialog's pages built while memory runs out: this program's allocation
// functions can be told to fail the Nth allocation from now, and count the
// blocks still live, so that a page left half built is seen to free all it
// had made.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "ado/logondialog.h"
#include "dialogengines.h"

namespace {

std::atomic<long> g_live{0};
// Allocations left before the one that fails; negative: none fails.
std::atomic<long> g_failIn{-1};

void* Allocate(std::size_t size)
{
    if (g_failIn.load(std::memory_order_relaxed) >= 0 && g_failIn.fetch_sub(1, std::memory_order_relaxed) == 0)
        return nullptr;
    void* block = std::malloc(size ? size : 1);
    if (block) g_live.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void Release(void* block)
{
    if (!block) return;
    g_live.fetch_sub(1, std::memory_order_relaxed);
    std::free(block);
}

}  // namespace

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

namespace {

using PageMemory = vxtest::DialogEngines;

// The controls of a page were kept as raw pointers until the page took them:
// an allocation that failed on the way lost every control made before it; the
// connection page's reading of the DSN left its registry key open.
TEST_F(PageMemory, AFailedAllocationLeavesNothingBehind)
{
    DbAdoLogonInfo info;
    info.provider = u"MSDASQL";
    info.dataSource = u"sales";
    info.userID = u"u";
    info.initialCatalog = u"db";
    info.includeSecurityProps = 1;
    info.includeInitialCatalogProp = 1;
    info.includeIntegratedSecurityProp = 1;
    info.includeJetSecurityProps = 1;
    info.additionalProps.push_back({u"Port", u"5432", 0, 0});
    info.additionalProps.push_back({u"Mode", u"Read", 0, 0});
    const std::vector<std::pair<std::string, std::function<void(DbProperty&)>>> pages = {
        {"provider", [&](DbProperty& page) { BuildProviderPage(info, u"en-US", page); }},
        {"odbc", [&](DbProperty& page) { BuildOdbcDataSourcePage(page, u"en-US", u"sales", true, 1); }},
        {"connection", [&](DbProperty& page) { BuildConnectionPage(page, u"en-US", info); }},
        {"advanced", [&](DbProperty& page) { BuildAdvancedPage(info, u"en-US", page); }},
    };
    for (const auto& [name, build] : pages) {
        // Once whole first: what is made once per process is made now.
        {
            DbProperty page;
            build(page);
        }
        bool completed = false;
        for (long failAt = 0; !completed && failAt < 5000; ++failAt) {
            const long before = g_live.load();
            {
                DbProperty page;
                g_failIn = failAt;
                try {
                    build(page);
                    completed = g_failIn.load() >= 0;
                } catch (const std::bad_alloc&) {
                }
                g_failIn = -1;
            }
            ASSERT_EQ(g_live.load(), before) << name << " page, allocation " << failAt << " failed";
        }
        EXPECT_TRUE(completed) << name;
    }
}

}  // namespace
