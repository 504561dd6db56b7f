/*
 * Runs the tool's tables and table verbs against real databases and checks the exit code and
 * pieces of the printed text. One fixture builds a small SQLite file for each test; the other
 * creates a schema on a PostgreSQL server and drops it afterwards, skipping when no server is
 * configured. Both put their own logon behind a run helper, so a test names just the verb and its
 * options. Filter tests for both databases are tables of cases that go through the same listing
 * check, and the expected counts depend on exactly what the fixtures create.
 */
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
        // Three tables and one view: the counts expected below, such as 4 by default and 5 with
        // the system table, change with any object added here.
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
    // Must stay declared after settings_, whose scratch directory its initializer uses.
    std::string database_ = settings_.dir().file("shop.db");
};

// The line of the output that holds the text, or empty.
std::string LineOf(const std::string& output, const std::string& text)
{
    // The first occurrence decides, so callers pass text specific enough to hit the wanted line.
    const size_t at = output.find(text);
    if (at == std::string::npos) return std::string();
    // No newline before the match means it is on the first line, which begins at 0. In "ab\ncd\n"
    // a search for "d" finds 4, the newline before it is at 2, and the line is the 2 characters
    // from 3.
    const size_t start = output.rfind('\n', at);
    const size_t begin = start == std::string::npos ? 0 : start + 1;
    // On a last line without a newline the length comes out huge, and substr cuts it to the end of
    // the output.
    return output.substr(begin, output.find('\n', at) - begin);
}

// Each object of the file with its type and qualified name; the engine's
// own catalog table is listed as a system table when system tables are asked
// for (by default only tables and views are).
TEST_F(CatalogVerbs, TablesListsWhatTheFileHolds)
{
    const ToolRun byDefault = run({"tables"});
    ASSERT_EQ(byDefault.exitCode, 0) << byDefault.output;
    EXPECT_TRUE(byDefault.has("(4 tables)\n")) << byDefault.output;
    EXPECT_FALSE(byDefault.has("sqlite_schema")) << byDefault.output;

    const ToolRun all = run({"tables", "--kinds", "table,view,system,synonym,procedure,alias"});
    ASSERT_EQ(all.exitCode, 0) << all.output;
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(all.output.rfind("qualifiers:", 0), 0u) << all.output;
    const std::pair<const char*, const char*> objects[] = {
        {"customers", "table "}, {"cust_notes", "table "}, {"orders", "table "},
        {"big_customers", "view "}, {"sqlite_schema", "system table "},
    };
    for (const auto& [name, type] : objects) {
        // The dot before and the space after make this a whole name: ".customers " is not found in
        // the line of big_customers. A missing object gives an empty line, which fails the prefix
        // test.
        const std::string line = LineOf(all.output, std::string(".") + name + " ");
        EXPECT_EQ(line.rfind(type, 0), 0u) << name << "\n" << all.output;
    }
    EXPECT_TRUE(all.has("(5 tables)\n")) << all.output;
}

// One run of vxdb tables with its options: how many entries it lists, and
// texts that must and must not appear.
struct ListCase {
    std::vector<std::string> options;
    // Written with its opening parenthesis, so that "(1 table)" cannot match inside "(11 tables)".
    std::string count;
    // Looked for anywhere in the output: a bare "customers" would also be satisfied by
    // big_customers, unless that name is listed as absent.
    std::vector<std::string> present;
    std::vector<std::string> absent;
};

std::vector<std::string> TablesWith(const std::vector<std::string>& options)
{
    std::vector<std::string> args = {"tables"};
    args.insert(args.end(), options.begin(), options.end());
    return args;
}

void CheckListing(const ToolRun& result, const ListCase& c)
{
    std::string options;
    for (const auto& option : c.options) options += option + " ";
    // A fatal failure leaves only this function, so the caller goes on with its next case.
    ASSERT_EQ(result.exitCode, 0) << options << "\n" << result.output;
    EXPECT_TRUE(result.has(c.count)) << options << "\n" << result.output;
    for (const auto& name : c.present) EXPECT_TRUE(result.has(name)) << options << name << "\n" << result.output;
    for (const auto& name : c.absent) EXPECT_FALSE(result.has(name)) << options << name << "\n" << result.output;
}

