/*
 * Registers a googletest environment that, before the first test runs, creates a scratch folder
 * with a driver list and two empty data source files and points unixODBC at them through
 * environment variables.
 */
#include "odbc_env.h"

#include <stdlib.h>

#include <filesystem>

namespace oledbtest {

void OdbcFiles::SetUp()
{
    scratch_ = std::make_unique<vxtest::ScratchDir>();
    std::filesystem::create_directory(dir() + "/sys");
    vxtest::WriteText(dir() + "/sys/odbcinst.ini",
                      "[SQLite3 Test]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n");
    vxtest::WriteText(systemIni(), "");
    vxtest::WriteText(userIni(), "");
    setenv("ODBCSYSINI", (dir() + "/sys").c_str(), 1);
    setenv("ODBCINI", userIni().c_str(), 1);
}

// googletest owns the registered object and deletes it, so instance must not be freed.
OdbcFiles* OdbcFiles::instance = static_cast<OdbcFiles*>(::testing::AddGlobalTestEnvironment(new OdbcFiles));

}  // namespace oledbtest
