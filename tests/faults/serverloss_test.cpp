// A PostgreSQL server that goes away in the middle of the host's work: each
// call ends with a status and an error record (never a crash or a hang), and
// a new logon works once the server is back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>

#include "faults/own_server.h"
#include "query/roadfixture.h"

namespace {

using namespace roadtest;
using faulttest::OwnServer;

constexpr uint32_t MILLION = 1000000;
const char16_t* const MILLION_ROWS = u"SELECT g, md5(g::text) FROM generate_series(1, 1000000) g";

class ServerLoss : public faulttest::OwnServerSuite {
protected:
    void TearDown() override
    {
        logons_.clear();
        vxtest::Started::TearDown();
    }

    // A logon to the server's own database; null with the failure reported.
    DbServerHandle* logOn(const std::string& odbcExtra = "")
    {
        logons_.push_back(std::make_unique<vxtest::HostLogon>());
        const std::u16string driver = server_->odbc("postgres", odbcExtra);
        DbLogonInfo* info = vxtest::NewLogon({{u"Provider", u"MSDASQL"}, {u"Extended Properties", driver.c_str()}});
        vxtest::LogOn(*logons_.back(), info, false, FromUtf8(settings_.dir().path().string()), u"");
        DbFreeLogonInfo(info);
        EXPECT_EQ(logons_.back()->status, 0u) << Messages(logons_.back()->errors);
        return logons_.back()->status == 0 ? logons_.back()->handle : nullptr;
    }

    // Back up, a new logon reads again.
    void expectNewLogonWorks()
    {
        ASSERT_TRUE(server_->restart());
        DbServerHandle* again = logOn();
        ASSERT_NE(again, nullptr);
        std::string error;
        EXPECT_EQ(ExecuteAndRead(again, DbQueryKind_CommandText, nullptr, u"SELECT 5", {Kind::Int}, error),
                  Rows{Row{"5"}});
        EXPECT_EQ(error, "");
    }

