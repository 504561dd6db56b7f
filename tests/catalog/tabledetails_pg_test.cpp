// The table detail exports on PostgreSQL through psqlODBC, checked against
// the engine's own catalog read with psql (information_schema and
// pg_catalog): two schemas holding tables of the same name, quoted,
// mixed-case and Unicode names, a composite key referred to by a composite
// foreign key, a table of 1,000 columns, and procedures and functions with
// input, output and input-output parameters, defaults and result sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "catalog/tabledetails_fixture.h"
#include "support/psql.h"
#include "dbcommon/vtconvert.h"
#include "ado/serverh.h"

using TamLib500::FromUtf8;
using vxtest::FieldSeen;
using vxtest::IndexSeen;
using vxtest::KeySeen;
using vxtest::ParameterSeen;

namespace {

std::string WideTableSql()
{
    std::string sql = "CREATE TABLE sales.wide(";
    for (int i = 1; i <= 1000; ++i) sql += (i > 1 ? ", c" : "c") + std::to_string(i) + (i % 2 ? " int" : " text");
    return sql + ");";
}

std::string LongDefault() { return std::string(300, 'x'); }

std::string PgObjects()
{
    return "CREATE SCHEMA sales; CREATE SCHEMA \"Hr ß\";"
           "CREATE TABLE sales.customers(id int PRIMARY KEY, region text, code varchar(12), name text NOT NULL,"
           " \"Mixed Case\" numeric(10,2), \"顧客\" bytea, born date, seen timestamp, ok boolean, score float8,"
           " UNIQUE(region, code));"
           "CREATE TABLE sales.\"Order Lines\"(order_id int, line int, cust int REFERENCES sales.customers(id),"
           " region text, code varchar(12), qty bigint, PRIMARY KEY(order_id, line),"
           " CONSTRAINT \"lines to customers\" FOREIGN KEY(region, code) REFERENCES sales.customers(region, code));"
           "CREATE INDEX \"ix lines\" ON sales.\"Order Lines\"(line DESC, cust);"
           "CREATE TABLE sales.notes(order_id int, line int, body text,"
           " FOREIGN KEY(order_id, line) REFERENCES sales.\"Order Lines\"(order_id, line));"
           "CREATE TABLE sales.empty(a int);"
           "CREATE TABLE \"Hr ß\".customers(staff_id int PRIMARY KEY, \"Grüße\" text);"
           "CREATE TABLE \"Hr ß\".\"Order Lines\"(x int REFERENCES \"Hr ß\".customers(staff_id));"
           "CREATE VIEW sales.big AS SELECT id, name FROM sales.customers;" +
           WideTableSql() +
           "CREATE PROCEDURE sales.all_kinds(IN a int, OUT b text, INOUT c numeric, IN d text DEFAULT '" +
           LongDefault() +
           "') LANGUAGE plpgsql AS $$ BEGIN b := d; c := c + a; END $$;"
           "CREATE FUNCTION sales.get_orders(since date, lim int DEFAULT 10) RETURNS TABLE(order_id int, qty bigint)"
           " LANGUAGE sql AS 'SELECT order_id, qty FROM sales.\"Order Lines\" LIMIT lim';"
           "CREATE FUNCTION sales.customer_rows() RETURNS SETOF sales.customers LANGUAGE sql"
           " AS 'SELECT * FROM sales.customers';"
           "CREATE FUNCTION sales.\"Count Them\"(n int DEFAULT 42) RETURNS int LANGUAGE sql AS 'SELECT n';"
           "CREATE TABLE sales.calls(at timestamp);"
           "CREATE FUNCTION sales.log_and_list() RETURNS TABLE(n int) LANGUAGE sql"
           " AS 'INSERT INTO sales.calls VALUES (now()); SELECT 1';"
           "CREATE FUNCTION sales.slow() RETURNS int LANGUAGE sql AS 'SELECT 1 FROM pg_sleep(30)';"
           "CREATE FUNCTION sales.io_kinds(IN a int, OUT b text, INOUT c numeric, IN d text DEFAULT 'd')"
           " LANGUAGE sql AS 'SELECT d || a, c + a';";
}

class PgDetails : public vxtest::TableDetails {
protected:
    static void SetUpTestSuite()
    {
        if (!vxtest::HavePgServer()) return;
        database_ = new vxtest::PgDatabase("details");
        database_->run(PgObjects());
    }
    static void TearDownTestSuite()
    {
        delete database_;
        database_ = nullptr;
    }
    void SetUp() override
    {
        TableDetails::SetUp();
        if (!database_) GTEST_SKIP() << "VXDB_PG_PORT is not set";
        const std::u16string driver =
            FromUtf8("Driver=PostgreSQL Unicode;Server=" + vxtest::PgEnv("VXDB_PG_HOST", "127.0.0.1") +
                     ";Port=" + vxtest::PgEnv("VXDB_PG_PORT", "5432") + ";Database=" + database_->name() + ";BoolsAsChar=0");
        const std::u16string user = FromUtf8(vxtest::PgEnv("VXDB_PG_USER", "postgres"));
        ASSERT_NE(logon({{u"Provider", u"MSDASQL"}, {u"Extended Properties", driver.c_str()}, {u"User ID", user.c_str()}}),
                  nullptr);
    }

