// vxdb table with the table's fields, indexes, foreign keys and parameters,
// on the demo database and on PostgreSQL.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tooldb.h"
#include "toolrun.h"

namespace {

using vxtest::ToolRun;

// The output line that begins with `start` (cells are padded, so a name and
// its separator), or empty.
std::string LineStarting(const std::string& output, const std::string& start)
{
    // The first matching line wins, and rfind with position 0 tests only the line's beginning. The
    // space callers put after a name keeps "a " from matching a line that begins with "alias".
    for (size_t at = 0; at < output.size();) {
        const size_t end = output.find('\n', at);
        const std::string line = output.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (line.rfind(start, 0) == 0) return line;
        if (end == std::string::npos) break;
        at = end + 1;
    }
    // Cells turns this empty line into a single empty cell, so a caller using at(1) gets an
    // exception and the test fails instead of reading out of range.
    return {};
}

// The cells of a text-table line, trimmed.
std::vector<std::string> Cells(const std::string& line)
{
    // Splits at each bar: "total | decimalValue" gives {"total", "decimalValue"}. There is always
    // one cell more than there are bars.
    std::vector<std::string> cells;
    for (size_t from = 0;;) {
        const size_t bar = line.find('|', from);
        std::string cell = line.substr(from, bar == std::string::npos ? std::string::npos : bar - from);
        cell.erase(0, cell.find_first_not_of(' '));
        // For a cell of spaces only, the line above has already erased everything;
        // find_last_not_of then returns npos, npos + 1 wraps to 0, and erasing from 0 is harmless.
        cell.erase(cell.find_last_not_of(' ') + 1);
        cells.push_back(cell);
        if (bar == std::string::npos) break;
        from = bar + 1;
    }
    return cells;
}

class DemoTableVerb : public ::testing::Test {
protected:
    void SetUp() override
    {
        vxtest::MakeSqliteFile(database_, vxtest::ReadText(std::string(VX_SOURCE_DIR) + "/examples/demo.sql"));
    }
    ToolRun run(std::vector<std::string> args)
    {
        // args must begin with the verb, since the logon options are inserted right after it.
        return vxtest::RunWithLogon(std::move(args), vxtest::SqliteLogon(database_));
    }
    // The engine's columns of a table with their declared types.
    std::vector<std::pair<std::string, std::string>> engineColumns(const std::string& table)
    {
        sqlite3* db = nullptr;
        sqlite3_open(database_.c_str(), &db);
        sqlite3_stmt* stmt = nullptr;
        // The table name is placed between single quotes as it is, so it must not contain one
        // itself. Ordering by cid gives the columns as declared.
        sqlite3_prepare_v2(db, ("SELECT name, type FROM pragma_table_info('" + table + "') ORDER BY cid").c_str(), -1,
                           &stmt, nullptr);
        std::vector<std::pair<std::string, std::string>> out;
        while (sqlite3_step(stmt) == SQLITE_ROW)
            out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                             reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)));
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return out;
    }
    // database_ is initialized from this member, so the order of the two declarations matters.
    vxtest::TestSettings settings_;
    std::string database_ = settings_.dir().file("demo.db");
};

// Fault guarded: fields missing from the tool's table view, or value types
// shown only by number.
TEST_F(DemoTableVerb, FieldsWithTypesByName)
{
    const ToolRun out = run({"table", "order_lines"});
    ASSERT_EQ(out.exitCode, 0) << out.output;
    // Maps declared SQLite types to the names the tool prints. A type missing here makes at()
    // throw below, so a new type in this demo table needs an entry.
    const std::map<std::string, std::string> typeNames = {
        {"INTEGER", "int64sValue"}, {"NUMERIC", "decimalValue"}, {"TEXT", "memoValue"}, {"DATE", "dateValue"}};
    const auto columns = engineColumns("order_lines");
    // Without this check an empty column list would skip the loop and the test would prove nothing
    // about the types.
    ASSERT_EQ(columns.size(), 5u);
    for (const auto& [name, type] : columns) {
        const std::vector<std::string> cells = Cells(LineStarting(out.output, name + " "));
        // A field missing from the output yields one cell, so this stops the test before cells[1]
        // is read.
        ASSERT_GE(cells.size(), 4u) << name << "\n" << out.output;
        EXPECT_EQ(cells[1], typeNames.at(type)) << name;
    }
    EXPECT_TRUE(out.has("(5 fields)\n")) << out.output;
    // Without the options, nothing but the fields.
    EXPECT_FALSE(out.has("indexes:")) << out.output;
    EXPECT_FALSE(out.has("parameters:")) << out.output;
}

