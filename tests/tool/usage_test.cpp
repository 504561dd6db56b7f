// The tool's command line as a newcomer gets it wrong: every unknown option
// and every option without its value is refused with one line and a pointer
// to --help (exit 2), before anything runs, on every verb; a misspelt option
// after the SQL text is not run as SQL; --version answers; a locale tag that
// names no known language is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tooldb.h"
#include "toolrun.h"

namespace {

using vxtest::RunToolLine;
using vxtest::ToolRun;

class ToolUsage : public ::testing::Test {
protected:
    // Each test gets a SQLite file that can really be opened, so a refusal of a command line that
    // names it comes from the arguments and not from a failed logon.
    void SetUp() override { vxtest::MakeSqliteFile(database_, "CREATE TABLE t (a INTEGER); INSERT INTO t VALUES (1);"); }

    // Has to stay above database_, whose initializer asks it for the directory: members are
    // initialized in the order they are declared.
    vxtest::TestSettings settings_;
    std::string database_ = settings_.dir().file("usage.db");
};

TEST_F(ToolUsage, UnknownOptionsAndMissingValuesAreRefusedWithOneLine)
{
    // The data source property contains a space, so it goes through ShellWord to stay one
    // argument. The blank at the end lets each case append its own arguments directly.
    const std::string logon = "-p Provider=SQLite -p " + vxtest::ShellWord("Data Source=" + database_) + " ";
    // The message is the first output line only; the loop adds the line that points to --help.
    struct Case {
        std::string arguments;
        std::string message;
    } cases[] = {
        {"--driver", "vxdb: --driver wants a path\n"},
        {"--bogus info", "vxdb: unknown option --bogus\n"},
        {"info --bogus", "vxdb: info: unknown option --bogus\n"},
        {"info --locale", "vxdb: info: --locale wants a value\n"},
        {"info --locale xx-YY", "vxdb: info: --locale xx-YY: not a language the driver knows\n"},
        {"info --locale 'de DE'", "vxdb: info: --locale wants a tag such as de-DE, not \"de DE\"\n"},
        {"logon " + logon + "--locale zz", "vxdb: logon: --locale zz: not a language the driver knows\n"},
        {"logon " + logon + "--bogus", "vxdb: logon: unexpected argument --bogus\n"},
        {"logon -p", "vxdb: logon: -p wants a value\n"},
        {"sql " + logon + "--csb 'select 1'", "vxdb: sql: unknown option --csb\n"},
        {"sql " + logon + "'select 1' --csb", "vxdb: sql: unknown option --csb\n"},
        {"sql " + logon + "--max-records", "vxdb: sql: --max-records wants a number\n"},
        {"report " + logon + "--bogus q.json", "vxdb: report: unknown option --bogus\n"},
        {"tables " + logon + "--bogus", "vxdb: tables: unexpected argument --bogus\n"},
        {"tables " + logon + "--kinds", "vxdb: tables: --kinds wants a value\n"},
        {"table " + logon + "--bogus t", "vxdb: table: unknown option --bogus\n"},
        {"functions " + logon + "--bogus", "vxdb: functions: unexpected argument --bogus\n"},
        {"expr " + logon + "--bogus 'a' t", "vxdb: expr: unknown option --bogus\n"},
        {"dialog " + logon + "--bogus", "vxdb: dialog: unexpected argument --bogus\n"},
        {"dialog " + logon + "--steps", "vxdb: dialog: --steps wants a value\n"},
    };
    for (const auto& c : cases) {
        const ToolRun run = RunToolLine(c.arguments);
        EXPECT_EQ(run.exitCode, 2) << c.arguments << "\n" << run.output;
        // Compares the whole output instead of searching it, so a row, a dialog step or a second
        // message printed before the refusal fails the case too.
        EXPECT_EQ(run.output, c.message + "try vxdb --help\n") << c.arguments;
    }
}

TEST_F(ToolUsage, OperandsAfterTwoDashesAreNotOptions)
{
    // The option before the two dashes still counts: CSV output is a header line n and then the
    // row -1.
    const ToolRun run = vxtest::RunWithLogon({"sql", "--csv", "--", "select -1 as n"}, vxtest::SqliteLogon(database_));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output, "n\n-1\n");
}

TEST_F(ToolUsage, VersionIsPrinted)
{
    const ToolRun run = RunToolLine("--version");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // Only the name and the presence of some digit are checked, so a new version number needs no
    // change here.
    EXPECT_TRUE(run.output.starts_with("vxdb ")) << run.output;
    EXPECT_NE(run.output.find_first_of("0123456789"), std::string::npos) << run.output;
}

}  // namespace