    std::vector<std::unique_ptr<vxtest::HostLogon>> logons_;
};

struct ReadCase {
    const char* name;
    bool scrollable;
    bool declareFetch;  // rows come from the server a thousand at a time
};

void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

// With declare/fetch the server goes between two batches: psqlODBC 13.02
// itself crashes in SQLFetch when the server dies while a batch is coming in
// (plain ODBC calls show it too), so a static fill a batch at a time, which
// cannot be paused between batches, is not among them.
const ReadCase READS[] = {
    {"ForwardOnly", false, false},
    {"ForwardOnlyDeclareFetch", false, true},
    {"Static", true, false},
};

class ServerLossDuringRead : public ServerLoss, public ::testing::WithParamInterface<ReadCase> {};

// The server killed in the middle of a read of a million rows: the read ends
// with the rows it had and a failure with its record, or with every row.
TEST_P(ServerLossDuringRead, EndsWithAStatusAndTheNextLogonWorks)
{
    const ReadCase& c = GetParam();
    DbServerHandle* server = logOn(c.declareFetch ? ";UseDeclareFetch=1;Fetch=1000" : ";UseDeclareFetch=0");
    ASSERT_NE(server, nullptr);
    DbQueryOptions options;
    options.scrollableCursor = c.scrollable ? 1 : 0;
    options.asyncExecution = c.scrollable ? 1 : 0;
    Rowset rowset;
    ErrorChain executed;
    uint32_t status = DbExecuteQuery(server, DbQueryKind_CommandText, nullptr, &options, MILLION_ROWS, nullptr,
                                     &rowset.handle, nullptr, &executed.info);
    std::thread killer;
    bool killed = false;
    std::string lastError;
    if (c.scrollable) {
        // The static cursor fills while the host polls: the kill comes then.
        ASSERT_EQ(status, 300u) << Messages(executed.info);
        killer = std::thread([&] {
            usleep(150000);
            killed = server_->kill();
        });
        for (int i = 0; status == 300 && i < 30000; ++i) {
            usleep(2000);
            ErrorChain polled;
            status = DbExecuteQuery(server, DbQueryKind_CommandText, nullptr, &options, MILLION_ROWS, nullptr,
                                    &rowset.handle, nullptr, &polled.info);
            if (status != 300 && status != 0) lastError = Messages(polled.info);
        }
        killer.join();
        ASSERT_TRUE(killed);
        EXPECT_NE(status, 300u);
    } else {
        ASSERT_EQ(status, 0u) << Messages(executed.info);
    }
    uint32_t rows = 0;
    uint32_t readStatus = status;
    if (status == 0) {
        DbReadRecordState state;
        for (uint32_t mode = DbReadMode_First;; mode = DbReadMode_Next) {
            ErrorChain moved;
            readStatus = DbReadRecord(rowset.handle, mode, nullptr, &state, &moved.info);
            if (readStatus != 0) {
                lastError = Messages(moved.info);
                if (readStatus != 500) {
                    EXPECT_NE(moved.info, nullptr) << "status " << readStatus;
                }
                break;
            }
            if (++rows == 1000 && !c.scrollable) {
                ASSERT_TRUE(server_->kill());
            }
        }
    }
    if (readStatus == 500) {
        EXPECT_EQ(rows, MILLION) << "the read ended early without a failure";
    } else {
        EXPECT_LT(rows, MILLION);
        EXPECT_NE(lastError, "") << "status " << readStatus;
    }
    // A forward-only read a thousand rows at a time cannot have them all.
    if (c.declareFetch && !c.scrollable) {
        EXPECT_NE(readStatus, 500u) << rows << " rows";
    }
    EXPECT_EQ(DbCloseRowset(rowset.handle, nullptr), 0u);
    rowset.handle = nullptr;
    logons_.clear();  // logging off from a dead server ends too
    expectNewLogonWorks();
}

INSTANTIATE_TEST_SUITE_P(Cursors, ServerLossDuringRead, ::testing::ValuesIn(READS),
                         [](const auto& info) { return std::string(info.param.name); });

// The server gone after the logon: the execution fails with the record of
// the lost connection.
TEST_F(ServerLoss, BetweenLogonAndExecutionFailsWithARecord)
{
    for (uint16_t async : {0, 1}) {
        SCOPED_TRACE(async ? "asynchronous" : "synchronous");
        DbServerHandle* server = logOn();
        ASSERT_NE(server, nullptr);
        ASSERT_TRUE(server_->kill());
        DbQueryOptions options;
        options.asyncExecution = async;
        Rowset rowset;
        ErrorChain errors;
        uint32_t status = DbExecuteQuery(server, DbQueryKind_CommandText, nullptr, &options, u"SELECT 1", nullptr,
                                         &rowset.handle, nullptr, &errors.info);
        for (int i = 0; status == 300 && i < 30000; ++i) {
            usleep(2000);
            DbFreeErrorInfo(errors.info);
            errors.info = nullptr;
            status = DbExecuteQuery(server, DbQueryKind_CommandText, nullptr, &options, u"SELECT 1", nullptr,
                                    &rowset.handle, nullptr, &errors.info);
        }
        EXPECT_NE(status, 0u);
        EXPECT_NE(status, 300u);
        ASSERT_NE(errors.info, nullptr) << "status " << status;
        EXPECT_NE(errors.text(), "");
        logons_.clear();
        expectNewLogonWorks();
    }
}

// A server that stops answering holds a logon no longer than the logon's
// connect timeout, synchronous or polled.
TEST_F(ServerLoss, StoppedServerEndsALogonAtItsConnectTimeout)
{
    ASSERT_TRUE(server_->freeze());
    for (bool async : {false, true}) {
        SCOPED_TRACE(async ? "asynchronous" : "synchronous");
        const std::u16string driver = server_->odbc();
        DbLogonInfo* info = vxtest::NewLogon(
            {{u"Provider", u"MSDASQL"}, {u"Extended Properties", driver.c_str()}, {u"Connect Timeout", u"1"}});
        vxtest::HostLogon logon;
        vxtest::LogOn(logon, info, async, FromUtf8(settings_.dir().path().string()), u"");
        DbFreeLogonInfo(info);
        EXPECT_NE(logon.status, 0u);
        EXPECT_NE(logon.status, 300u);
        EXPECT_NE(Messages(logon.errors), "");
    }
    ASSERT_TRUE(server_->thaw());
    DbServerHandle* again = logOn();
    ASSERT_NE(again, nullptr);
}

// The server killed while the host lists the tables again and again: the
// listing that meets it fails with a record.
TEST_F(ServerLoss, DuringTableListingFailsWithARecord)
{
    DbServerHandle* server = logOn();
    ASSERT_NE(server, nullptr);
    std::atomic<int> listed{0};
    std::atomic<bool> killed{false};
    std::thread killer([&] {
        while (listed.load() < 3) usleep(1000);
        killed = server_->kill();
    });
    uint32_t status = 0;
    std::string failure;
    for (int i = 0; i < 100000 && status == 0; ++i) {
        DbTableInfo** tables = nullptr;
        uint32_t count = 0;
        ErrorChain errors;
        status = DbFetchTableList(server, nullptr, nullptr, 0, &tables, &count, &errors.info);
        DbFreeTableList(&count, tables);
        if (status != 0) {
            EXPECT_NE(errors.info, nullptr) << "status " << status;
            failure = errors.text();
        }
        ++listed;
    }
    killer.join();
    ASSERT_TRUE(killed);
    EXPECT_NE(status, 0u);
    EXPECT_NE(failure, "");
    logons_.clear();
    expectNewLogonWorks();
}

}  // namespace