// Fault guarded: an index's columns out of order or keys shown from one
// side only.
TEST_F(DemoTableVerb, IndexesAndKeysBothWays)
{
    const ToolRun lines = run({"table", "--indexes", "--keys", "order_lines"});
    ASSERT_EQ(lines.exitCode, 0) << lines.output;
    // SQLite itself names the index behind a primary key or unique constraint this way. The last
    // cell lists the columns in key order, so order_id must come before line_no.
    EXPECT_EQ(Cells(LineStarting(lines.output, "sqlite_autoindex_order_lines_1 ")),
              (std::vector<std::string>{"sqlite_autoindex_order_lines_1", "yes", "yes", "order_id, line_no"}))
        << lines.output;
    const size_t held = lines.output.find("keys it holds:");
    const size_t referring = lines.output.find("keys referring to it:");
    ASSERT_NE(held, std::string::npos) << lines.output;
    ASSERT_NE(referring, std::string::npos) << lines.output;
    // Takes the text between the two headings, so a key listed only under the second one cannot
    // satisfy the checks below. This relies on the held keys being printed first.
    const std::string heldPart = lines.output.substr(held, referring - held);
    // The extra spaces are column padding: order_id is filled to the width of product_id, and
    // main.orders to that of main.products.
    EXPECT_NE(heldPart.find("main.order_lines | order_id   | main.orders   | order_id"), std::string::npos)
        << lines.output;
    EXPECT_NE(heldPart.find("main.order_lines | product_id | main.products | product_id"), std::string::npos)
        << lines.output;
    // The search starts at the second heading, so the zero count has to belong to the referring
    // keys.
    EXPECT_NE(lines.output.find("(0 keys)", referring), std::string::npos) << lines.output;

    const ToolRun orders = run({"table", "--keys", "orders"});
    ASSERT_EQ(orders.exitCode, 0) << orders.output;
    const size_t ordersReferring = orders.output.find("keys referring to it:");
    ASSERT_NE(ordersReferring, std::string::npos) << orders.output;
    // This is the key found above among those order_lines holds, now seen from the table it refers
    // to.
    EXPECT_NE(orders.output.find("main.order_lines | order_id | main.orders | order_id", ordersReferring),
              std::string::npos)
        << orders.output;
    // orders holds its key to customers.
    EXPECT_NE(orders.output.substr(0, ordersReferring).find("main.customers"), std::string::npos) << orders.output;
}

TEST_F(DemoTableVerb, TablesHaveNoParameters)
{
    // Asking a table for parameters is no error: the heading is still printed, with a count of
    // zero.
    const ToolRun out = run({"table", "--parameters", "customers"});
    ASSERT_EQ(out.exitCode, 0) << out.output;
    EXPECT_TRUE(out.has("parameters:\n")) << out.output;
    EXPECT_TRUE(out.has("(0 parameters)\n")) << out.output;
}

using vxtest::PsqlRun;