TEST_F(CatalogVerbs, FilterOptions)
{
    // "cust%" has to match from the start of the name, which leaves out big_customers. "cust_n%"
    // leaves out customers, whose sixth letter is m. Table and system kinds together give 3 + 1 =
    // 4. The plain --max cases name no tables, since only the number kept is checked. "MA_N" shows
    // that the owner is matched without regard to case.
    const ListCase cases[] = {
        {{"--kinds", "view"}, "(1 table)", {"big_customers"}, {"orders"}},
        {{"--kinds", "system"}, "(1 table)", {"sqlite_schema"}, {"orders"}},
        {{"--kinds", "table"}, "(3 tables)", {"orders", "customers"}, {"big_customers"}},
        {{"--name", "cust%"}, "(2 tables)", {"customers", "cust_notes"}, {"orders", "big_customers"}},
        // "_" stands for one character, as in SQL LIKE.
        {{"--name", "cust_n%"}, "(1 table)", {"cust_notes"}, {"orders"}},
        {{"--max", "2"}, "(2 tables)", {}, {}},
        {{"--kinds", "procedure,synonym"}, "(0 tables)", {}, {"orders"}},
        // The owner is the schema; --max counts what the owner keeps.
        {{"--owner", "main"}, "(4 tables)", {"orders", "big_customers"}, {"sqlite_schema"}},
        {{"--owner", "main", "--kinds", "table,system"}, "(4 tables)", {"orders", "sqlite_schema"}, {"big_customers"}},
        {{"--owner", "MA_N"}, "(4 tables)", {"orders"}, {}},
        {{"--owner", "nosuch"}, "(0 tables)", {}, {"orders"}},
        {{"--owner", "main", "--max", "2"}, "(2 tables)", {}, {}},
    };
    for (const auto& c : cases) CheckListing(run(TablesWith(c.options)), c);
}

TEST_F(CatalogVerbs, TableShowsOneTable)
{
    const ToolRun view = run({"table", "big_customers"});
    ASSERT_EQ(view.exitCode, 0) << view.output;
    EXPECT_TRUE(view.has("name: big_customers\n")) << view.output;
    EXPECT_TRUE(view.has("type: view\n")) << view.output;
    EXPECT_TRUE(view.has("usable in SQL: yes\n")) << view.output;

    // An unknown name must end in a failing exit code with the call's error number, not in an
    // empty description.
    const ToolRun absent = run({"table", "no_such_table"});
    EXPECT_EQ(absent.exitCode, 1) << absent.output;
    EXPECT_TRUE(absent.has("DbFetchTableInfoEx answered 230")) << absent.output;
}

using vxtest::PsqlRun;

class PostgresCatalogVerbs : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping here keeps the test body from running, but TearDown still runs.
        if (!std::getenv("VXDB_PG_PORT")) GTEST_SKIP() << "VXDB_PG_PORT is not set";
        vxtest::UseMachineOdbcDrivers(settings_);
        ASSERT_TRUE(PsqlRun("CREATE SCHEMA " + schema_ + "; CREATE TABLE " + schema_ + ".items (id int); CREATE VIEW " +
                            schema_ + ".items_v AS SELECT * FROM " + schema_ + ".items"));
        // Set only once the schema exists, so TearDown sends no DROP after a skip or a failed
        // creation.
        created_ = true;
    }
    void TearDown() override
    {
        // CASCADE also removes the tables and functions that single tests add to the schema.
        if (created_) PsqlRun("DROP SCHEMA " + schema_ + " CASCADE");
    }
    ToolRun run(std::vector<std::string> args)
    {
        return vxtest::RunWithLogon(std::move(args), vxtest::PostgresLogon());
    }
    vxtest::OdbcSettings settings_;
    // The process id keeps test processes running at the same time on one server out of each
    // other's schema.
    std::string schema_ = "tool_catalog_" + std::to_string(getpid());
    bool created_ = false;
};

TEST_F(PostgresCatalogVerbs, SchemaTablesAndOneView)
{
    // Kept to the test's own schema: other tests make tables in the same database.
    const ToolRun list = run({"tables", "--name", "items%", "--owner", schema_});
    ASSERT_EQ(list.exitCode, 0) << list.output;
    EXPECT_TRUE(list.has("\n    " + schema_ + "\n")) << list.output;  // a schema under its catalog
    // The space after the name keeps ".items " from matching the line of items_v.
    EXPECT_EQ(LineOf(list.output, "." + schema_ + ".items ").rfind("table ", 0), 0u) << list.output;
    EXPECT_EQ(LineOf(list.output, "." + schema_ + ".items_v ").rfind("view ", 0), 0u) << list.output;
    EXPECT_TRUE(list.has("(2 tables)\n")) << list.output;

    // Only the schema is given; the catalog in the qualifiers line below must come from the tool.
    const ToolRun view = run({"table", schema_ + ".items_v"});
    ASSERT_EQ(view.exitCode, 0) << view.output;
    EXPECT_TRUE(view.has("qualifiers: postgres " + schema_ + "\n")) << view.output;
    EXPECT_TRUE(view.has("type: view\n")) << view.output;
}

