// A server handle logged on to the sales data by one of the host's logon
// paths: the SQLite provider, MSDASQL to the SQLite3 ODBC driver without and
// with a data source name, and MSDASQL to psqlODBC without and with one.
#pragma once

#include <string>

#include "sales_report.h"
#include "server_fixture.h"

namespace querytest {

enum class Path { SQLite, OdbcDsnLess, OdbcDsn, PostgreSQL, PostgreSQLDsn };

inline const char* PathName(Path path)
{
    switch (path) {
    case Path::SQLite: return "SQLite";
    case Path::OdbcDsnLess: return "OdbcDsnLess";
    case Path::OdbcDsn: return "OdbcDsn";
    case Path::PostgreSQL: return "PostgreSQL";
    case Path::PostgreSQLDsn: return "PostgreSQLDsn";
    }
    return "?";
}

inline Engine EngineOf(Path path)
{
    switch (path) {
    case Path::SQLite: return Engine::SQLite;
    case Path::PostgreSQL:
    case Path::PostgreSQLDsn: return Engine::PostgreSQL;
    default: return Engine::SQLiteOdbc;
    }
}

class PathFixture : public ServerFixture, public ::testing::WithParamInterface<Path> {
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        if (!Available(EngineOf(GetParam()))) GTEST_SKIP() << "VXDB_PG_PORT is not set";
        properties_ = makeDatabase(EngineOf(GetParam()), statements());
        if (GetParam() == Path::OdbcDsn || GetParam() == Path::PostgreSQLDsn) {
            // unixODBC keeps what it read of odbc.ini: a new name for each test.
            static int made = 0;
            const std::string dsn = "sales_dsn_" + std::to_string(++made);
            const std::string entry =
                GetParam() == Path::OdbcDsn
                    ? "Driver=" + std::string(SQLITE_ODBC_DRIVER) + "\nDatabase=" + sqlitePath() + "\n"
                    : "Driver=" + std::string(PG_ODBC_DRIVER) + "\nServername=" + Env("VXDB_PG_HOST") +
                          "\nPort=" + Env("VXDB_PG_PORT") + "\nDatabase=" + pgDatabase() +
                          "\nUsername=" + Env("VXDB_PG_USER") + "\n";
            vxtest::WriteText(settings_.userOdbcIni(), "[" + dsn + "]\n" + entry);
            properties_ = {{u"Provider", u"MSDASQL"}, {u"Data Source", FromUtf8(dsn)}};
        }
        std::string message;
        server_ = logOn(properties_, message);
        ASSERT_NE(server_, nullptr) << message;
    }
    virtual std::vector<std::string> statements() const { return SALES; }

    bool pg() const { return EngineOf(GetParam()) == Engine::PostgreSQL; }

    LogonProperties properties_;
    DbServerHandle* server_ = nullptr;
};

inline std::string PathTestName(const ::testing::TestParamInfo<Path>& info) { return PathName(info.param); }

}  // namespace querytest
