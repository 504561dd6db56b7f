// Failing executions and catalog calls on every logon path: the status is the
// same with and without the error out-parameter, and a failed execution,
// synchronous or polled, leaves no rowset handle behind.
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "paths_fixture.h"
#include "querybuilder/qbtest.h"
#include "vxdb_shared/dbrowset.h"

using namespace querytest;

namespace {

// Compares the status of failing calls made with and without the error out-parameter, on five
// logon paths. execute() runs one query to its end, polling if asked, closes whatever handle is
// left and reports whether there was one. The catalog test wraps its calls in lambdas that free
// their results and return the status. That test also destroys the data source halfway, so checks
// that need a working source must come before that point.
class FailureStatus : public PathFixture {
protected:
    // One execution, polled while it answers 300; `keepErrors` passes the
    // error out-parameter. The handle left behind is closed here.
    uint32_t execute(uint32_t kind, const WCHAR* text, bool async, bool keepErrors, bool& handleLeft)
    {
        qbtest::Query empty;
        DbQueryOptions options;
        options.asyncExecution = async ? 1 : 0;
        // The handle lives outside the loop because each poll has to pass back what the call
        // before it left here.
        DbRowsetHandle* rowset = nullptr;
        uint32_t status = 300;
        // Starting at 300 lets the first call through. With 2 ms between polls the loop sleeps
        // about 10 seconds at most (4999 x 2 ms), then returns 300, which the callers' checks
        // reject.
        for (int i = 0; status == 300 && i < 5000; ++i) {
            if (i) usleep(2000);
            // A new chain for each call keeps the records of one poll apart from those of the
            // next.
            ErrorChain errors;
            status = DbExecuteQuery(server_, kind, kind == DbQueryKind_CommandText ? nullptr : empty.def.get(),
                                    &options, text, nullptr, &rowset, nullptr, keepErrors ? &errors.info : nullptr);
            // A final failure must also leave at least one record when the caller asked for
            // records.
            if (status != 0 && status != 300 && keepErrors) {
                EXPECT_NE(errors.info, nullptr) << status;
            }
        }
        handleLeft = rowset != nullptr;
        DbCloseRowset(rowset, nullptr);
        return status;
    }
};

// Without an error out-parameter a failed execution answered 11 in place of
// its own code.
TEST_P(FailureStatus, AFailedExecutionAnswersTheSameCodeWithAndWithoutErrorRecords)
{
    struct Case {
        const char* what;
        uint32_t kind;
        const WCHAR* text;
        bool async;
    } cases[] = {
        {"command text", DbQueryKind_CommandText, u"SELECT * FROM no_such_table", false},
        {"command text, polled", DbQueryKind_CommandText, u"SELECT * FROM no_such_table", true},
        {"built query text", DbQueryKind_SqlText, u"SELECT nope FROM customers", false},
        {"built query text, polled", DbQueryKind_SqlText, u"SELECT nope FROM customers", true},
        {"stored procedure", DbQueryKind_StoredProcedure, u"no_such_procedure", false},
        {"table", DbQueryKind_Table, u"no_such_table", false},
        {"table, polled", DbQueryKind_Table, u"no_such_table", true},
    };
    for (const Case& c : cases) {
        bool leftWith = false;
        bool leftWithout = false;
        const uint32_t withErrors = execute(c.kind, c.text, c.async, true, leftWith);
        const uint32_t withoutErrors = execute(c.kind, c.text, c.async, false, leftWithout);
        // Equal codes alone would also pass if both runs succeeded with 0 or both ran out of polls
        // at 300, so these two checks rule that out.
        EXPECT_NE(withErrors, 0u) << c.what;
        EXPECT_NE(withErrors, 300u) << c.what;
        EXPECT_EQ(withoutErrors, withErrors) << c.what;
        EXPECT_FALSE(leftWith) << c.what << ": a failed execution keeps its handle";
        EXPECT_FALSE(leftWithout) << c.what << ": a failed execution keeps its handle";
    }
    // A missing table is told apart from other failures.
    bool left = false;
    EXPECT_EQ(execute(DbQueryKind_CommandText, u"SELECT * FROM no_such_table", false, false, left), 303u);
}

// The catalog exports' failures answer one code with and without records.
TEST_P(FailureStatus, AFailedCatalogCallAnswersTheSameCodeWithAndWithoutErrorRecords)
{
    const auto tableInfo = [this](bool keepErrors) {
        ErrorChain errors;
        DbTableInfo* info = nullptr;
        const uint32_t status =
            DbFetchTableInfoEx(server_, u"no_such_table", nullptr, &info, keepErrors ? &errors.info : nullptr);
        DbFreeTableInfo(info);
        return status;
    };
    const auto tableList = [this](bool keepErrors) {
        ErrorChain errors;
        DbTableInfo** tables = nullptr;
        uint32_t count = 0;
        const uint32_t status =
            DbFetchTableList(server_, nullptr, nullptr, 0, &tables, &count, keepErrors ? &errors.info : nullptr);
        // This call takes the count by address and before the list, while DbFreeTableQualifiers
        // below takes it by value.
        DbFreeTableList(&count, tables);
        return status;
    };
    const auto qualifiers = [this](bool keepErrors) {
        ErrorChain errors;
        DbTableQualifiers** nodes = nullptr;
        uint32_t count = 0;
        const uint32_t status = DbFetchTableQualifiers(server_, nullptr, nullptr, &nodes, &count,
                                                       keepErrors ? &errors.info : nullptr);
        DbFreeTableQualifiers(count, nodes);
        return status;
    };
    // These two checks need the source intact, because 230 has to come from the missing table and
    // not from a lost connection.
    EXPECT_EQ(tableInfo(true), 230u);
    EXPECT_EQ(tableInfo(false), 230u);

    // The source goes away under the logon: its file is garbage, its server
    // session ends.
    if (pg()) {
        // The admin session connects to the postgres database, so the WHERE on `datname` does not
        // match it and it does not end itself.
        _ConnectionPtr admin =
            openAdo(u"Provider=MSDASQL;Extended Properties=\"" + pgOdbcConnect("postgres") + u"\"");
        admin->Execute(_bstr_t(FromUtf8("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" +
                                        pgDatabase() + "'").c_str()),
                       nullptr, adCmdText);
        admin->Close();
    } else {
        // Truncating rewrites the same file, so a connection that already has it open meets the
        // garbage too; a deleted file would stay readable through its open descriptor. The
        // temporary stream is closed at the end of the statement, before the next call.
        std::ofstream(sqlitePath(), std::ios::trunc) << std::string(8192, 'x');
    }
    // No fixed code is expected once the source is gone, only the same one from both calls.
    const uint32_t listWith = tableList(true);
    EXPECT_EQ(tableList(false), listWith);
    const uint32_t qualifiersWith = qualifiers(true);
    EXPECT_EQ(qualifiers(false), qualifiersWith);
    bool left = false;
    const uint32_t executeWith = execute(DbQueryKind_CommandText, u"SELECT * FROM customers", false, true, left);
    // For the execution, failure itself is required as well, since two successes would also agree.
    EXPECT_NE(executeWith, 0u);
    EXPECT_EQ(execute(DbQueryKind_CommandText, u"SELECT * FROM customers", false, false, left), executeWith);
}

// The two PostgreSQL paths skip themselves in the fixture's SetUp when no server is configured.
INSTANTIATE_TEST_SUITE_P(Paths, FailureStatus,
                         ::testing::Values(Path::SQLite, Path::OdbcDsnLess, Path::OdbcDsn, Path::PostgreSQL,
                                           Path::PostgreSQLDsn),
                         PathTestName);

}  // namespace
