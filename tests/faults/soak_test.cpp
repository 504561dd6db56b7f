// 32 hosts at once, each for a fixed number of rounds: log on, list the
// tables, build and run a query definition, read every record, log off. No
// failure, every row right, and the heap at the end within a small bound of
// the heap after the first round.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sqlite3.h>

#include <barrier>
#include <mutex>
#include <thread>

#include "query/roadfixture.h"
#include "query/sales_report.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer's allocator counts exactly what is allocated.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#define VX_EXACT_HEAP 1
#endif

namespace {

using namespace roadtest;

constexpr int THREADS = 32;
// What the heap may have grown by from the end of the first round: caches
// that fill once (drivers, resource texts) are in by then.
constexpr size_t HEAP_GROWTH_BOUND = 1u << 20;

// The bytes allocated now. Without a sanitizer, glibc's figure holds the
// threads' caches of freed blocks as well, which wander by megabytes: the
// bound is checked in the sanitizer builds of the test command.
size_t HeapInUse()
{
#ifdef VX_EXACT_HEAP
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

struct SoakCase {
    const char* name;
    Engine engine;
    int rounds;
};

void PrintTo(const SoakCase& c, std::ostream* out) { *out << c.name; }

const SoakCase CASES[] = {
    {"SQLite", Engine::SQLite, 60},
    {"SQLiteOdbc", Engine::SQLiteOdbc, 60},
    {"PostgreSQL", Engine::PostgreSQL, 20},
};

class Soak : public querytest::ServerFixture, public ::testing::WithParamInterface<SoakCase> {};

// Logons, lists and reads of many threads at once lost rows, raced or leaked.
TEST_P(Soak, ThirtyTwoHostsRoundAfterRound)
{
    const SoakCase& c = GetParam();
    if (!Available(c.engine)) GTEST_SKIP() << "VXDB_PG_PORT is not set";
    const querytest::LogonProperties properties = makeDatabase(c.engine, querytest::SALES);
    const Kinds kinds = {Kind::Text, Kind::Int};
    const Rows expected = {Row{"Ann", "150"}, Row{"O'Neil", "350"}, Row{"Zoë 顧客", NULL_TEXT}};
    const std::u16string start = FromUtf8(settings_.dir().path().string());

    std::mutex lock;
    std::vector<std::string> failures;
    // Both are taken with every host thread alive and between rounds.
    size_t afterFirstRound = 0;
    size_t atEnd = 0;
    std::barrier firstRound(THREADS, [&]() noexcept { afterFirstRound = HeapInUse(); });
    std::barrier lastRound(THREADS, [&]() noexcept { atEnd = HeapInUse(); });
    std::vector<std::thread> hosts;
    for (int t = 0; t < THREADS; ++t)
        hosts.emplace_back([&, t] {
            auto fail = [&](int round, const std::string& what) {
                std::lock_guard<std::mutex> guard(lock);
                failures.push_back("thread " + std::to_string(t) + " round " + std::to_string(round) + ": " + what);
            };
            for (int round = 0; round < c.rounds; ++round) {
                {
                    auto* info = new DbLogonInfo();
                    for (const auto& [name, value] : properties)
                        vxtest::AddProperty(*info, vxtest::StringProperty(name.c_str(), value.c_str()));
                    vxtest::HostLogon logon;
                    vxtest::LogOn(logon, info, false, start, u"");
                    DbFreeLogonInfo(info);
                    if (logon.status != 0) {
                        fail(round, "logon " + std::to_string(logon.status) + " " + Messages(logon.errors));
                    } else {
                        DbTableInfo** tables = nullptr;
                        uint32_t count = 0;
                        ErrorChain listed;
                        DbTableListFilter filter;
                        filter.namePattern = u"%o%";  // customers and orders
                        const uint32_t status =
                            DbFetchTableList(logon.handle, &filter, nullptr, 0, &tables, &count, &listed.info);
                        int found = 0;
                        for (uint32_t i = 0; i < count; ++i)
                            if (tables[i] && tables[i]->name &&
                                (std::u16string(tables[i]->name) == u"customers" ||
                                 std::u16string(tables[i]->name) == u"orders"))
                                ++found;
                        DbFreeTableList(&count, tables);
                        if (status != 0 || found != 2)
                            fail(round, "table list " + std::to_string(status) + " found " + std::to_string(found) +
                                            " " + Messages(listed.info));
                        qbtest::Query q = querytest::OsloSales();
                        std::string error;
                        const std::u16string sql = BuildCommand(logon.handle, q.def.get(), error);
                        const Rows rows = error.empty() ? ExecuteAndRead(logon.handle, DbQueryKind_Query, q.def.get(),
                                                                         sql, kinds, error)
                                                        : Rows{};
                        if (!error.empty()) fail(round, error);
                        else if (rows != expected) fail(round, std::to_string(rows.size()) + " other rows");
                    }
                }
                if (round == 0) firstRound.arrive_and_wait();
            }
            lastRound.arrive_and_wait();
        });
    for (auto& host : hosts) host.join();
    EXPECT_EQ(failures, std::vector<std::string>{});
    RecordProperty("HeapAfterFirstRound", std::to_string(afterFirstRound));
    RecordProperty("HeapAtEnd", std::to_string(atEnd));
#ifdef VX_EXACT_HEAP
    EXPECT_LE(atEnd, afterFirstRound + HEAP_GROWTH_BOUND)
        << "after the first round " << afterFirstRound << " bytes, at the end " << atEnd;
#endif
}

INSTANTIATE_TEST_SUITE_P(Engines, Soak, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
