// Top-N rules of a query file run by vxdb report on every logon path.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tooldb.h"
#include "toolrun.h"

namespace {

using vxtest::ToolRun;

const char* const SALES_ROWS = "('Oslo', 10), ('Oslo', 5), (NULL, 30), ('Rome', 20), ('Lima', 1)";

class TopNReport : public ::testing::Test {
protected:
    void SetUp() override
    {
        vxtest::UseMachineOdbcDrivers(settings_);
        vxtest::MakeSqliteFile(database_, "CREATE TABLE " + table_ + " (city TEXT, amount INTEGER);"
                                          "INSERT INTO " + table_ + " VALUES " + SALES_ROWS + ";");
        // unixODBC keeps what it read of odbc.ini: a new name for each test.
        static int made = 0;
        const std::string dsn = "topn_dsn_" + std::to_string(++made);
        vxtest::WriteText(settings_.userOdbcIni(), "[" + dsn + "]\nDriver=SQLite3\nDatabase=" + database_ + "\n");
        paths_ = {{"SQLite provider", {"Provider=SQLite", "Data Source=" + database_}},
                  {"ODBC DSN-less", {"Provider=MSDASQL", "Extended Properties=Driver=SQLite3;Database=" + database_}},
                  {"ODBC by DSN", {"Provider=MSDASQL", "Data Source=" + dsn}}};
        if (std::getenv("VXDB_PG_PORT")) {
            ASSERT_TRUE(vxtest::PsqlRun("CREATE TABLE " + table_ + " (city text, amount int); INSERT INTO " + table_ +
                                        " VALUES " + SALES_ROWS));
            pgMade_ = true;
            paths_.push_back({"PostgreSQL",
                              {"Provider=MSDASQL",
                               "Extended Properties=" + vxtest::PostgresDriverString(vxtest::Env("VXDB_PG_PORT", "")),
                               "User ID=" + vxtest::Env("VXDB_PG_USER", "postgres")}});
        }
    }
    void TearDown() override
    {
        if (pgMade_) vxtest::PsqlRun("DROP TABLE " + table_);
    }
    ToolRun report(const std::vector<std::string>& logon, const std::string& json)
    {
        const std::string file = settings_.dir().file("query.json");
        vxtest::WriteText(file, json);
        std::string line = "report --csv ";
        for (const auto& arg : logon) line += "-p " + vxtest::ShellWord(arg) + " ";
        return vxtest::RunToolLine(line + vxtest::ShellWord(file));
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

    struct LogonPath {
        const char* name;
        std::vector<std::string> logon;
    };
    vxtest::OdbcSettings settings_;
    std::string database_ = settings_.dir().file("sales.db");
    std::string table_ = "topn_sales_" + std::to_string(getpid());
    std::vector<LogonPath> paths_;
    bool pgMade_ = false;
};

// The NULL group took one of the two places and was then dropped.
TEST_F(TopNReport, TheNullGroupIsOneOfTheGroups)
{
    for (const auto& path : paths_) {
        const ToolRun run = report(path.logon, query(false));
        ASSERT_EQ(run.exitCode, 0) << path.name << "\n" << run.output;
        const std::string rows = run.output.substr(run.output.find('\n') + 1);
        EXPECT_EQ(rows, ",30\nRome,20\n") << path.name << "\n" << run.output;
    }
}

// An "Others" rule was dropped silently and every group came back.
TEST_F(TopNReport, AnOthersGroupIsRefusedWithAClearError)
{
    for (const auto& path : paths_) {
        const ToolRun run = report(path.logon, query(true));
        EXPECT_EQ(run.exitCode, 1) << path.name << "\n" << run.output;
        EXPECT_TRUE(run.has("\"Others\" group is not supported")) << path.name << "\n" << run.output;
        EXPECT_FALSE(run.has("Lima")) << path.name << "\n" << run.output;
    }
}

}  // namespace
