// Tests that need the driver started (resource texts) with private settings.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "support/settings.h"
#include "vxdb_shared/dbapi.h"

namespace vxtest {

// Private registry hives and unixODBC files (odbcinst.ini and a system
// odbc.ini in the scratch folder, the user's odbc.ini beside them).
class OdbcSettings : public TestSettings {
public:
    OdbcSettings()
    {
        WriteText(dir().file("odbcinst.ini"), "");
        WriteText(dir().file("odbc.ini"), "");
        setenv("ODBCSYSINI", dir().path().c_str(), 1);
        setenv("ODBCINI", userOdbcIni().c_str(), 1);
    }
    std::string systemOdbcIni() const { return dir().file("odbc.ini"); }
    std::string userOdbcIni() const { return dir().file("user-odbc.ini"); }
};

class Started : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(DbInitialize(nullptr, nullptr, nullptr), 0u); }
    void TearDown() override { DbTerminate(); }
    OdbcSettings settings_;
};

}  // namespace vxtest