    // The value type of each SQL type name that information_schema gives.
    static uint32_t ExpectedType(const std::string& dataType)
    {
        static const std::map<std::string, uint32_t> types = {
            {"integer", int32sValue}, {"text", memoValue}, {"character varying", stringValue},
            {"numeric", decimalValue}, {"bytea", blobValue}, {"date", dateValue},
            {"timestamp without time zone", datetimeValue}, {"boolean", booleanValue},
            {"double precision", numberValue}, {"bigint", int64sValue}};
        const auto it = types.find(dataType);
        return it == types.end() ? 999 : it->second;
    }
    std::vector<FieldSeen> engineFields(const std::string& schema, const std::string& table)
    {
        std::vector<FieldSeen> out;
        for (const auto& row : database_->run("SELECT column_name, data_type FROM information_schema.columns WHERE "
                                              "table_schema = " + vxtest::PgLiteral(schema) + " AND table_name = " +
                                              vxtest::PgLiteral(table) + " ORDER BY ordinal_position"))
            out.push_back({row[0], ExpectedType(row[1])});
        return out;
    }
    std::map<std::string, IndexSeen> engineIndexes(const std::string& schema, const std::string& table)
    {
        std::map<std::string, IndexSeen> out;
        const auto rows = database_->run(
            "SELECT i.relname, x.indisprimary, x.indisunique, a.attname FROM pg_index x"
            " JOIN pg_class i ON i.oid = x.indexrelid JOIN pg_class t ON t.oid = x.indrelid"
            " JOIN pg_namespace n ON n.oid = t.relnamespace"
            " CROSS JOIN LATERAL unnest(x.indkey) WITH ORDINALITY AS k(attnum, pos)"
            " JOIN pg_attribute a ON a.attrelid = t.oid AND a.attnum = k.attnum"
            " WHERE n.nspname = " + vxtest::PgLiteral(schema) + " AND t.relname = " + vxtest::PgLiteral(table) + " ORDER BY i.relname, k.pos");
        for (const auto& row : rows) {
            IndexSeen& index = out[row[0]];
            index.primaryKey = row[1] == "t";
            index.unique = row[2] == "t";
            index.columns.push_back(row[3]);
        }
        return out;
    }
    // Keys as pg_constraint holds them, each column pair in key order.
    std::vector<KeySeen> engineKeys(const std::string& where)
    {
        std::map<std::string, KeySeen> byName;
        const auto rows = database_->run(
            "SELECT c.conname, fn.nspname, ft.relname, pn.nspname, pt.relname, fa.attname, pa.attname"
            " FROM pg_constraint c JOIN pg_class ft ON ft.oid = c.conrelid JOIN pg_namespace fn ON fn.oid = ft.relnamespace"
            " JOIN pg_class pt ON pt.oid = c.confrelid JOIN pg_namespace pn ON pn.oid = pt.relnamespace"
            " CROSS JOIN LATERAL unnest(c.conkey, c.confkey) WITH ORDINALITY AS k(fk, pk, pos)"
            " JOIN pg_attribute fa ON fa.attrelid = ft.oid AND fa.attnum = k.fk"
            " JOIN pg_attribute pa ON pa.attrelid = pt.oid AND pa.attnum = k.pk"
            " WHERE c.contype = 'f' AND " + where + " ORDER BY c.conname, k.pos");
        const std::string catalog = database_->name();
        for (const auto& row : rows) {
            KeySeen& key = byName[row[1] + "." + row[0]];
            key.name = row[0];
            key.foreignTable = catalog + "." + row[1] + "." + row[2];
            key.primaryTable = catalog + "." + row[3] + "." + row[4];
            key.pairs.emplace_back(row[5], row[6]);
        }
        std::vector<KeySeen> out;
        for (auto& [name, key] : byName) out.push_back(key);
        std::sort(out.begin(), out.end());
        return out;
    }

