// The database type of an ODBC logon follows the file of its driver as the
// drivers install here, not only the DBMS name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ado/serverh.h"
#include "logonpaths.h"
#include "tamlib/strconv.h"

namespace {

constexpr const char* PSQLODBC = "/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so";

class DriverFiles : public vxtest::LogonPaths {};

// The driver lists named Windows files only, so on this platform an ODBC
// logon's type and query-builder profile rested on "DBMS Name" alone.
TEST_F(DriverFiles, TheDriversFileNameGivesTheDatabaseType)
{
    if (!hasPostgres()) GTEST_SKIP() << "VXDB_PG_PORT is not set";
    if (!std::filesystem::exists(PSQLODBC)) GTEST_SKIP() << "psqlODBC is not installed";
    // The PostgreSQL driver installed under the file names other drivers
    // have here; its DBMS name ("PostgreSQL") names no type of its own.
    struct Case {
        const char* file;
        uint32_t type;  // for a server of version 9 or later
    };
    const Case cases[] = {
        {"libsqora.so.19.1", DbDatabaseType_Oracle9},     {"libmsodbcsql-18.3.so.2.1", DbDatabaseType_SqlServer},
        {"libtdsodbc.so", DbDatabaseType_SqlServer},       {"libdb2o.so", DbDatabaseType_Db2},
        {"libdb2.so", DbDatabaseType_Db2},                 {"iclit09b.so", DbDatabaseType_Informix},
        {"libsybdrvodb-sqllen8.so", DbDatabaseType_Sybase12}, {"psqlodbcw.so", DbDatabaseType_Unknown},
    };
    std::string drivers = "[PostgreSQL Unicode]\nDriver=" + std::string(PSQLODBC) + "\n";
    std::string dsns;
    int n = 0;
    for (const Case& c : cases) {
        const std::string link = settings_.dir().file(c.file);
        std::filesystem::create_symlink(PSQLODBC, link);
        const std::string name = "driver" + std::to_string(n++);
        drivers += "[" + name + "]\nDriver=" + link + "\n";
        // One source names its driver by its installed name, one by its file.
        dsns += "[" + name + "-by-name]\nDriver=" + name + "\nServername=" + host_ + "\nPort=" + port_ +
                "\nDatabase=postgres\n";
        dsns += "[" + name + "-by-file]\nDriver=" + link + "\nServername=" + host_ + "\nPort=" + port_ +
                "\nDatabase=postgres\n";
    }
    vxtest::WriteText(settings_.dir().file("odbcinst.ini"), drivers);
    vxtest::WriteText(settings_.systemOdbcIni(), dsns);
    n = 0;
    for (const Case& c : cases) {
        const std::string name = "driver" + std::to_string(n++);
        for (const char* way : {"-by-name", "-by-file"}) {
            SCOPED_TRACE(std::string(c.file) + way);
            auto logon = logOn({{u"Provider", u"MSDASQL"},
                                {u"Data Source", TamLib500::FromUtf8(name + way)},
                                {u"User ID", TamLib500::FromUtf8(pgUser_)}});
            ASSERT_EQ(logon->status, 0u) << vxtest::ErrorTexts(logon->errors);
            EXPECT_EQ(logon->handle->databaseTypeCode, c.type)
                << TamLib500::ToUtf8(logon->handle->odbcDriverName.str());
            if (c.type != DbDatabaseType_Unknown) {
                EXPECT_NE(logon->handle->getQbPrefix().str(), u"ODBC3Default");
            }
        }
    }
}

}  // namespace
