// Files the tool is given that it cannot read: a directory where a query file
// or a steps file belongs (once an uncaught stream exception, exit 134) and a
// missing file are refused with the file's name, exit 2.
#include <gtest/gtest.h>

#include <string>

#include "tooldb.h"
#include "toolrun.h"

namespace {

class ToolFiles : public ::testing::Test {
protected:
    vxtest::TestSettings settings_;
    std::string database_ = settings_.dir().file("files.db");
};

TEST_F(ToolFiles, UnreadableFilesAreRefusedByName)
{
    vxtest::MakeSqliteFile(database_, "CREATE TABLE t (a INTEGER);");
    const std::string folder = settings_.dir().file("folder");
    ASSERT_EQ(system(("mkdir " + vxtest::ShellWord(folder)).c_str()), 0);
    const std::string missing = settings_.dir().file("missing.json");
    struct Case {
        const char* verb;
        const char* option;  // before the file, or empty
        std::string file;
        std::string reason;
    } cases[] = {
        {"report", "", folder, "Is a directory"},
        {"report", "", missing, "No such file or directory"},
        {"dialog", "--steps", folder, "Is a directory"},
        {"dialog", "--steps", missing, "No such file or directory"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {c.verb};
        if (*c.option) args.push_back(c.option);
        args.push_back(c.file);
        const vxtest::ToolRun run = vxtest::RunWithLogon(args, vxtest::SqliteLogon(database_));
        EXPECT_EQ(run.exitCode, 2) << c.verb << " " << c.file << "\n" << run.output;
        EXPECT_TRUE(run.has(std::string("vxdb: ") + c.verb + ": cannot read " + c.file + ": " + c.reason + "\n"))
            << run.output;
    }
}

}  // namespace