    static vxtest::PgDatabase* database_;
};
vxtest::PgDatabase* PgDetails::database_ = nullptr;

// Fault guarded: a column missing, out of order, of the wrong type, or taken
// from the table of the same name in the other schema.
TEST_F(PgDetails, FieldsAreTheEnginesColumns)
{
    struct Case {
        std::string schema, table;
    };
    for (const Case& c : std::vector<Case>{{"sales", "customers"}, {"sales", "Order Lines"}, {"sales", "notes"},
                                            {"sales", "empty"}, {"sales", "wide"}, {"sales", "big"},
                                            {"Hr ß", "customers"}, {"Hr ß", "Order Lines"}}) {
        const DbTableInfo* record = table(FromUtf8(c.schema + "." + c.table));
        if (c.schema != "sales") record = ownRecord(FromUtf8(c.table), TableType_Table,
                                                    {FromUtf8(database_->name()), FromUtf8(c.schema)});
        EXPECT_EQ(fields(record), engineFields(c.schema, c.table)) << c.schema << "." << c.table;
    }
    EXPECT_EQ(fields(table(u"sales.wide")).size(), 1000u);
}

// Fault guarded: an index's columns out of key order, indexes of the other
// schema's table mixed in, or wrong flags.
TEST_F(PgDetails, IndexesAreTheEngines)
{
    for (const char* name : {"customers", "Order Lines", "notes", "empty"})
        EXPECT_EQ(indexes(table(FromUtf8(std::string("sales.") + name))), engineIndexes("sales", name)) << name;
    const DbTableInfo* hr = ownRecord(u"customers", TableType_Table, {FromUtf8(database_->name()), u"Hr ß"});
    EXPECT_EQ(indexes(hr), engineIndexes("Hr ß", "customers"));
}

// Fault guarded: composite keys split or crossed, keys of the same-named
// tables in the other schema mixed in, or the direction confused.
TEST_F(PgDetails, ForeignKeysInBothDirections)
{
    const DbTableInfo* customers = table(u"sales.customers");
    const DbTableInfo* lines = table(u"sales.Order Lines");
    const DbTableInfo* notes = table(u"sales.notes");
    const std::vector<KeySeen> held = engineKeys("fn.nspname = 'sales' AND ft.relname = 'Order Lines'");
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(keys(nullptr, lines), held);
    EXPECT_EQ(keys(customers, nullptr), engineKeys("pn.nspname = 'sales' AND pt.relname = 'customers'"));
    EXPECT_EQ(keys(customers, lines), held);
    EXPECT_EQ(keys(lines, nullptr), engineKeys("pn.nspname = 'sales' AND pt.relname = 'Order Lines'"));
    EXPECT_EQ(keys(nullptr, notes), engineKeys("fn.nspname = 'sales' AND ft.relname = 'notes'"));
    EXPECT_TRUE(keys(notes, nullptr).empty());
    const DbTableInfo* hrLines = ownRecord(u"Order Lines", TableType_Table, {FromUtf8(database_->name()), u"Hr ß"});
    EXPECT_EQ(keys(nullptr, hrLines), engineKeys("fn.nspname = 'Hr ß' AND ft.relname = 'Order Lines'"));
}

// The parameters of the engine's routines as pg_proc holds them, in order:
// directions as ADO numbers them, table columns of RETURNS TABLE left out
// (they are result columns), a function's return value first when it has
// no output parameters and returns no set.
std::vector<ParameterSeen> EngineParameters(const vxtest::PgDatabase& db, const std::string& routine)
{
    static const std::map<std::string, uint32_t> types = {{"integer", int32sValue}, {"text", memoValue},
                                                          {"numeric", decimalValue}, {"date", dateValue},
                                                          {"bigint", int64sValue}};
    const auto typeOf = [&](const std::string& name) {
        const auto it = types.find(name);
        return it == types.end() ? 999u : it->second;
    };
    std::vector<ParameterSeen> out;
    const std::string where = "p.pronamespace = 'sales'::regnamespace AND p.proname = '" + routine + "'";
    for (const auto& row : db.run("SELECT format_type(p.prorettype, NULL) FROM pg_proc p WHERE " + where +
                                  " AND p.prokind = 'f' AND NOT p.proretset AND p.proallargtypes IS NULL"))
        out.push_back({"", 4, typeOf(row[0]), "-", true});
    const auto rows = db.run(
        "SELECT coalesce(a.name, ''), a.mode, format_type(a.type, NULL) FROM pg_proc p CROSS JOIN LATERAL unnest("
        "coalesce(p.proallargtypes, p.proargtypes::oid[]), coalesce(p.proargnames, array_fill(''::text, "
        "ARRAY[p.pronargs])), coalesce(p.proargmodes, array_fill('i'::\"char\", ARRAY[p.pronargs]))) WITH ORDINALITY "
        "AS a(type, name, mode, pos) WHERE " + where + " AND a.mode <> 't' ORDER BY a.pos");
    for (const auto& row : rows) {
        const uint32_t direction = row[1] == "i" ? 1 : row[1] == "o" ? 2 : row[1] == "b" ? 3 : 0;
        // The driver reports no defaults: what the engine declares stays on the server.
        out.push_back({row[0], direction, typeOf(row[2]), "-", true});
    }
    return out;
}

// The result columns the engine declares for a routine: its table or OUT
// columns, or the columns of the row type it returns a set of.
std::vector<FieldSeen> EngineResultColumns(const vxtest::PgDatabase& db, const std::string& routine)
{
    static const std::map<std::string, uint32_t> types = {{"integer", int32sValue}, {"bigint", int64sValue}};
    std::vector<FieldSeen> out;
    for (const auto& row : db.run(
             "SELECT a.name, format_type(a.type, NULL) FROM pg_proc p CROSS JOIN LATERAL unnest(p.proallargtypes, "
             "p.proargnames, p.proargmodes) WITH ORDINALITY AS a(type, name, mode, pos) WHERE p.pronamespace = "
             "'sales'::regnamespace AND p.proname = '" + routine + "' AND a.mode IN ('t', 'o', 'b') ORDER BY a.pos"))
        out.push_back({row[0], types.count(row[1]) ? types.at(row[1]) : 999u});
    return out;
}

// Fault guarded: a direction read in OLE DB's numbering (output and
// input-output swapped), a parameter lost, or the wrong type.
TEST_F(PgDetails, ProcedureParametersAreTheEngines)
{
    for (const char* name : {"all_kinds", "get_orders", "customer_rows", "Count Them"})
        EXPECT_EQ(parameters(table(FromUtf8(std::string("sales.") + name))), EngineParameters(*database_, name))
            << name;
    // All four kinds, in ADO's numbering.
    const std::vector<ParameterSeen> kinds = parameters(table(u"sales.all_kinds"));
    ASSERT_EQ(kinds.size(), 4u);
    EXPECT_EQ(kinds[1].direction, 2u);  // OUT b
    EXPECT_EQ(kinds[2].direction, 3u);  // INOUT c
    EXPECT_EQ(parameters(table(u"sales.Count Them")).at(0).direction, 4u);
}

// Fault guarded: a record named Proc(name) looked up under its whole name by
// one export and under the bare name by the other.
TEST_F(PgDetails, ProcRecordsNameTheirProcedure)
{
    const DbTableInfo* proc =
        ownRecord(u"Proc(get_orders)", TableType_StoredProc, {FromUtf8(database_->name()), u"sales"});
    EXPECT_EQ(parameters(proc), EngineParameters(*database_, "get_orders"));
    EXPECT_EQ(fields(proc), EngineResultColumns(*database_, "get_orders"));
    // Too short to hold a name: taken as it is, and found nowhere.
    for (const char16_t* odd : {u"Proc(", u"Proc()", u"proc"}) {
        const DbTableInfo* record = ownRecord(odd, TableType_StoredProc, {FromUtf8(database_->name()), u"sales"});
        EXPECT_TRUE(parameters(record).empty()) << TamLib500::ToUtf8(odd);
    }
}

// Fault guarded: result columns that the driver describes taken by running
// the procedure anyway, or a function without a description left without
// columns.
TEST_F(PgDetails, ResultColumnsFromTheDescriptionOrByRunning)
{
    EXPECT_EQ(fields(table(u"sales.get_orders")), EngineResultColumns(*database_, "get_orders"));
    // A set of rows of a table: that table's columns.
    EXPECT_EQ(fields(table(u"sales.customer_rows")), engineFields("sales", "customers"));
    // A scalar function is run (with a placeholder for its input) and its one
    // column named as the engine names it.
    EXPECT_EQ(fields(table(u"sales.Count Them")), (std::vector<FieldSeen>{{"Count Them", int32sValue}}));
    // Described: never run, so its side effect does not happen.
    EXPECT_EQ(fields(table(u"sales.log_and_list")), (std::vector<FieldSeen>{{"n", int32sValue}}));
    EXPECT_EQ(database_->run("SELECT count(*) FROM sales.calls"), (std::vector<std::vector<std::string>>{{"0"}}));
}

// Fault guarded: a function whose only columns are its output parameters run
// with a NULL argument for each output, which the server cannot match.
TEST_F(PgDetails, OutputParametersAreTheColumnsOfTheRun)
{
    EXPECT_EQ(fields(table(u"sales.io_kinds")), (std::vector<FieldSeen>{{"b", memoValue}, {"c", decimalValue}}));
    const DbTableInfo* proc = ownRecord(u"Proc(io_kinds)", TableType_StoredProc, {FromUtf8(database_->name()), u"sales"});
    EXPECT_EQ(fields(proc), (std::vector<FieldSeen>{{"b", memoValue}, {"c", decimalValue}}));
    // The catalog tells no procedure from a function, so a procedure is
    // called as a function and refused by the server: a failure, reported.
    uint32_t count = 0;
    DbFieldInfo** array = nullptr;
    vxtest::DetailErrors errors;
    EXPECT_NE(DbFetchTableFields(handle_, table(u"sales.all_kinds"), 0, nullptr, nullptr, &count, &array,
                                 &errors.info),
              0u);
    EXPECT_EQ(count, 0u);
    EXPECT_NE(errors.info, nullptr);
    DbFreeFieldList(count, array);
}

// Fault guarded: a command table's markers not asked of the driver.
TEST_F(PgDetails, CommandTablesTakeTheirMarkersFromTheDriver)
{
    const auto markers = parameters(commandRecord(u"byId", u"SELECT * FROM sales.customers WHERE id = ? AND born < ?"));
    // The types the server gives the markers: those of the columns compared.
    EXPECT_EQ(markers, (std::vector<ParameterSeen>{{"", 1, int32sValue, "-", true}, {"", 1, dateValue, "-", true}}));
    EXPECT_TRUE(parameters(commandRecord(u"none", u"SELECT * FROM sales.customers")).empty());
}

// Fault guarded: a procedure run to learn its columns without any time limit.
TEST_F(PgDetails, RunningIsBoundByTheLogonsTimeLimit)
{
    const std::u16string driver =
        FromUtf8("Driver=PostgreSQL Unicode;Server=" + vxtest::PgEnv("VXDB_PG_HOST", "127.0.0.1") +
                 ";Port=" + vxtest::PgEnv("VXDB_PG_PORT", "5432") + ";Database=" + database_->name());
    const std::u16string user = FromUtf8(vxtest::PgEnv("VXDB_PG_USER", "postgres"));
    ASSERT_NE(logon({{u"Provider", u"MSDASQL"},
                     {u"Extended Properties", driver.c_str()},
                     {u"User ID", user.c_str()},
                     {u"MaxTimeFetchLimit", u"1"}}),
              nullptr);
    uint32_t count = 0;
    DbFieldInfo** array = nullptr;
    vxtest::DetailErrors errors;
    // Without the limit the function would end after 30 seconds with its column.
    EXPECT_NE(DbFetchTableFields(handle_, table(u"sales.slow"), 0, nullptr, nullptr, &count, &array, &errors.info), 0u);
    EXPECT_EQ(count, 0u);
    EXPECT_NE(errors.info, nullptr);
    DbFreeFieldList(count, array);
}

}  // namespace
