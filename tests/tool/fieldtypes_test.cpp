// The field list of vxdb sql names value types and sizes on every logon path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tooldb.h"
#include "toolrun.h"

namespace {

using vxtest::ToolRun;

class FieldTypes : public ::testing::Test {
protected:
    void SetUp() override
    {
        vxtest::UseMachineOdbcDrivers(settings_);
        vxtest::MakeSqliteFile(database_, "CREATE TABLE typed (i INTEGER, t TEXT, v VARCHAR(20), r REAL);"
                                          "INSERT INTO typed VALUES (1, 'a', 'b', 1.5);");
        vxtest::WriteText(settings_.userOdbcIni(),
                          "[typed_dsn]\nDriver=SQLite3\nDatabase=" + database_ + "\n");
    }
    static ToolRun sql(const std::vector<std::string>& logon, const std::string& statement)
    {
        std::string line = "sql ";
        for (const auto& arg : logon) line += "-p " + vxtest::ShellWord(arg) + " ";
        return vxtest::RunToolLine(line + vxtest::ShellWord(statement));
    }

    vxtest::OdbcSettings settings_;
    std::string database_ = settings_.dir().file("typed.db");
};

// Types were printed as bare codes and "no limit" as 4294967295 bytes.
TEST_F(FieldTypes, NamesAndUnlimitedSizes)
{
    struct Case {
        const char* path;
        std::vector<std::string> logon;
        std::string integerLine;
    };
    std::vector<Case> cases = {
        {"SQLite provider", {"Provider=SQLite", "Data Source=" + database_}, "  1 i: int64sValue, 8 bytes\n"},
        {"ODBC DSN-less", {"Provider=MSDASQL", "Extended Properties=Driver=SQLite3;Database=" + database_},
         "  1 i: int32sValue, 4 bytes\n"},
        {"ODBC by DSN", {"Provider=MSDASQL", "Data Source=typed_dsn"}, "  1 i: int32sValue, 4 bytes\n"},
    };
    std::string statement = "SELECT i, t, v, r FROM typed";
    if (const char* port = std::getenv("VXDB_PG_PORT")) {
        cases.push_back({"PostgreSQL",
                         {"Provider=MSDASQL", "Extended Properties=" + vxtest::PostgresDriverString(port),
                          "User ID=" + vxtest::Env("VXDB_PG_USER", "postgres")},
                         "  1 i: int32sValue, 4 bytes\n"});
    }
    for (const auto& c : cases) {
        const bool pg = std::string(c.path) == "PostgreSQL";
        const ToolRun run = sql(c.logon, pg ? "SELECT 1::int AS i, 'a'::text AS t, 'b'::varchar(20) AS v, "
                                              "1.5::float8 AS r"
                                            : statement);
        ASSERT_EQ(run.exitCode, 0) << c.path << "\n" << run.output;
        EXPECT_TRUE(run.has("fields:\n" + c.integerLine + "  2 t: memoValue, no size limit\n"
                            "  3 v: stringValue, 42 bytes\n  4 r: numberValue, 8 bytes\n"))
            << c.path << "\n" << run.output;
        EXPECT_FALSE(run.has("4294967295")) << c.path << "\n" << run.output;
        EXPECT_FALSE(run.has("value type")) << c.path << "\n" << run.output;
    }
}

}  // namespace