class PostgresTableVerb : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("VXDB_PG_PORT")) GTEST_SKIP() << "VXDB_PG_PORT is not set";
        vxtest::UseMachineOdbcDrivers(settings_);
        const std::string s = schema_;
        // The composite key and the index name their columns in opposite orders, (ha, hb) and (hb,
        // ha), so a listing that sorted them would fail one of the checks. psql runs the
        // statements of one -c string as a single transaction, so a failure leaves no half-built
        // schema.
        ASSERT_TRUE(PsqlRun("CREATE SCHEMA " + s + ";"
                            "CREATE TABLE " + s + ".heads(a int, b text, total numeric(10,2), PRIMARY KEY(a, b));"
                            "CREATE TABLE " + s + ".rows(n int, ha int, hb text, CONSTRAINT rows_to_heads"
                            " FOREIGN KEY(ha, hb) REFERENCES " + s + ".heads(a, b));"
                            "CREATE INDEX rows_by_head ON " + s + ".rows(hb, ha);"
                            "CREATE FUNCTION " + s + ".pick(x int, y text DEFAULT 'q') RETURNS TABLE(a int, b text)"
                            " LANGUAGE sql AS 'SELECT a, b FROM " + s + ".heads WHERE a = x'"));
        created_ = true;
    }
    void TearDown() override
    {
        // TearDown runs even after a skipped or failed SetUp; created_ limits the drop to a schema
        // this test really made. CASCADE takes the tables and the function with it.
        if (created_) PsqlRun("DROP SCHEMA " + schema_ + " CASCADE");
    }
    ToolRun run(std::vector<std::string> args)
    {
        return vxtest::RunWithLogon(std::move(args), vxtest::PostgresLogon());
    }
    vxtest::OdbcSettings settings_;
    // The process id keeps test processes running at the same time on one server from using the
    // same schema.
    std::string schema_ = "tool_details_" + std::to_string(getpid());
    bool created_ = false;
};

// Fault guarded: the tool's view of a PostgreSQL table or function missing
// its key columns in order, its composite key or its parameters.
TEST_F(PostgresTableVerb, TableKeysAndFunctionParameters)
{
    const ToolRun rows = run({"table", "--indexes", "--keys", schema_ + ".rows"});
    ASSERT_EQ(rows.exitCode, 0) << rows.output;
    EXPECT_EQ(Cells(LineStarting(rows.output, "hb ")).at(1), "memoValue") << rows.output;
    EXPECT_EQ(Cells(LineStarting(rows.output, "rows_by_head ")),
              (std::vector<std::string>{"rows_by_head", "no", "no", "hb, ha"}))
        << rows.output;
    const std::vector<std::string> key = Cells(LineStarting(rows.output, "rows_to_heads "));
    // The cells run from the constraint name through the holding table and its columns to the
    // referenced table and its columns. The sixth is only counted, not compared.
    ASSERT_EQ(key.size(), 6u) << rows.output;
    EXPECT_EQ(key[1], "postgres." + schema_ + ".rows");
    // Position matters across the two column lists: ha pairs with a, and hb with b.
    EXPECT_EQ(key[2], "ha, hb");
    EXPECT_EQ(key[3], "postgres." + schema_ + ".heads");
    EXPECT_EQ(key[4], "a, b");

    const ToolRun heads = run({"table", "--indexes", "--keys", schema_ + ".heads"});
    ASSERT_EQ(heads.exitCode, 0) << heads.output;
    EXPECT_EQ(Cells(LineStarting(heads.output, "heads_pkey ")),
              (std::vector<std::string>{"heads_pkey", "yes", "yes", "a, b"}))
        << heads.output;
    EXPECT_EQ(Cells(LineStarting(heads.output, "total ")).at(1), "decimalValue") << heads.output;
    // The constraint is declared on rows, so it can show up here only as a key that points to
    // heads.
    EXPECT_TRUE(heads.has("rows_to_heads ")) << heads.output;  // a key referring to it

    const ToolRun pick = run({"table", "--parameters", schema_ + ".pick"});
    ASSERT_EQ(pick.exitCode, 0) << pick.output;
    // A PostgreSQL function is reported under the type name procedure.
    EXPECT_TRUE(pick.has("type: procedure\n")) << pick.output;
    // In a parameter line the second cell is the direction and the third the value type, while in
    // a field line the type is already the second cell.
    EXPECT_EQ(Cells(LineStarting(pick.output, "x ")).at(1), "input") << pick.output;
    EXPECT_EQ(Cells(LineStarting(pick.output, "y ")).at(2), "memoValue") << pick.output;
    // Its result columns are its fields.
    EXPECT_EQ(Cells(LineStarting(pick.output, "a ")).at(1), "int32sValue") << pick.output;
    // Only a and b from RETURNS TABLE count as fields; the parameters x and y are not included.
    EXPECT_TRUE(pick.has("(2 fields)\n")) << pick.output;
}

}  // namespace
