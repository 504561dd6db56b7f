// Tests that need the driver started (resource texts) with private settings.
#pragma once

#include <gtest/gtest.h>

#include "support/settings.h"
#include "vxdb_shared/dbapi.h"

namespace vxtest {

class Started : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(DbInitialize(nullptr, nullptr, nullptr), 0u); }
    void TearDown() override { DbTerminate(); }
    TestSettings settings_;
};

}  // namespace vxtest
