#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tooldb.h"
#include "toolrun.h"

namespace {

using vxtest::RunTool;
using vxtest::ToolRun;

class CatalogVerbs : public ::testing::Test {
protected:
    void SetUp() override
    {
        vxtest::MakeSqliteFile(database_,
                               "CREATE TABLE customers (id INTEGER PRIMARY KEY, name TEXT);"
                               "CREATE TABLE cust_notes (id INTEGER, note TEXT);"
                               "CREATE TABLE orders (id INTEGER PRIMARY KEY, customer_id INTEGER);"
                               "CREATE VIEW big_customers AS SELECT * FROM customers WHERE id > 10;");
    }
    ToolRun run(std::vector<std::string> args)
    {
        return vxtest::RunWithLogon(std::move(args), vxtest::SqliteLogon(database_));
    }
    vxtest::TestSettings settings_;
    std::string database_ = settings_.dir().file("shop.db");
};

// The line of the output that holds the text, or empty.
std::string LineOf(const std::string& output, const std::string& text)
{
    const size_t at = output.find(text);
    if (at == std::string::npos) return std::string();
    const size_t start = output.rfind('\n', at);
    const size_t begin = start == std::string::npos ? 0 : start + 1;
    return output.substr(begin, output.find('\n', at) - begin);
}

// Each object of the file with its type and qualified name; the engine's
// own catalog table is listed as a system table.
TEST_F(CatalogVerbs, TablesListsWhatTheFileHolds)
{
    const ToolRun all = run({"tables"});
    ASSERT_EQ(all.exitCode, 0) << all.output;
    EXPECT_EQ(all.output.rfind("qualifiers:", 0), 0u) << all.output;
    const std::pair<const char*, const char*> objects[] = {
        {"customers", "table "}, {"cust_notes", "table "}, {"orders", "table "},
        {"big_customers", "view "}, {"sqlite_schema", "system table "},
    };
    for (const auto& [name, type] : objects) {
        const std::string line = LineOf(all.output, std::string(".") + name + " ");
        EXPECT_EQ(line.rfind(type, 0), 0u) << name << "\n" << all.output;
    }
    EXPECT_TRUE(all.has("(5 tables)\n")) << all.output;
}

TEST_F(CatalogVerbs, FilterOptions)
{
    struct Case {
        std::vector<std::string> options;
        std::string count;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    } cases[] = {
        {{"--kinds", "view"}, "(1 table)", {"big_customers"}, {"orders"}},
        {{"--kinds", "system"}, "(1 table)", {"sqlite_schema"}, {"orders"}},
        {{"--kinds", "table"}, "(3 tables)", {"orders", "customers"}, {"big_customers"}},
        {{"--name", "cust%"}, "(2 tables)", {"customers", "cust_notes"}, {"orders", "big_customers"}},
        // "_" stands for one character, as in SQL LIKE.
        {{"--name", "cust_n%"}, "(1 table)", {"cust_notes"}, {"orders"}},
        {{"--max", "2"}, "(2 tables)", {}, {}},
        {{"--kinds", "procedure,synonym"}, "(0 tables)", {}, {"orders"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"tables"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ToolRun result = run(args);
        ASSERT_EQ(result.exitCode, 0) << result.output;
        EXPECT_TRUE(result.has(c.count)) << c.options[0] << " " << c.options[1] << "\n" << result.output;
        for (const auto& name : c.present) EXPECT_TRUE(result.has(name)) << name << "\n" << result.output;
        for (const auto& name : c.absent) EXPECT_FALSE(result.has(name)) << name << "\n" << result.output;
    }
}

TEST_F(CatalogVerbs, TableShowsOneTable)
{
    const ToolRun view = run({"table", "big_customers"});
    ASSERT_EQ(view.exitCode, 0) << view.output;
    EXPECT_TRUE(view.has("name: big_customers\n")) << view.output;
    EXPECT_TRUE(view.has("type: view\n")) << view.output;
    EXPECT_TRUE(view.has("usable in SQL: yes\n")) << view.output;

    const ToolRun absent = run({"table", "no_such_table"});
    EXPECT_EQ(absent.exitCode, 1) << absent.output;
    EXPECT_TRUE(absent.has("DbFetchTableInfoEx answered 230")) << absent.output;
}

using vxtest::PsqlRun;

class PostgresCatalogVerbs : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("VXDB_PG_PORT")) GTEST_SKIP() << "VXDB_PG_PORT is not set";
        vxtest::UseMachineOdbcDrivers(settings_);
        ASSERT_TRUE(PsqlRun("CREATE SCHEMA " + schema_ + "; CREATE TABLE " + schema_ + ".items (id int); CREATE VIEW " +
                            schema_ + ".items_v AS SELECT * FROM " + schema_ + ".items"));
        created_ = true;
    }
    void TearDown() override
    {
        if (created_) PsqlRun("DROP SCHEMA " + schema_ + " CASCADE");
    }
    ToolRun run(std::vector<std::string> args)
    {
        return vxtest::RunWithLogon(std::move(args), vxtest::PostgresLogon());
    }
    vxtest::OdbcSettings settings_;
    std::string schema_ = "tool_catalog_" + std::to_string(getpid());
    bool created_ = false;
};

TEST_F(PostgresCatalogVerbs, SchemaTablesAndOneView)
{
    const ToolRun list = run({"tables", "--name", "items%"});
    ASSERT_EQ(list.exitCode, 0) << list.output;
    EXPECT_TRUE(list.has("\n    " + schema_ + "\n")) << list.output;  // a schema under its catalog
    EXPECT_EQ(LineOf(list.output, "." + schema_ + ".items ").rfind("table ", 0), 0u) << list.output;
    EXPECT_EQ(LineOf(list.output, "." + schema_ + ".items_v ").rfind("view ", 0), 0u) << list.output;
    EXPECT_TRUE(list.has("(2 tables)\n")) << list.output;

    const ToolRun view = run({"table", schema_ + ".items_v"});
    ASSERT_EQ(view.exitCode, 0) << view.output;
    EXPECT_TRUE(view.has("qualifiers: postgres " + schema_ + "\n")) << view.output;
    EXPECT_TRUE(view.has("type: view\n")) << view.output;
}

}  // namespace
