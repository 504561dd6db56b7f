/*
 * Runs the command-line tool's report and sql verbs as a separate process against a SQLite demo
 * database, and compares what it prints with rows read through the SQLite C API or with literal
 * text. Each test goes through one path: the fixture builds the database, a query is passed inline
 * or as a JSON file, and the captured output holds stdout and stderr together. That merging is why
 * asynchronous runs need their polling notes filtered out before a comparison. The last test sends
 * the sql verb through ODBC to PostgreSQL and is skipped unless VXDB_PG_PORT is set.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>

#include "providers/started.h"
#include "tooldb.h"
#include "toolrun.h"

namespace {

using vxtest::ToolRun;

// The rows of a statement as CSV lines, as the tool writes them, straight
// from the engine.
std::string EngineCsv(const std::string& path, const std::string& statement)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* query = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, statement.c_str(), -1, &query, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    std::string csv;
    for (int i = 0; i < sqlite3_column_count(query); ++i) csv += (i ? "," : "") + std::string(sqlite3_column_name(query, i));
    csv += "\n";
    while (sqlite3_step(query) == SQLITE_ROW) {
        for (int i = 0; i < sqlite3_column_count(query); ++i) {
            // SQL NULL comes back as a null pointer and becomes an empty cell. The text belongs to
            // the statement and lasts only until the next step, so it is copied at once.
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(query, i));
            // Values are joined without CSV quoting, while the tool quotes a value holding a
            // comma, quote or newline. Statements passed here must therefore return plain values.
            csv += (i ? "," : "") + std::string(text ? text : "");
        }
        csv += "\n";
    }
    sqlite3_finalize(query);
    sqlite3_close(db);
    return csv;
}

class ReportVerb : public ::testing::Test {
protected:
    void SetUp() override
    {
        vxtest::MakeSqliteFile(database_, vxtest::ReadText(std::string(VX_SOURCE_DIR) + "/examples/demo.sql"));
    }
    ToolRun run(std::vector<std::string> args)
    {
        // The logon options are inserted after the first argument, so args must begin with the
        // verb and must not be empty.
        return vxtest::RunWithLogon(std::move(args), vxtest::SqliteLogon(database_));
    }
    std::string write(const std::string& json)
    {
        // The counter gives each query of a test its own file: query1.json, then query2.json.
        const std::string path = settings_.dir().file("query" + std::to_string(++files_) + ".json");
        vxtest::WriteText(path, json);
        return path;
    }
    // Output lines that are not the polling notes.
    static std::string WithoutPolling(const std::string& output)
    {
        // Each line is kept with its newline, so "n\nx, polling\n1\n" becomes "n\n1\n". A last
        // line without a newline is kept as it is. A data row containing ", polling" would be
        // dropped too, so queries run with --async must not return that text.
        std::string kept;
        size_t at = 0;
        while (at < output.size()) {
            const size_t end = output.find('\n', at);
            const std::string line = output.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
            if (line.find(", polling") == std::string::npos) kept += line;
            at = end == std::string::npos ? output.size() : end + 1;
        }
        return kept;
    }

    // Must stay declared before database_, whose initializer asks it for the directory; members
    // are initialized in declaration order.
    vxtest::OdbcSettings settings_;
    std::string database_ = settings_.dir().file("demo.db");
    int files_ = 0;
};

// Has to stay equivalent to examples/shipped-by-country.json, sort order included, because the
// rows are compared as one text.
const char* const SHIPPED_BY_COUNTRY =
    "SELECT c.country, SUM(l.quantity) FROM customers c JOIN orders o ON c.customer_id = o.customer_id "
    "JOIN order_lines l ON o.order_id = l.order_id WHERE o.status = 'shipped' AND o.order_date >= '2025-04-01' "
    "GROUP BY c.country ORDER BY 2 DESC";

// The example report gives the engine's own rows, synchronously and polled.
TEST_F(ReportVerb, ExampleReportMatchesTheEngine)
{
    const std::string example = std::string(VX_SOURCE_DIR) + "/examples/shipped-by-country.json";
    const std::string expected = EngineCsv(database_, SHIPPED_BY_COUNTRY);
    for (const char* async : {"", "--async"}) {
        std::vector<std::string> args = {"report", "--csv", example};
        if (*async) args.push_back(async);
        const ToolRun result = run(args);
        ASSERT_EQ(result.exitCode, 0) << result.output;
        // Both texts are cut at their first newline below, which removes the header line. If
        // either had no newline, substr would throw and the test would fail.
        const std::string csv = WithoutPolling(result.output);
        // The header names are the driver's; the rows must be the engine's.
        EXPECT_EQ(csv.substr(csv.find('\n')), expected.substr(expected.find('\n'))) << async << "\n" << csv;
    }
}

TEST_F(ReportVerb, ShowSqlTableAndLimit)
{
    const std::string example = std::string(VX_SOURCE_DIR) + "/examples/shipped-by-country.json";
    const ToolRun shown = run({"report", "--show-sql", "--max-records", "2", example});
    ASSERT_EQ(shown.exitCode, 0) << shown.output;
    EXPECT_TRUE(shown.has("sql: SELECT ")) << shown.output;
    // The limit has to appear in the SQL itself, which shows that it is handed to the engine and
    // not only applied while printing.
    EXPECT_TRUE(shown.has(" LIMIT 2")) << shown.output;
    EXPECT_TRUE(shown.has("fields:\n  1 country: memoValue, no size limit\n")) << shown.output;
    EXPECT_TRUE(shown.has("(2 records)\n")) << shown.output;
}

TEST_F(ReportVerb, SelectionsParametersAndTopN)
{
    // Every case starts with "{" and this fragment, which is why the JSON after it begins with a
    // comma.
    const std::string tables = R"("tables": [{"name": "products", "alias": "p"}])";
    // Rows are compared in order, so each pair sorts both sides the same way. In the like case,
    // '%2_' matches names whose last character but one is 2, such as "Product 21". In the topN
    // case, a count of 2 corresponds to ordering by the sum and LIMIT 2.
    struct Case {
        std::string json;
        std::string statement;  // the same rows straight from the engine
    } cases[] = {
        {"{" + tables + R"(, "fields": ["p.name"], "where": {"field": "p.category", "op": "in", "value": ["Tools", "Office"]},
             "sort": ["p.name"]})",
         "SELECT name FROM products WHERE category IN ('Tools', 'Office') ORDER BY name"},
        {"{" + tables + R"(, "fields": ["p.product_id"], "where": {"or": [
             {"field": "p.product_id", "op": "between", "value": [3, 5]},
             {"field": "p.name", "op": "like", "value": "%2_"}]}, "sort": [{"field": "p.product_id", "descending": true}]})",
         "SELECT product_id FROM products WHERE product_id BETWEEN 3 AND 5 OR name LIKE '%2_' ORDER BY 1 DESC"},
        {"{" + tables + R"(, "fields": ["p.category", {"field": "p.product_id", "summary": "count"}],
             "groupBy": ["p.category"], "sort": ["p.category"]})",
         "SELECT category, COUNT(product_id) FROM products GROUP BY category ORDER BY category"},
        {"{" + tables + R"(, "fields": ["p.name"], "where": {"field": "p.product_id", "op": "<", "value": {"parameter": "upTo"}},
             "parameters": [{"name": "upTo", "type": "int32", "value": 4}], "sort": ["p.name"]})",
         "SELECT name FROM products WHERE product_id < 4 ORDER BY name"},
        {"{" + tables + R"(, "fields": ["p.category", {"field": "p.product_id", "summary": "sum"}],
             "groupBy": ["p.category"], "sort": [{"field": "p.product_id", "summary": "sum", "descending": true}],
             "topN": [{"group": "p.category", "summary": {"field": "p.product_id", "summary": "sum"}, "count": 2}]})",
         "SELECT category, SUM(product_id) FROM products GROUP BY category ORDER BY 2 DESC LIMIT 2"},
        {"{" + tables + R"(, "fields": ["p.name"], "where": {"field": "p.name", "op": "starts with", "value": "Product 1"},
             "sort": ["p.name"]})",
         "SELECT name FROM products WHERE name LIKE 'Product 1%' ORDER BY name"},
        {"{" + tables + R"(, "fields": ["p.name"], "where": {"field": "p.name", "op": "is not null"}, "maxRecords": 3,
             "sort": ["p.name"]})",
         "SELECT name FROM products ORDER BY name LIMIT 3"},
    };
    for (const auto& c : cases) {
        const ToolRun result = run({"report", "--csv", write(c.json)});
        // A failed run ends the whole loop, whereas a mismatch in the rows is recorded and the
        // next case still runs.
        ASSERT_EQ(result.exitCode, 0) << c.json << "\n" << result.output;
        const std::string expected = EngineCsv(database_, c.statement);
        EXPECT_EQ(result.output.substr(result.output.find('\n')), expected.substr(expected.find('\n'))) << c.json;
    }
}

TEST_F(ReportVerb, SqlVerbValuesAndCsvQuoting)
{
    // The fixture has already filled this file, so the table is added beside the demo tables. Its
    // rows cover a blob with a leading zero byte, NULLs, an empty blob, non-ASCII text, and a text
    // with comma, quotes and newline.
    vxtest::MakeSqliteFile(database_,
                           "CREATE TABLE odd (n INTEGER, t TEXT, b BLOB);"
                           "INSERT INTO odd VALUES (1, 'plain', x'00ff10'), (NULL, 'a, \"quoted\"\nline', NULL),"
                           " (3, 'Grüße 東京', x'');");
    const ToolRun table = run({"sql", "SELECT n, t, b FROM odd ORDER BY rowid"});
    ASSERT_EQ(table.exitCode, 0) << table.output;
    EXPECT_TRUE(table.has("0x00ff10")) << table.output;
    EXPECT_TRUE(table.has("NULL")) << table.output;
    EXPECT_TRUE(table.has("Grüße 東京")) << table.output;
    // Counts rows, not printed lines: the second row's text contains a newline.
    EXPECT_TRUE(table.has("(3 records)\n")) << table.output;

    const ToolRun csv = run({"sql", "--csv", "SELECT n, t FROM odd ORDER BY rowid"});
    ASSERT_EQ(csv.exitCode, 0) << csv.output;
    // The whole output is compared, so CSV must carry no record count. NULL is an empty cell
    // before the comma, and the second text is enclosed in quotes with its inner quotes doubled.
    EXPECT_EQ(csv.output, "n,t\n1,plain\n,\"a, \"\"quoted\"\"\nline\"\n3,Grüße 東京\n");

    const ToolRun limited = run({"sql", "--max-records", "1", "--csv", "SELECT n FROM odd ORDER BY rowid"});
    ASSERT_EQ(limited.exitCode, 0) << limited.output;
    EXPECT_EQ(limited.output, "n\n1\n");
}

TEST_F(ReportVerb, FailuresPrintTheErrorRecords)
{
    const ToolRun missing = run({"sql", "SELECT * FROM no_such_table"});
    EXPECT_EQ(missing.exitCode, 1) << missing.output;
    EXPECT_TRUE(missing.has("vxdb: DbExecuteQuery answered ")) << missing.output;
    EXPECT_TRUE(missing.has("  error ")) << missing.output;

    // Here the mistake is in the query description, a field its table does not have, and it must
    // end with the same exit code and error records as failing SQL.
    const ToolRun badField = run({"report", write(R"({"tables": [{"name": "products"}], "fields": ["nope"]})")});
    EXPECT_EQ(badField.exitCode, 1) << badField.output;
    EXPECT_TRUE(badField.has("  error ")) << badField.output;
}

class PostgresReport : public ReportVerb {
protected:
    void SetUp() override
    {
        // Skipping in SetUp also keeps the test body from running, so the body can read the
        // variable without checking it for null.
        if (!std::getenv("VXDB_PG_PORT")) GTEST_SKIP() << "VXDB_PG_PORT is not set";
        ReportVerb::SetUp();
        vxtest::UseMachineOdbcDrivers(settings_);
    }
};

TEST_F(PostgresReport, SqlThroughOdbc)
{
    const std::string driver = vxtest::PostgresDriverString(std::getenv("VXDB_PG_PORT"));
    // Calls RunTool directly because run() would add the SQLite logon. generate_series supplies
    // the rows, so nothing has to be created or dropped on the server.
    const ToolRun result = vxtest::RunTool({"sql", "--async", "--csv", "-p", "Provider=MSDASQL", "-p",
                                            "Extended Properties=" + driver, "-p",
                                            "User ID=" + vxtest::Env("VXDB_PG_USER", "postgres"),
                                            "SELECT g AS n, 'row ' || g AS label FROM generate_series(1, 3) g ORDER BY g"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(WithoutPolling(result.output), "n,label\n1,row 1\n2,row 2\n3,row 3\n");
}

}  // namespace
