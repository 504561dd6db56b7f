// The table detail exports on SQLite files, through the SQLite provider and
// through the SQLite3 ODBC driver (DSN-less and by data-source name), checked
// against the engine's own catalog: pragma table_xinfo, index_list,
// index_info and foreign_key_list.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "catalog/tabledetails_fixture.h"
#include "support/sqliterows.h"

using TamLib500::FromUtf8;
using vxtest::FieldSeen;
using vxtest::IndexSeen;
using vxtest::KeySeen;
using vxtest::SqliteRows;

namespace {

std::string WideTableSql()
{
    std::string sql = "CREATE TABLE wide(";
    for (int i = 1; i <= 1000; ++i) sql += (i > 1 ? ", c" : "c") + std::to_string(i) + (i % 2 ? " INTEGER" : " TEXT");
    return sql + ");";
}

const std::string SQLITE_OBJECTS =
    "CREATE TABLE customers(id INTEGER PRIMARY KEY, name TEXT NOT NULL, \"Mixed Case\" REAL, \"顧客 ß\" BLOB,"
    " region TEXT, code VARCHAR(12), born DATE, amount NUMERIC(10,2), UNIQUE(region, code));"
    "CREATE TABLE \"Order Lines\"(order_id INTEGER, line INTEGER, cust INTEGER REFERENCES customers(id),"
    " region TEXT, code VARCHAR(12), qty BIGINT, PRIMARY KEY(order_id, line),"
    " FOREIGN KEY(region, code) REFERENCES customers(region, code));"
    "CREATE INDEX \"ix lines\" ON \"Order Lines\"(line DESC, cust);"
    "CREATE TABLE notes(id INTEGER REFERENCES \"Order Lines\"(order_id), body TEXT);"
    "CREATE TABLE empty(a INTEGER);"
    "CREATE TABLE computed(a INTEGER, b INTEGER GENERATED ALWAYS AS (a * 2) VIRTUAL, c TEXT,"
    " d INTEGER GENERATED ALWAYS AS (a + 1) STORED, e REAL);"
    "CREATE TABLE downward(id INTEGER PRIMARY KEY DESC, v TEXT);"
    "CREATE VIRTUAL TABLE docs USING fts5(title, body);"
    "CREATE VIEW big AS SELECT id, name FROM customers;"
    "INSERT INTO customers(id, name) VALUES (1, 'x');" +
    WideTableSql();

// The names of the columns of SELECT * over a table, as the engine gives them.
std::vector<std::string> SelectStarColumns(const std::string& path, const std::string& table)
{
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    std::string quoted = "\"";
    for (char c : table) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    EXPECT_EQ(sqlite3_prepare_v2(db, ("SELECT * FROM " + quoted + "\"").c_str(), -1, &stmt, nullptr), SQLITE_OK);
    std::vector<std::string> names;
    for (int i = 0; stmt && i < sqlite3_column_count(stmt); ++i) names.emplace_back(sqlite3_column_name(stmt, i));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return names;
}

std::string Literal(const std::string& text)
{
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

enum class Path { Provider, OdbcDriver, OdbcDsn };

std::string PathName(const ::testing::TestParamInfo<Path>& info)
{
    switch (info.param) {
    case Path::Provider: return "Provider";
    case Path::OdbcDriver: return "OdbcDriver";
    case Path::OdbcDsn: return "OdbcDsn";
    }
    return "";
}

class SqliteDetails : public vxtest::TableDetails, public ::testing::WithParamInterface<Path> {
protected:
    void SetUp() override
    {
        TableDetails::SetUp();
        path_ = settings_.dir().file("details.db");
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
        char* message = nullptr;
        ASSERT_EQ(sqlite3_exec(db, SQLITE_OBJECTS.c_str(), nullptr, nullptr, &message), SQLITE_OK)
            << (message ? message : "");
        sqlite3_close(db);
        vxtest::WriteText(settings_.systemOdbcIni(), "[details]\nDriver=SQLite3 Test\nDatabase=" + path_ + "\n");
        const std::u16string file = FromUtf8(path_);
        const std::u16string driver = u"Driver=SQLite3 Test;Database=" + file;
        switch (GetParam()) {
        case Path::Provider: logon({{u"Provider", u"SQLite"}, {u"Data Source", file.c_str()}}); break;
        case Path::OdbcDriver: logon({{u"Provider", u"MSDASQL"}, {u"Extended Properties", driver.c_str()}}); break;
        case Path::OdbcDsn: logon({{u"Provider", u"MSDASQL"}, {u"Data Source", u"details"}}); break;
        }
        ASSERT_NE(handle_, nullptr);
    }
    bool odbc() const { return GetParam() != Path::Provider; }

    // The value type each declared type is read as on this path.
    uint32_t expectedType(const std::string& declared) const
    {
        // The ODBC driver reads TEXT as long text and numbers of any kind as doubles.
        static const std::map<std::string, uint32_t> provider = {
            {"INTEGER", int64sValue}, {"TEXT", memoValue}, {"REAL", numberValue}, {"BLOB", blobValue},
            {"VARCHAR(12)", stringValue}, {"DATE", dateValue}, {"NUMERIC(10,2)", decimalValue},
            {"BIGINT", int64sValue}};
        static const std::map<std::string, uint32_t> driver = {
            {"INTEGER", int32sValue}, {"TEXT", memoValue}, {"REAL", numberValue}, {"BLOB", blobValue},
            {"VARCHAR(12)", stringValue}, {"DATE", dateValue}, {"NUMERIC(10,2)", numberValue},
            {"BIGINT", int64sValue}};
        const auto& map = odbc() ? driver : provider;
        const auto it = map.find(declared);
        return it == map.end() ? 999 : it->second;
    }
    std::vector<FieldSeen> engineFields(const std::string& table)
    {
        std::vector<FieldSeen> out;
        for (const auto& row : SqliteRows(path_, "SELECT name, type FROM pragma_table_xinfo(" + Literal(table) +
                                                     ") WHERE hidden <> 1 ORDER BY cid"))
            out.push_back({row[0], expectedType(row[1])});
        return out;
    }
    std::map<std::string, IndexSeen> engineIndexes(const std::string& table)
    {
        std::map<std::string, IndexSeen> out;
        for (const auto& index :
             SqliteRows(path_, "SELECT name, \"unique\", origin FROM pragma_index_list(" + Literal(table) + ")")) {
            IndexSeen seen{index[2] == "pk", index[1] == "1", {}};
            for (const auto& column :
                 SqliteRows(path_, "SELECT name FROM pragma_index_info(" + Literal(index[0]) + ") ORDER BY seqno"))
                seen.columns.push_back(column[0]);
            out[index[0]] = seen;
        }
        return out;
    }
    // The keys the table holds, as pragma foreign_key_list groups them.
    std::vector<KeySeen> engineKeys(const std::string& table)
    {
        std::map<std::string, KeySeen> byId;
        const std::string sql = "SELECT id, \"table\", \"from\", \"to\" FROM pragma_foreign_key_list(" +
                                Literal(table) + ") ORDER BY id, seq";
        for (const auto& row : SqliteRows(path_, sql)) {
            KeySeen& key = byId[row[0]];
            key.foreignTable = qualifiedName(this->table(FromUtf8(table)));
            key.primaryTable = qualifiedName(this->table(FromUtf8(row[1])));
            key.pairs.emplace_back(row[2], row[3]);
        }
        std::vector<KeySeen> out;
        for (auto& [id, key] : byId) out.push_back(key);
        std::sort(out.begin(), out.end());
        return out;
    }

    std::string path_;
};

// Fault guarded: a column missing, out of order or of the wrong value type.
TEST_P(SqliteDetails, FieldsAreTheEnginesColumnsInOrder)
{
    for (const char* name : {"customers", "Order Lines", "notes", "empty", "wide"}) {
        const std::vector<FieldSeen> expected = engineFields(name);
        EXPECT_EQ(fields(table(FromUtf8(name))), expected) << name;
    }
    EXPECT_EQ(fields(table(u"wide")).size(), 1000u);
    // A view's columns are those of its query.
    const std::vector<std::string> viewColumns = {"id", "name"};
    std::vector<std::string> seen;
    for (const FieldSeen& f : fields(table(u"big"))) seen.push_back(f.name);
    EXPECT_EQ(seen, viewColumns);
}

// Fault guarded: an index's columns out of key order, an index lost, or its
// primary-key and unique flags wrong.
TEST_P(SqliteDetails, IndexesAreTheEnginesInKeyOrder)
{
    for (const char* name : {"customers", "Order Lines", "notes", "empty"}) {
        std::map<std::string, IndexSeen> got = indexes(table(FromUtf8(name)));
        const std::map<std::string, IndexSeen> expected = engineIndexes(name);
        // The rowid key has no index of its own in the engine's list; the
        // provider and the driver each show it, under a name of their own, as
        // the primary key over that one column.
        if (std::string(name) == "customers") {
            const char* rowidKey = odbc() ? "sqlite_autoindex_0" : "sqlite_rowid_pk";
            ASSERT_EQ(got.count(rowidKey), 1u);
            EXPECT_EQ(got[rowidKey], (IndexSeen{true, true, {"id"}}));
            got.erase(rowidKey);
        }
        EXPECT_EQ(got, expected) << name;
    }
}

// Fault guarded: generated columns left out of a table's fields, or a
// virtual table's hidden columns listed, where SELECT * says otherwise.
TEST_P(SqliteDetails, FieldsAreTheColumnsOfSelectStar)
{
    for (const char* name : {"computed", "docs"}) {
        const std::vector<std::string> expected = SelectStarColumns(path_, name);
        std::vector<std::string> seen;
        for (const FieldSeen& f : fields(table(FromUtf8(name)))) seen.push_back(f.name);
        EXPECT_EQ(seen, expected) << name;
    }
    EXPECT_EQ(fields(table(u"computed")), engineFields("computed"));
    EXPECT_EQ(fields(table(u"docs")).size(), 2u);
}

// Fault guarded: a key declared INTEGER PRIMARY KEY DESC, which is no rowid,
// shown twice as primary key: once as the engine's own index and once as an
// invented rowid key.
TEST_P(SqliteDetails, OnePrimaryKeyWhenTheKeyIsNoRowid)
{
    const std::map<std::string, IndexSeen> got = indexes(table(u"downward"));
    EXPECT_EQ(got, engineIndexes("downward"));
    int primaryKeys = 0;
    for (const auto& [name, index] : got) primaryKeys += index.primaryKey;
    EXPECT_EQ(primaryKeys, 1);
}

// Fault guarded: a composite key split into two, its pairs crossed, or a key
// listed from the wrong side.
TEST_P(SqliteDetails, ForeignKeysInBothDirections)
{
    const DbTableInfo* customers = table(u"customers");
    const DbTableInfo* lines = table(u"Order Lines");
    const DbTableInfo* notes = table(u"notes");
    const std::vector<KeySeen> held = engineKeys("Order Lines");
    ASSERT_EQ(held.size(), 2u);
    auto named = [](std::vector<KeySeen> keys) {
        for (KeySeen& k : keys) k.name.clear();  // the engine names no keys
        return keys;
    };
    EXPECT_EQ(named(keys(nullptr, lines)), held);
    // Every key that refers to customers is one that Order Lines holds.
    EXPECT_EQ(named(keys(customers, nullptr)), held);
    EXPECT_EQ(named(keys(customers, lines)), held);
    EXPECT_EQ(named(keys(lines, nullptr)), engineKeys("notes"));
    EXPECT_TRUE(keys(notes, nullptr).empty());
    EXPECT_TRUE(keys(customers, notes).empty());
    // A host record that names the catalog: restricted on the provider, which
    // has catalogs; the ODBC driver has none and is asked without it (the
    // names compared back still decide), so it answers rather than fails.
    const std::vector<KeySeen> byCatalog = keys(nullptr, ownRecord(u"Order Lines", TableType_Table, {u"main"}));
    if (!odbc()) {
        EXPECT_EQ(named(byCatalog), held);
    }
}

// Fault guarded: a table without rows or indexes failing instead of
// answering nothing.
TEST_P(SqliteDetails, EmptyTableAndOtherKinds)
{
    EXPECT_EQ(fields(table(u"empty")), (std::vector<FieldSeen>{{"a", expectedType("INTEGER")}}));
    EXPECT_TRUE(indexes(table(u"empty")).empty());
    EXPECT_TRUE(keys(table(u"empty"), nullptr).empty());
    // Tables and views have no parameters.
    EXPECT_TRUE(parameters(table(u"customers")).empty());
    EXPECT_TRUE(parameters(table(u"big")).empty());
}

// Fault guarded: a command table's markers not asked of the engine, or a
// command it cannot prepare failing the export.
TEST_P(SqliteDetails, CommandTablesTakeTheirMarkersFromTheEngine)
{
    const std::vector<vxtest::ParameterSeen> markers =
        parameters(commandRecord(u"byId", u"SELECT * FROM customers WHERE id = ? AND name = ?"));
    ASSERT_EQ(markers.size(), 2u);
    for (const auto& marker : markers) {
        EXPECT_EQ(marker.direction, 1u);
        // The engine knows no parameter types; the driver calls its markers long texts.
        EXPECT_EQ(marker.valueType, odbc() ? memoValue : stringValue);
    }
    if (!odbc()) {
        // The engine's own names for named markers.
        const auto named = parameters(commandRecord(u"named", u"SELECT * FROM customers WHERE id = :id OR name = @who"));
        ASSERT_EQ(named.size(), 2u);
        EXPECT_EQ(named[0].name, ":id");
        EXPECT_EQ(named[1].name, "@who");
    }
    EXPECT_TRUE(parameters(commandRecord(u"none", u"SELECT * FROM customers")).empty());
    EXPECT_TRUE(parameters(commandRecord(u"bad", u"SELEC nonsense FROM")).empty());
    // A command table without its text is refused.
    EXPECT_TRUE(parameters(ownRecord(u"blank", TableType_Command), 12).empty());
}

INSTANTIATE_TEST_SUITE_P(Paths, SqliteDetails, ::testing::Values(Path::Provider, Path::OdbcDriver, Path::OdbcDsn),
                         PathName);

}  // namespace
