// One set of ODBC files for the whole test program: unixODBC keeps the system
// folder it found first, so ODBCSYSINI and ODBCINI are set once. Tests write
// the files' contents.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/scratch.h"

namespace oledbtest {

class OdbcFiles : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override { scratch_.reset(); }

    static OdbcFiles* instance;
    std::string dir() const { return scratch_->path().string(); }
    std::string systemIni() const { return dir() + "/sys/odbc.ini"; }
    std::string userIni() const { return dir() + "/user.ini"; }

private:
    std::unique_ptr<vxtest::ScratchDir> scratch_;
};

}  // namespace oledbtest
