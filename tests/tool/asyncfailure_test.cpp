// A failing statement run by vxdb sql, polled and not, on every logon path.
#include <string>

#include "toolpaths.h"

namespace {

class FailingStatement : public vxtest::ToolPaths {
protected:
    void SetUp() override { makeTable("id INTEGER", "id int", "(1)"); }
};

// A failed poll kept its new rowset handle alive, which the host may not
// close: the tool leaked it (the leak checker's exit code in the sanitizer
// build).
TEST_F(FailingStatement, EndsWithItsCodeAndLeavesNothingBehind)
{
    for (const auto& path : paths_) {
        for (const bool async : {false, true}) {
            const vxtest::ToolRun run =
                sql(path.logon, async ? std::vector<std::string>{"--async"} : std::vector<std::string>{},
                    "SELECT * FROM no_such_table_here");
            EXPECT_EQ(run.exitCode, 1) << path.name << " " << async << "\n" << run.output;
            EXPECT_TRUE(run.has("vxdb: DbExecuteQuery answered 303 (DbErr_RowsetFailed)\n"))
                << path.name << "\n" << run.output;
        }
    }
}

}  // namespace
