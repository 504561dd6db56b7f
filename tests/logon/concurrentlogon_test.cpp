// Many threads logging on, querying and logging off at once, on every ODBC
// logon path (the sanitizer build runs these too).
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "logonpaths.h"
#include "tamlib/strconv.h"
#include "vxdb_shared/dbrowset.h"

namespace {

class ConcurrentLogons : public vxtest::LogonPaths {
protected:
    // Each thread logs on with the path's properties, runs three queries and
    // logs off, `rounds` times; answers what went wrong, empty when nothing.
    std::string soak(const vxtest::LogonPath& path, int threads, int rounds)
    {
        DbLogonInfo* info = vxtest::NewLogon(path.properties);
        const std::u16string startDirectory = start();
        std::atomic<int> failures{0};
        std::string firstFailure;
        std::mutex failureLock;
        const auto fail = [&](const std::string& what) {
            if (failures++ == 0) {
                std::lock_guard guard(failureLock);
                firstFailure = what;
            }
        };
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&] {
                for (int round = 0; round < rounds; ++round) {
                    DbServerHandle* handle = nullptr;
                    DbErrorInfo* errors = nullptr;
                    DbLogonInfo* used = nullptr;
                    const uint32_t status =
                        DbLogonServer(info, &used, nullptr, startDirectory.c_str(), u"en-US", &handle, &errors);
                    DbFreeLogonInfo(used);
                    if (status != 0 || !handle) fail("logon " + std::to_string(status) + ": " + vxtest::ErrorTexts(errors));
                    DbFreeErrorInfo(errors);
                    for (int q = 0; handle && q < 3; ++q) {
                        DbRowsetHandle* rowset = nullptr;
                        DbErrorInfo* queryErrors = nullptr;
                        const uint32_t ran = DbExecuteQuery(handle, DbQueryKind_CommandText, nullptr, nullptr,
                                                            path.identityQuery.c_str(), nullptr, &rowset, nullptr,
                                                            &queryErrors);
                        if (ran != 0) fail("query " + std::to_string(ran) + ": " + vxtest::ErrorTexts(queryErrors));
                        DbFreeErrorInfo(queryErrors);
                        DbCloseRowset(rowset, nullptr);
                    }
                    DbLogoffServer(handle, nullptr);
                }
            });
        }
        for (std::thread& worker : workers) worker.join();
        DbFreeLogonInfo(info);
        return failures.load() == 0 ? std::string() : std::to_string(failures.load()) + " failures, first: " + firstFailure;
    }
};

// psqlODBC changes the process locale while it connects: concurrent logons
// read freed memory inside its SQLDriverConnectW.
TEST_F(ConcurrentLogons, PostgresLogonsOnManyThreads)
{
    if (!hasPostgres()) GTEST_SKIP() << "VXDB_PG_PORT is not set";
    for (const vxtest::LogonPath& path : paths()) {
        if (!path.postgres || path.name.find("awkward") != std::string::npos) continue;
        SCOPED_TRACE(path.name);
        EXPECT_EQ(soak(path, 24, 8), "");
    }
}

// The same road to the SQLite3 ODBC driver and the SQLite provider.
TEST_F(ConcurrentLogons, SqliteLogonsOnManyThreads)
{
    for (const vxtest::LogonPath& path : paths()) {
        if (path.postgres) continue;
        SCOPED_TRACE(path.name);
        EXPECT_EQ(soak(path, 16, 10), "");
    }
}

}  // namespace
