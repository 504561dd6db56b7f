// The query road end to end on real engines: a SQLite file through its
// provider and through the SQLite3 ODBC driver, and PostgreSQL through
// psqlODBC.
#include "ado/rowseth.h"
#include "vxdb_shared/dbrowset.h"
#include "server_fixture.h"

using namespace querytest;

namespace {

class QueryRoad : public ServerFixture, public ::testing::WithParamInterface<Engine> {
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        if (!Available(GetParam())) GTEST_SKIP() << "VXDB_PG_PORT is not set";
        std::string message;
        server_ = logOn(makeDatabase(GetParam(), {"CREATE TABLE t (id INTEGER)", "INSERT INTO t VALUES (1)"}), message);
        ASSERT_NE(server_, nullptr) << message;
    }

    // An asynchronous open polled until it is no longer running.
    uint32_t runAsynchronously(const char16_t* sql, ErrorChain& errors)
    {
        _RecordsetPtr records;
        uint32_t status = server_->openRowset(sql, 0, nullptr, nullptr, DbQueryKind_CommandText, true, false, false, 0,
                                              records, &errors.info);
        DbRowsetHandle rowset(records);
        for (int i = 0; status == 300 && i < 3000; ++i) {
            usleep(10000);
            status = rowset.getExecutionStatus(&errors.info);
        }
        return status;
    }

    DbServerHandle* server_ = nullptr;
};

TEST_P(QueryRoad, FailedAsynchronousExecutionIsReportedNotSuccess)
{
    for (const char16_t* sql : {u"SELECT * FROM no_such_table", u"SELEC 1", u"SELECT no_such_column FROM t"}) {
        ErrorChain errors;
        EXPECT_EQ(runAsynchronously(sql, errors), 303u) << ToUtf8(sql);
        EXPECT_NE(errors.text(), "") << ToUtf8(sql);
    }
    // A statement without rows ends closed and is no failure.
    ErrorChain errors;
    const char16_t* setting = GetParam() == Engine::PostgreSQL ? u"SET TIME ZONE 'UTC'" : u"PRAGMA foreign_keys = ON";
    EXPECT_EQ(runAsynchronously(setting, errors), 0u) << errors.text();
    EXPECT_EQ(errors.info, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Engines, QueryRoad, ::testing::Values(Engine::SQLite, Engine::SQLiteOdbc, Engine::PostgreSQL),
                         [](const auto& info) { return std::string(EngineName(info.param)); });

}  // namespace
