// The query builder's dialect follows the ODBC driver of the connection,
// whether the logon named a data source or the driver itself.
#include <string>

#include "paths_fixture.h"
#include "querybuilder/qbtest.h"
#include "vxdb_shared/dbrowset.h"

using namespace querytest;

namespace {

class OdbcDialect : public PathFixture {};

// A DSN-less logon left the driver's name empty: record limits were written
// in the generic form, which SQLite refuses.
TEST_P(OdbcDialect, ARecordLimitIsWrittenAsTheEngineTakesIt)
{
    qbtest::Query q;
    DbTableInfo* c = q.table(u"customers", u"c");
    q.select(c, u"name");
    q.sort(c, u"id");
    DbQueryOptions options;
    options.maxRecords = 2;
    WCHAR* text = nullptr;
    ErrorChain built;
    ASSERT_EQ(DbBuildCommand(server_, q.def.get(), &options, 0, &text, &built.info), 0u) << built.text();
    const std::string sql = ToUtf8(text ? text : u"");
    EXPECT_NE(sql.find(" LIMIT 2"), std::string::npos) << sql;
    EXPECT_EQ(sql.find("FETCH FIRST"), std::string::npos) << sql;

    DbRowsetHandle* rowset = nullptr;
    ErrorChain errors;
    ASSERT_EQ(DbExecuteQuery(server_, DbQueryKind_SqlText, q.def.get(), &options, text, nullptr, &rowset, nullptr,
                             &errors.info),
              0u)
        << sql << ": " << errors.text();
    DbFreeString(text);
    uint32_t count = 0;
    DbReadRecordState state;
    for (uint32_t mode = DbReadMode_First; DbReadRecord(rowset, mode, nullptr, &state, &errors.info) == 0;
         mode = DbReadMode_Next)
        ++count;
    EXPECT_EQ(count, 2u);
    DbCloseRowset(rowset, nullptr);
}

INSTANTIATE_TEST_SUITE_P(OdbcPaths, OdbcDialect,
                         ::testing::Values(Path::OdbcDsnLess, Path::OdbcDsn, Path::PostgreSQL, Path::PostgreSQLDsn),
                         PathTestName);

}  // namespace
