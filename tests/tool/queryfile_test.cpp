/*
 * Checks how the tool refuses faulty query files and faulty command lines, in both cases with exit
 * 2. The first test writes each JSON text to a file of its own, hands it to the report verb and
 * looks for a message naming the place of the fault, such as fields[0] or where.value[1]. It also
 * checks that no logon was reported, since a file has to be found faulty before the database is
 * involved. The second test runs the report, sql, tables and table verbs with missing, surplus or
 * malformed arguments.
 */
#include <gtest/gtest.h>

#include <string>

#include "tooldb.h"
#include "toolrun.h"

namespace {

using vxtest::RunTool;
using vxtest::ToolRun;

class QueryFile : public ::testing::Test {
protected:
    // Returns the path of a new file holding the text. The counter is raised before use, so a test
    // gets query1.json, query2.json and so on, and an earlier file is not overwritten.
    std::string write(const std::string& json)
    {
        const std::string path = settings_.dir().file("query" + std::to_string(++files_) + ".json");
        vxtest::WriteText(path, json);
        return path;
    }
    vxtest::TestSettings settings_;
    int files_ = 0;
};

// A fragment without its outer braces, so a case can put "{" before it and add further keys after
// it. It declares only the aliases o and c, which is why x.a and z in the cases below name no
// table.
const std::string TABLES = R"("tables": [{"name": "orders", "alias": "o"}, {"name": "customers", "alias": "c"}])";

// A selection of `depth` nested "and" groups.
std::string Nested(int depth)
{
    // Builds the opening groups, one comparison, then the closing brackets: Nested(2) gives
    // {"and": [{"and": [comparison]}]}. A loop builds the text, so a great depth costs no
    // recursion here.
    std::string text;
    for (int i = 0; i < depth; ++i) text += R"({"and": [)";
    text += R"({"field": "o.a", "op": "=", "value": 1})";
    for (int i = 0; i < depth; ++i) text += "]}";
    return text;
}

// Each file is refused before the driver is asked anything, with a message
// that names the place.
TEST_F(QueryFile, FaultsAreNamedAndRefused)
{
    // Most cases break one rule in an otherwise plain file, so the expected text, a part of the
    // output, points at that rule. The 100000 nested groups make about 1.1 million characters and
    // must meet the limit of 64 levels, not exhaust the stack. The last case declares q and refers
    // to Q and r: the fault is expected at or[1], since Q matches q without regard to case.
    struct Case {
        std::string json;
        std::string message;
    } cases[] = {
        {"{\"tables\": [", "is not valid JSON"},
        {"[1, 2]", "wants a JSON object"},
        {"{" + TABLES + ", \"fields\": [\"o.a\"], \"colour\": 1}", "unknown key \"colour\""},
        {R"({"fields": ["a"]})", "has no \"tables\""},
        {R"({"tables": {"name": "t"}, "fields": ["a"]})", "tables: wants an array"},
        {R"({"tables": [], "fields": ["a"]})", "tables: is empty"},
        {R"({"tables": [{"name": 3}], "fields": ["a"]})", "tables[0].name: wants a text"},
        {R"({"tables": [{"name": "t", "type": "cube"}], "fields": ["a"]})", "tables[0].type: \"cube\" is none of"},
        {R"({"tables": [{"name": "t"}, {"name": "t"}], "fields": ["t.a"]})", "repeats the alias \"t\""},
        {"{" + TABLES + "}", "fields: names no field"},
        {"{" + TABLES + R"(, "fields": ["x.a"]})", "fields[0]: \"x.a\" names no table"},
        {"{" + TABLES + R"(, "fields": [{"field": "o.a", "summary": "median"}]})", "fields[0].summary"},
        {"{" + TABLES + R"(, "fields": [7]})", "fields[0]: wants an object"},
        {"{" + TABLES + R"(, "fields": ["o.a"], "where": {"field": "o.a", "op": "~", "value": 1}})", "where.op"},
        {"{" + TABLES + R"(, "fields": ["o.a"], "where": {"field": "o.a", "op": "in", "value": 1}})",
         "where.value: wants a list"},
        {"{" + TABLES + R"(, "fields": ["o.a"], "where": {"field": "o.a", "op": "in", "value": []}})",
         "is an empty list"},
        {"{" + TABLES + R"(, "fields": ["o.a"], "where": {"field": "o.a", "op": "=", "value": {"date": "2025-02-30"}}})",
         "\"2025-02-30\" is no YYYY-MM-DD"},
        {"{" + TABLES + R"(, "fields": ["o.a"], "where": {"field": "o.a", "op": "=", "value": {"time": "25:00:00"}}})",
         "is no HH:MM:SS"},
        {"{" + TABLES + R"(, "fields": ["o.a"], "where": {"field": "o.a", "op": "=", "value": {"decimal": "1.2.3"}}})",
         "is no decimal number"},
        {"{" + TABLES + R"(, "fields": ["o.a"], "where": {"field": "o.a", "op": "between", "value": 3}})",
         "where.value: wants [FROM, TO]"},
        {"{" + TABLES + R"(, "fields": ["o.a"], "where": {"and": {"field": "o.a"}}})", "where.and: wants an array"},
        {"{" + TABLES + R"(, "fields": ["o.a"], "joins": {"join": "inner", "left": "o", "right": "z", "on": {}}})",
         "joins.right: \"z\" is no table"},
        {"{" + TABLES + R"(, "fields": ["o.a"], "joins": {"join": "sideways", "left": "o", "right": "c"}})",
         "joins.join"},
        {"{" + TABLES + R"(, "fields": ["o.a"], "joins": {"join": "inner", "left": "o", "right": "c"}})",
         "joins: has no \"on\""},
        {"{" + TABLES + R"(, "fields": ["o.a"], "sort": [{"field": "o.a", "descending": "yes"}]})",
         "sort[0].descending: wants true or false"},
        {"{" + TABLES + R"(, "fields": ["o.a"], "parameters": [{"name": "p", "type": "blob"}]})",
         "parameters[0].type"},
        {"{" + TABLES + R"(, "fields": ["o.a"], "parameters": [{"name": "p", "type": "date", "value": "soon"}]})",
         "parameters[0].value: \"soon\" is no YYYY-MM-DD"},
        {"{" + TABLES + R"(, "fields": ["o.a"], "topN": [{"group": "o.a", "summary": "o.b", "count": 1.5}]})",
         "topN[0].count: wants a whole number"},
        {"{" + TABLES + R"(, "fields": ["o.a"], "maxRecords": -1})", "maxRecords: wants a number"},
        {"{" + TABLES + R"(, "fields": ["o.a"], "where": {"field": "o.a", "op": "in", "value": [1, [2]]}})",
         "where.value[1]: a list holds single values only"},
        {"{" + TABLES + R"(, "fields": ["o.a"], "where": )" + Nested(100000) + "}", "nests deeper than 64 levels"},
        // A reference to an undeclared parameter once reached the driver, which answered 12 with no text.
        {"{" + TABLES + R"(, "fields": ["o.a"], "where": {"field": "o.a", "op": "=", "value": {"parameter": "p"}}})",
         "where.value.parameter: names the parameter \"p\", which \"parameters\" does not declare"},
        {"{" + TABLES + R"(, "fields": ["o.a"], "parameters": [{"name": "q", "value": 1}], )"
                        R"("having": {"or": [{"field": "o.a", "op": "=", "value": {"parameter": "Q"}}, )"
                        R"({"field": "o.a", "op": "<", "value": {"parameter": "r"}}]}})",
         "having.or[1].value.parameter: names the parameter \"r\""},
    };
    for (const auto& c : cases) {
        // The logon names a provider but no data source. That is enough, because the file is to be
        // refused before a logon is tried.
        const ToolRun run = RunTool({"report", "-p", "Provider=SQLite", write(c.json)});
        // Exit 2 puts the fault in the input; a logon or a statement that fails gives 1.
        EXPECT_EQ(run.exitCode, 2) << c.json << "\n" << run.output;
        EXPECT_TRUE(run.has(c.message)) << c.json << "\n" << run.output;
        // A failed logon prints the name DbLogonServer, so finding it would mean the tool went
        // past the file and on to the driver.
        EXPECT_FALSE(run.has("DbLogonServer")) << run.output;
    }
}

TEST_F(QueryFile, UsageErrors)
{
    // A sound file, so that the report cases using it fail for their options or surplus arguments
    // and not for the JSON.
    const std::string good = write("{" + TABLES + R"(, "fields": ["o.a"]})");
    // 4294967296 is 2 to the power of 32, one more than an unsigned 32-bit number holds; it must
    // be refused, not wrapped round to 0. In the same way -1 must not turn into a huge limit.
    // Options that end the line, such as --name, lack their value.
    const std::vector<std::vector<std::string>> cases = {
        {"report"},
        {"report", good, good},
        {"report", "--show-sql"},
        {"report", "--bogus", good},
        {"report", "--max-records", "-1", good},
        {"report", "--max-records", "4294967296", good},
        {"report", "--max-records"},
        {"report", settings_.dir().file("absent.json")},
        {"sql"},
        {"sql", ""},
        {"sql", "SELECT 1", "SELECT 2"},
        {"sql", "--max-records", "x", "SELECT 1"},
        {"tables", "--kinds", "table,cube"},
        {"tables", "--max", "lots"},
        {"tables", "--name"},
        {"tables", "stray"},
        {"table"},
        {"table", "a", "b"},
        {"table", "--wide", "a"},
    };
    for (const auto& args : cases) {
        std::string line;
        // Quoting keeps "SELECT 1" a single argument; split at the space, it would be a different
        // usage error from the one meant.
        for (const auto& arg : args) line += vxtest::ShellWord(arg) + " ";
        const ToolRun run = vxtest::RunToolLine(line);
        EXPECT_EQ(run.exitCode, 2) << line << "\n" << run.output;
    }
}

}  // namespace
