/*
 * Checks the tool's basic command line: what info prints about the driver, the --locale and
 * --driver options, and the exit codes. The tests hand a plain line to RunToolLine and look at the
 * result; no database is opened.
 */
#include <gtest/gtest.h>

#include <string>

#include "toolrun.h"

namespace {

using vxtest::RunToolLine;
using vxtest::ToolRun;

class ToolTest : public ::testing::Test {
protected:
    vxtest::TestSettings settings_;
};

}  // namespace

TEST_F(ToolTest, InfoPrintsWhatTheDriverAnswers)
{
    const ToolRun run = RunToolLine("info");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("DbInitialize: 0\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("IsThreadSafe: 1\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("DbFetchDatabaseType: 0 \"OLE DB (ADO)\"\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("DbTerminate: 0\n"), std::string::npos) << run.output;
}

TEST_F(ToolTest, LocaleAndDriverOptions)
{
    // --driver belongs to the tool and stands before the verb, while --locale belongs to info and
    // follows it. The type name must stay the same under a German locale.
    const ToolRun german = RunToolLine("--driver " + vxtest::TestSettings::BinDir() + "/vxdb_ado.so info --locale de-DE");
    EXPECT_EQ(german.exitCode, 0) << german.output;
    EXPECT_NE(german.output.find("\"OLE DB (ADO)\""), std::string::npos) << german.output;
}

TEST_F(ToolTest, ExitCodes)
{
    // Code 0 is for help, 2 for a command line that cannot be understood, including an empty one,
    // and 1 for a driver that cannot be used, whether the path is absent or the library is of
    // another kind.
    struct Case {
        std::string arguments;
        int exitCode;
    } cases[] = {
        {"--help", 0},
        {"info --help", 0},
        {"", 2},
        {"nosuchverb", 2},
        {"--bogus info", 2},
        {"info --locale", 2},
        {"info extra", 2},
        {"--driver /nonexistent/vxdb_ado.so info", 1},
        {"--driver " + vxtest::TestSettings::BinDir() + "/libvxplatform.so info", 1},  // not a driver
    };
    for (const auto& c : cases) {
        const ToolRun run = RunToolLine(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments << "\n" << run.output;
    }
}
