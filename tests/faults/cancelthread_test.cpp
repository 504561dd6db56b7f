// DbCancelQuery from a second thread while the host's own thread polls an
// asynchronous execution, as a host cancels a report from its interface
// thread. Run under ThreadSanitizer as well as plainly.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "query/roadfixture.h"

namespace {

using namespace roadtest;

struct CancelCase {
    const char* name;
    Engine engine;
    const char16_t* sql;
    bool scrollable;
};

void PrintTo(const CancelCase& c, std::ostream* out) { *out << c.name; }

// Long enough that the cancel comes while the statement runs or its rows are
// fetched into the static cursor.
const CancelCase CASES[] = {
    {"SQLiteStatic", Engine::SQLite,
     u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000000) SELECT i FROM n", true},
    {"SQLiteOdbcStatic", Engine::SQLiteOdbc,
     u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000000) SELECT i FROM n", true},
    {"PostgreSQLStatic", Engine::PostgreSQL, u"SELECT g FROM generate_series(1, 3000000) g", true},
    {"PostgreSQLForward", Engine::PostgreSQL, u"SELECT 1 FROM pg_sleep(30)", false},
};

class CancelFromAnotherThread : public vxtest::Started, public ::testing::WithParamInterface<CancelCase> {
protected:
    void SetUp() override
    {
        vxtest::Started::SetUp();
        if (GetParam().engine == Engine::PostgreSQL && !RoadData::Get().pgAvailable())
            GTEST_SKIP() << "VXDB_PG_PORT is not set";
        ASSERT_EQ(RoadData::Get().failure(), "");
        logon_ = LogOnTo(GetParam().engine, settings_.dir().path().string());
        ASSERT_EQ(logon_->status, 0u) << Messages(logon_->errors);
    }
    void TearDown() override
    {
        logon_.reset();
        vxtest::Started::TearDown();
    }
    std::unique_ptr<vxtest::HostLogon> logon_;
};

// Two threads joined the same worker and Cancel raced the poll on the cursor,
// command and stream.
TEST_P(CancelFromAnotherThread, EndsThePollingAndLeavesTheLogonWorking)
{
    DbServerHandle* server = logon_->handle;
    DbQueryOptions options;
    options.asyncExecution = 1;
    options.scrollableCursor = GetParam().scrollable ? 1 : 0;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        DbRowsetHandle* rowset = nullptr;
        ErrorChain first;
        uint32_t status = DbExecuteQuery(server, DbQueryKind_CommandText, nullptr, &options, GetParam().sql, nullptr,
                                         &rowset, nullptr, &first.info);
        ASSERT_EQ(status, 300u) << Messages(first.info);
        ASSERT_NE(rowset, nullptr);

        std::atomic<bool> polled{false};
        std::atomic<uint32_t> cancelStatus{~0u};
        std::thread canceller([&] {
            while (!polled.load()) usleep(100);
            usleep(static_cast<useconds_t>(2000 * round));
            ErrorChain errors;
            cancelStatus = DbCancelQuery(server, rowset, &errors.info);
        });
        // The poll goes on until the cancel ends the execution (about a
        // minute at most).
        for (int i = 0; status == 300 && i < 60000; ++i) {
            ErrorChain errors;
            DbRowsetHandle* same = rowset;
            status = DbExecuteQuery(server, DbQueryKind_CommandText, nullptr, &options, GetParam().sql, nullptr,
                                    &same, nullptr, &errors.info);
            polled = true;
            if (status != 300 && status != 0) {
                EXPECT_NE(errors.info, nullptr) << "status " << status;
            }
            usleep(1000);
        }
        polled = true;
        canceller.join();
        EXPECT_EQ(cancelStatus.load(), 0u);
        EXPECT_NE(status, 300u);
        EXPECT_EQ(DbCloseRowset(rowset, nullptr), 0u);
    }
    // The logon goes on working.
    std::string error;
    EXPECT_EQ(ExecuteAndRead(server, DbQueryKind_CommandText, nullptr, u"SELECT 7", {Kind::Int}, error),
              Rows{Row{"7"}});
    EXPECT_EQ(error, "");
}

INSTANTIATE_TEST_SUITE_P(Engines, CancelFromAnotherThread, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
