// Top-N rules of a query file run by vxdb report on every logon path.
#include <string>

#include "toolpaths.h"

namespace {

class TopNReport : public vxtest::ToolPaths {
protected:
    void SetUp() override
    {
        makeTable("city TEXT, amount INTEGER", "city text, amount int",
                  "('Oslo', 10), ('Oslo', 5), (NULL, 30), ('Rome', 20), ('Lima', 1)");
    }
    std::string query(bool others) const
    {
        return R"({"tables": [{"name": ")" + table_ + R"(", "alias": "s"}],
            "fields": ["s.city", {"field": "s.amount", "summary": "sum"}], "groupBy": ["s.city"],
            "sort": [{"field": "s.amount", "summary": "sum", "descending": true}],
            "topN": [{"group": "s.city", "summary": {"field": "s.amount", "summary": "sum"}, "count": 2,
                      "largest": true, "ties": false, "others": )" +
               std::string(others ? "true" : "false") + "}]}";
    }
};

// The NULL group took one of the two places and was then dropped.
TEST_F(TopNReport, TheNullGroupIsOneOfTheGroups)
{
    for (const auto& path : paths_) {
        const vxtest::ToolRun run = report(path.logon, query(false));
        ASSERT_EQ(run.exitCode, 0) << path.name << "\n" << run.output;
        EXPECT_EQ(Rows(run), ",30\nRome,20\n") << path.name << "\n" << run.output;
    }
}

// An "Others" rule was dropped silently and every group came back.
TEST_F(TopNReport, AnOthersGroupIsRefusedWithAClearError)
{
    for (const auto& path : paths_) {
        const vxtest::ToolRun run = report(path.logon, query(true));
        EXPECT_EQ(run.exitCode, 1) << path.name << "\n" << run.output;
        EXPECT_TRUE(run.has("\"Others\" group is not supported")) << path.name << "\n" << run.output;
        EXPECT_FALSE(run.has("Lima")) << path.name << "\n" << run.output;
    }
}

}  // namespace