// The server's catalog once buried the tables under thousands of system
// procedures: by default only tables and views are listed; --kinds asks for
// the others. A name that SQL takes only in quotes is quoted in the
// qualified-name column.
TEST_F(PostgresCatalogVerbs, TablesAndViewsByDefaultWithQuotedNames)
{
    // In SQL the second name is "say ""hi""", that is say "hi" with its inner quotes doubled. The
    // listing must print it in that same form.
    ASSERT_TRUE(PsqlRun("CREATE TABLE " + schema_ + ".\"Mixed Case\" (id int); CREATE TABLE " + schema_ +
                        ".\"say \"\"hi\"\"\" (id int); CREATE FUNCTION " + schema_ +
                        ".items_f() RETURNS int LANGUAGE sql AS 'SELECT 1'"));
    const ToolRun list = run({"tables", "--owner", schema_});
    ASSERT_EQ(list.exitCode, 0) << list.output;
    // The fixture's table and view plus the two tables made here; the function is not counted.
    EXPECT_TRUE(list.has("(4 tables)\n")) << list.output;
    EXPECT_FALSE(list.has("procedure ")) << list.output;
    EXPECT_TRUE(list.has("postgres." + schema_ + ".\"Mixed Case\" ")) << list.output;
    EXPECT_TRUE(list.has("postgres." + schema_ + ".\"say \"\"hi\"\"\" ")) << list.output;
    EXPECT_TRUE(list.has("postgres." + schema_ + ".items ")) << list.output;

    // pg_catalog holds the server's many built-in functions, so this shows the default kinds at
    // work where procedures abound.
    const ToolRun all = run({"tables", "--owner", "pg_catalog"});
    ASSERT_EQ(all.exitCode, 0) << all.output;
    EXPECT_FALSE(all.has("procedure ")) << all.output;
    const ToolRun procedures = run({"tables", "--owner", schema_, "--kinds", "procedure"});
    ASSERT_EQ(procedures.exitCode, 0) << procedures.output;
    EXPECT_TRUE(procedures.has("postgres." + schema_ + ".items_f")) << procedures.output;
    // The total says "table" whatever kind of entry was listed.
    EXPECT_TRUE(procedures.has("(1 table)\n")) << procedures.output;
}

// The owner pattern was left unused: every entry was listed whatever owner
// was asked for.
TEST_F(PostgresCatalogVerbs, OwnerPatternKeepsTheEntriesOfMatchingSchemas)
{
    // The name extends schema_, so the exact pattern must leave it out while schema_ followed by
    // "%" takes both schemas: 2 + 1 = 3 entries.
    const std::string other = schema_ + "_b";
    ASSERT_TRUE(PsqlRun("CREATE SCHEMA " + other + "; CREATE TABLE " + other + ".elsewhere (id int)"));
    const ListCase cases[] = {
        {{"--owner", schema_}, "(2 tables)", {"." + schema_ + ".items ", "." + schema_ + ".items_v "}, {"elsewhere"}},
        {{"--owner", other}, "(1 table)", {"." + other + ".elsewhere "}, {".items"}},
        {{"--owner", schema_ + "%"}, "(3 tables)", {".items ", ".elsewhere "}, {"pg_catalog"}},
        {{"--owner", "nosuch"}, "(0 tables)", {}, {".items", ".elsewhere", "pg_catalog"}},
        {{"--owner", schema_, "--max", "1"}, "(1 table)", {}, {"elsewhere"}},
    };
    for (const auto& c : cases) CheckListing(run(TablesWith(c.options)), c);
    // TearDown drops schema_ alone, so this second schema has to go here. The line is reached even
    // when a case fails, because CheckListing returns only from itself.
    PsqlRun("DROP SCHEMA " + other + " CASCADE");
}

}  // namespace
