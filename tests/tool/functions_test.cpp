// vxdb functions and vxdb expr on the SQLite provider, the SQLite3 ODBC driver
// and PostgreSQL through psqlODBC.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tooldb.h"
#include "toolrun.h"

namespace {

using vxtest::ToolRun;

// Each test gets its own database file and path list, and loops over the paths so that one set of
// expectations holds for each provider. SetUp has to finish first, because the logons in paths_
// point at the file it makes.
class FunctionVerbs : public ::testing::Test {
protected:
    void SetUp() override
    {
        vxtest::UseMachineOdbcDrivers(settings_);
        // The join expression below multiplies items.price by notes.item_id, so both tables must
        // exist. notes stays empty, as only the type of an expression is asked for.
        vxtest::MakeSqliteFile(database_, "CREATE TABLE items (id INTEGER, name TEXT, price REAL);"
                                          "INSERT INTO items VALUES (1, 'bolt', 0.25);"
                                          "CREATE TABLE notes (item_id INTEGER, note TEXT);");
        paths_ = {{"SQLite provider", {"Provider=SQLite", "Data Source=" + database_}},
                  {"SQLite3 ODBC", {"Provider=MSDASQL", "Extended Properties=Driver=SQLite3;Database=" + database_}}};
        // Without VXDB_PG_PORT the loops run over the two SQLite paths only and the tests still
        // pass, so a green run alone does not show that PostgreSQL was tried.
        if (const char* port = std::getenv("VXDB_PG_PORT"))
            paths_.push_back({"PostgreSQL",
                              {"Provider=MSDASQL", "Extended Properties=" + vxtest::PostgresDriverString(port),
                               "User ID=" + vxtest::Env("VXDB_PG_USER", "postgres")}});
    }
    static ToolRun run(const std::string& verb, const std::vector<std::string>& logon,
                       const std::vector<std::string>& rest)
    {
        // The verb goes in bare and must be a plain word. Logon properties and arguments pass
        // through ShellWord because they hold spaces, semicolons, quotes, stars and bars that the
        // shell would act on.
        std::string line = verb + " ";
        for (const auto& arg : logon) line += "-p " + vxtest::ShellWord(arg) + " ";
        for (const auto& arg : rest) line += vxtest::ShellWord(arg) + " ";
        return vxtest::RunToolLine(line);
    }

    struct Path {
        const char* name;
        std::vector<std::string> logon;
    };
    vxtest::OdbcSettings settings_;
    // Initialised from settings_, so it must stay declared after it.
    std::string database_ = settings_.dir().file("items.db");
    std::vector<Path> paths_;
};

// The catalogue was not reachable from the tool: every category with its count and the SQL types of Convert.
TEST_F(FunctionVerbs, FunctionsPrintsTheCatalogue)
{
    for (const auto& path : paths_) {
        const ToolRun got = run("functions", path.logon, {});
        EXPECT_EQ(got.exitCode, 0) << path.name << "\n" << got.output;
        // The opening bracket is part of each count, so "(5 functions)" cannot be met by "(15
        // functions)". "(1 function)" also holds the tool to the singular.
        for (const char* text : {"Aggregate\n", "Conversion\n", "Numeric\n", "String\n", "System\n", "Date/Time\n",
                                 "(5 functions)", "(24 functions)", "(19 functions)", "(3 functions)",
                                 "(17 functions)", "(1 function)", "stringValue, int32uValue",
                                 "Convert takes an SQL type: SQL_BIGINT (currencyValue)", "SQL_WVARCHAR (memoValue)"})
            EXPECT_TRUE(got.has(text)) << path.name << ": " << text << "\n" << got.output;
    }
}

// An expression's type was not reachable from the tool, and a wrong one must fail with the server's message.
TEST_F(FunctionVerbs, ExprPrintsTheServersTypeOrItsError)
{
    for (const auto& path : paths_) {
        const bool pg = std::string(path.name) == "PostgreSQL";
        const ToolRun bare = run("expr", path.logon, {"1+1"});
        EXPECT_EQ(bare.exitCode, 0) << path.name << "\n" << bare.output;
        EXPECT_TRUE(bare.has("expression: 1+1\ntype: ")) << path.name << "\n" << bare.output;
        // The exact type is pinned for PostgreSQL only; the other paths just have to print a type
        // line.
        if (pg) {
            EXPECT_TRUE(bare.has("type: int32sValue, 4 bytes")) << bare.output;
        }

        const ToolRun text = run("expr", path.logon, {"'a' || 'b'"});
        EXPECT_EQ(text.exitCode, 0) << path.name << "\n" << text.output;
        if (pg) continue;  // the SQLite file's tables are not on the server
        // Arguments after the expression name the tables its columns come from, here one for each
        // side of the product.
        const ToolRun joined = run("expr", path.logon, {"items.price * notes.item_id", "items", "notes"});
        EXPECT_EQ(joined.exitCode, 0) << path.name << "\n" << joined.output;
        const ToolRun wrong = run("expr", path.logon, {"no_such_column + 1", "items"});
        EXPECT_EQ(wrong.exitCode, 1) << path.name << "\n" << wrong.output;
        EXPECT_TRUE(wrong.has("no such column")) << path.name << "\n" << wrong.output;
    }
    // Exit 2 marks a faulty command line, unlike the 1 above for an expression the server rejects:
    // expr lacks its expression, and functions takes no argument such as "x".
    EXPECT_EQ(vxtest::RunTool({"expr", "-p", "Provider=SQLite", "-p", "Data Source=" + database_}).exitCode, 2);
    EXPECT_EQ(vxtest::RunTool({"functions", "-p", "Provider=SQLite", "-p", "Data Source=" + database_, "x"}).exitCode,
              2);
}

}  // namespace
