// The provider over the SQLite3 ODBC driver: an ANSI-only driver reached
// through the narrow API with UTF-8 text.
#include <sqlite3.h>

#include <set>
#include <string>
#include <vector>

#include "msdasql/odbcconnection.h"
#include "odbc_fixture.h"
#include "support/sqliterows.h"

using namespace dbprov;
using namespace odbctest;

namespace {

// Each test gets a database file of its own, named after the running test, so tests share no
// tables. The open source_ and the file's path are both kept: the path lets a test connect a
// second way, or ask the engine directly.
class SqliteOdbc : public ::testing::Test {
protected:
    void SetUp() override
    {
        path_ = OdbcEnvironment::instance->dir() + "/" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".db";
        // The file of an earlier run must go before the source opens, or the CREATE TABLE
        // statements would meet tables that already exist. The result is ignored, as usually there
        // is nothing to remove.
        std::remove(path_.c_str());
        source_ = OpenSource(u"Extended Properties=Driver=SQLite3 Test;Database=" + U(path_));
    }
    std::string path_;
    std::unique_ptr<DataSource> source_;
};

TEST_F(SqliteOdbc, AnsiDriverIsReachedThroughTheNarrowApi)
{
    msdasql::OdbcConnection c;
    // Goes below the provider to the connection class itself, since isWide() tells which ODBC API
    // was chosen and the rowsets would not show it.
    c.open(u"DRIVER=SQLite3 Test;Database=" + U(path_) + u";", {});
    EXPECT_FALSE(c.isWide());
}

TEST_F(SqliteOdbc, TypesNullsAndUnicodeRoundTrip)
{
    // SQLite types values, not columns, so the column types checked below can only come from these
    // declarations. VARCHAR(20) gives a size of 20, while TEXT, with no length, is described as a
    // long column.
    Exec(*source_, u"CREATE TABLE t (i INTEGER, r REAL, s VARCHAR(20), txt TEXT, d DATE, ts TIMESTAMP, b BLOB)");
    Exec(*source_, u"INSERT INTO t VALUES (42, 2.5, 'é ß 顧客', 'long é', '2024-02-29', '2024-02-29 12:30:00', x'00ff')");
    Exec(*source_, u"INSERT INTO t VALUES (NULL, NULL, NULL, NULL, NULL, NULL, NULL)");
    auto cmd = source_->createCommand();
    // SQLite sorts NULL below every other value, so the descending order puts the row with 42
    // first and the row of nulls second.
    cmd->setText(CommandKind::Text, u"SELECT i, r, s, txt, d, ts, b FROM t ORDER BY i DESC");
    auto rows = cmd->execute({});
    const auto& cols = rows->columns();
    ASSERT_EQ(cols.size(), 7u);
    EXPECT_EQ(cols[2].name, u"s");
    EXPECT_EQ(cols[2].type, adVarChar);
    EXPECT_EQ(cols[2].definedSize, 20);
    EXPECT_EQ(cols[3].type, adLongVarChar);
    EXPECT_TRUE(cols[3].flags & DBCOLUMNFLAGS_ISLONG);
    EXPECT_EQ(cols[4].type, adDBDate);
    EXPECT_EQ(cols[5].type, adDBTimeStamp);
    ASSERT_TRUE(rows->next());
    EXPECT_EQ(CellValue(*rows, 0).i, 42);
    EXPECT_DOUBLE_EQ(CellValue(*rows, 1).d, 2.5);
    EXPECT_EQ(Text(*rows, 2), u"é ß 顧客");
    EXPECT_EQ(Text(*rows, 3), u"long é");
    // DATE counts days from 30 December 1899: 29 February 2024 is day 45351, and 12:30 adds 12.5 /
    // 24 of a day.
    EXPECT_DOUBLE_EQ(CellValue(*rows, 4).d, 45351.0);
    EXPECT_DOUBLE_EQ(CellValue(*rows, 5).d, 45351.0 + 12.5 / 24);
    // The first byte is zero, so a blob handled as terminated text would come back empty.
    EXPECT_EQ(CellValue(*rows, 6).bytes, (std::vector<uint8_t>{0x00, 0xff}));
    ASSERT_TRUE(rows->next());
    for (uint32_t c = 0; c < 7; ++c) EXPECT_EQ(CellValue(*rows, c).kind, Value::Kind::Null) << c;
    EXPECT_FALSE(rows->next());
    // Asked again after the end, next() must go on answering false rather than fail or start over.
    EXPECT_FALSE(rows->next());
}

TEST_F(SqliteOdbc, ManyRowsAndLongTextsReadInFull)
{
    Exec(*source_, u"CREATE TABLE big (id INTEGER, name VARCHAR(30), note TEXT)");
    // The recursion makes ids 1 to 3000. The CASE has no ELSE, so only rows 1000, 2000 and 3000
    // get a note and the rest hold NULL. Each note is 'é' 70000 times, 140000 bytes in UTF-8, so a
    // read in pieces can end a piece in the middle of a character.
    Exec(*source_, u"WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 3000) "
                   u"INSERT INTO big SELECT x, 'name ' || x, CASE WHEN x % 1000 = 0 THEN printf('%.*c', 70000, 'é') END FROM n");
    auto cmd = source_->createCommand();
    cmd->setText(CommandKind::Text, u"SELECT id, name FROM big ORDER BY id");
    auto rows = cmd->execute({});
    int64_t expected = 1;
    while (rows->next()) {
        // An ASSERT, so that one lost or repeated row ends the test at once instead of failing for
        // every row after it.
        ASSERT_EQ(CellValue(*rows, 0).i, expected);
        ASSERT_EQ(Text(*rows, 1), u"name " + U(std::to_string(expected)));
        ++expected;
    }
    // expected is one past the last id read. The loop alone would not notice a rowset that ended
    // early; 3001 proves that all 3000 rows came.
    EXPECT_EQ(expected, 3001);

    cmd->setText(CommandKind::Text, u"SELECT id, note FROM big WHERE note IS NOT NULL ORDER BY id");
    rows = cmd->execute({});
    int n = 0;
    while (rows->next()) {
        ++n;
        auto text = CellValue(*rows, 1).text;
        // 'é' is a single UTF-16 unit, so the size equals the count of characters. The search
        // after it finds any character broken at the seam of two pieces, which could leave the
        // size right.
        EXPECT_EQ(text.size(), 70000u);
        EXPECT_EQ(text.find_first_not_of(u'é'), std::u16string::npos);
    }
    EXPECT_EQ(n, 3);
}

TEST_F(SqliteOdbc, ParametersBindByPosition)
{
    Exec(*source_, u"CREATE TABLE p (i INTEGER, s VARCHAR(40), r REAL)");
    auto cmd = source_->createCommand();
    cmd->setText(CommandKind::Text, u"INSERT INTO p VALUES (?, ?, ?)");
    // The markers are counted before any value has been given, so the answer cannot come from the
    // values of an execute.
    EXPECT_EQ(cmd->describeParameters().size(), 3u);
    std::vector<Value> values = {Value::ofInt(7), Value::ofText(u"顧客 é"), Value::ofDouble(1.25)};
    auto result = cmd->execute(values);
    // An INSERT still returns a result object: it has no columns and carries only the count of
    // rows.
    EXPECT_TRUE(result->columns().empty());
    EXPECT_EQ(result->rowsAffected(), 1);
    // Both ways to say "no value" are bound here, an explicit null and a default-made Value. The
    // SELECT below checks the explicit one, in column s.
    std::vector<Value> nulls = {Value::ofInt(8), Value::null(), Value{}};
    cmd->execute(nulls);

    cmd->setText(CommandKind::Text, u"SELECT i, s, r FROM p WHERE s = ? OR i = ? ORDER BY i");
    // Text first, integer second, as the markers stand; swapped, they would match neither row. Row
    // 7 is found by its text. Row 8 has a NULL in s, which equals nothing, so only its id brings
    // it in.
    std::vector<Value> where = {Value::ofText(u"顧客 é"), Value::ofInt(8)};
    auto rows = ReadAll(*cmd->execute(where));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][1].text, u"顧客 é");
    EXPECT_DOUBLE_EQ(rows[0][2].d, 1.25);
    EXPECT_EQ(rows[1][1].kind, Value::Kind::Null);

    std::vector<Value> tooMany = {Value::ofInt(1), Value::ofInt(2), Value::ofInt(3)};
    // The statement set last has two markers, so a third value must be refused, not dropped.
    EXPECT_THROW(cmd->execute(tooMany), ProviderError);
}

TEST_F(SqliteOdbc, FailingStatementGivesItsDiagnostics)
{
    auto cmd = source_->createCommand();
    cmd->setText(CommandKind::Text, u"SELECT * FROM no_such_table");
    try {
        cmd->execute({});
        // FAIL() returns from the test, so a statement that wrongly succeeds cannot slip past the
        // checks in the handler.
        FAIL() << "no error";
    } catch (const ProviderError& e) {
        EXPECT_EQ(e.hr(), DB_E_ERRORSINCOMMAND);
        ASSERT_FALSE(e.records().empty());
        // HY000 is the general ODBC error and says little by itself. The engine's own code and the
        // name of the missing table must therefore reach the caller too.
        EXPECT_EQ(e.records()[0].sqlState, u"HY000");
        EXPECT_EQ(e.records()[0].nativeError, SQLITE_ERROR);
        EXPECT_NE(e.records()[0].description.find(u"no_such_table"), std::u16string::npos);
        EXPECT_EQ(e.records()[0].source, u"MSDASQL");
    }
}

TEST_F(SqliteOdbc, OpensByDsn)
{
    auto source = OpenSource(u"Data Source=sqlite_dsn");
    // SetUp removes only path_, and the data-source name leads to a database of its own, so the
    // table may be left from an earlier run.
    Exec(*source, u"CREATE TABLE IF NOT EXISTS d (x INTEGER)");
    auto props = source->dataSourceProperties();
    // Returns a pointer into props, valid while props is unchanged, or null when the name is
    // absent; that is why the first lookup is asserted before its text is read.
    auto find = [&](std::u16string_view name) -> const Value* {
        for (const auto& p : props)
            if (p.name == name) return &p.value;
        return nullptr;
    };
    ASSERT_NE(find(u"DBMS Name"), nullptr);
    EXPECT_EQ(find(u"DBMS Name")->text, u"SQLite");
    EXPECT_FALSE(find(u"DBMS Version")->text.empty());
    EXPECT_EQ(find(u"Data Source Name")->text, u"sqlite_dsn");
    EXPECT_EQ(find(u"Schema Usage")->i, 0);
    source->close();
    EXPECT_FALSE(source->isOpen());
    // Closing is final for new work: a closed source must refuse to create a command.
    EXPECT_THROW(source->createCommand(), ProviderError);
}

TEST_F(SqliteOdbc, InitialisationPropertiesNeverShowThePassword)
{
    // The source is created but never opened, so the properties have to be answered from the keys
    // alone.
    auto source = FindProvider(u"MSDASQL.1")->create();
    ConnectionKeys keys;
    keys.items = {{u"Data Source", u"sqlite_dsn"}, {u"Password", u"s3cr3t-pw"}};
    std::map<std::u16string, Value> byName;
    for (auto& p : source->initProperties(keys)) byName[p.name] = p.value;
    EXPECT_EQ(byName[u"Data Source"].text, u"sqlite_dsn");
    // count() must come before the lookup by [], which would insert a missing name and so make the
    // test pass. The property has to be listed, but with an empty value.
    ASSERT_TRUE(byName.count(u"Password"));
    EXPECT_TRUE(byName[u"Password"].isEmpty());
    EXPECT_TRUE(byName.count(u"Prompt"));
}

TEST_F(SqliteOdbc, FailedConnectHidesThePassword)
{
    try {
        OpenSource(u"Data Source=no_such_dsn|User ID=bob|Password=s3cr3t-pw");
        FAIL() << "no error";
    } catch (const ProviderError& e) {
        EXPECT_EQ(e.hr(), E_FAIL);
        ASSERT_FALSE(e.records().empty());
        // IM002 is the driver manager's answer for a data-source name it cannot find, so the
        // attempt ends before any driver takes part.
        EXPECT_EQ(e.records()[0].sqlState, u"IM002");
        for (const auto& r : e.records()) {
            EXPECT_EQ(r.description.find(u"s3cr3t-pw"), std::u16string::npos);
            // PWD is the ODBC keyword that introduces a password. Its absence shows that the
            // connection string was not echoed into the description, not even with the value
            // masked.
            EXPECT_EQ(r.description.find(u"PWD"), std::u16string::npos);
        }
    }
}

// Schema rowsets against what sqlite_schema and the pragmas say.
TEST_F(SqliteOdbc, SchemaRowsetsMatchTheCatalog)
{
    Exec(*source_, u"CREATE TABLE a_b (id INTEGER PRIMARY KEY, name VARCHAR(10) NOT NULL)");
    // This name differs from a_b only where the underscore stands, so a catalog call that took the
    // restriction as a pattern would return both tables.
    Exec(*source_, u"CREATE TABLE axb (id INTEGER)");
    Exec(*source_, u"CREATE TABLE child (id INTEGER, parent INTEGER REFERENCES a_b(id) ON DELETE CASCADE, note TEXT)");
    Exec(*source_, u"CREATE UNIQUE INDEX child_note ON child(note)");
    Exec(*source_, u"CREATE VIEW v AS SELECT id FROM a_b");

    auto tables = source_->openSchema(adSchemaTables, {});
    ASSERT_EQ(tables->columns().size(), SchemaColumns(adSchemaTables).size());
    std::set<std::u16string> names;
    // The set compares name and type without regard to order. Equality also proves that nothing
    // else is listed, such as the engine's internal tables or the index.
    for (auto& row : ReadAll(*tables)) names.insert(row[2].text + u":" + row[3].text);
    EXPECT_EQ(names, (std::set<std::u16string>{u"a_b:TABLE", u"axb:TABLE", u"child:TABLE", u"v:VIEW"}));

    // "_" in a restriction is a character, not a wildcard.
    std::vector<Value> exact = {Value{}, Value{}, Value::ofText(u"a_b")};
    auto only = ReadAll(*source_->openSchema(adSchemaTables, exact));
    ASSERT_EQ(only.size(), 1u);
    EXPECT_EQ(only[0][2].text, u"a_b");

    // A number where a name belongs is an error; it is neither turned into text nor ignored, which
    // would list every table.
    std::vector<Value> notAName = {Value{}, Value{}, Value::ofInt(3)};
    EXPECT_THROW(source_->openSchema(adSchemaTables, notAName), ProviderError);

    auto columns = ReadAll(*source_->openSchema(adSchemaColumns, exact));
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_EQ(columns[0][3].text, u"id");
    // Places count from 1, while the engine's own column ids count from 0.
    EXPECT_EQ(columns[0][6].i, 1);
    EXPECT_EQ(columns[1][3].text, u"name");
    EXPECT_EQ(columns[1][6].i, 2);
    EXPECT_EQ(columns[1][10].i, 0);  // NOT NULL
    EXPECT_EQ(columns[1][11].i, adVarChar);
    EXPECT_EQ(columns[1][13].i, 10);

    // Restrictions go by position and each schema has its own order: for indexes the table is the
    // fifth, not the third as above. Empty values leave a position unrestricted.
    std::vector<Value> childTable = {Value{}, Value{}, Value{}, Value{}, Value::ofText(u"child")};
    auto indexes = ReadAll(*source_->openSchema(adSchemaIndexes, childTable));
    ASSERT_EQ(indexes.size(), 1u);
    EXPECT_EQ(indexes[0][5].text, u"child_note");
    EXPECT_NE(indexes[0][7].i, 0);  // UNIQUE
    EXPECT_EQ(indexes[0][17].text, u"note");

    std::vector<Value> pkOfAB = {Value{}, Value{}, Value::ofText(u"a_b")};
    auto keys = ReadAll(*source_->openSchema(adSchemaPrimaryKeys, pkOfAB));
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0][3].text, u"id");

    // In this schema the third restriction names the table referred to, so asking for a_b returns
    // the key declared in child.
    auto fks = ReadAll(*source_->openSchema(adSchemaForeignKeys, pkOfAB));
    ASSERT_EQ(fks.size(), 1u);
    EXPECT_EQ(fks[0][2].text, u"a_b");
    EXPECT_EQ(fks[0][3].text, u"id");
    EXPECT_EQ(fks[0][8].text, u"child");
    EXPECT_EQ(fks[0][9].text, u"parent");
    EXPECT_EQ(fks[0][14].text, u"CASCADE");

    // No schemas and no procedures: empty rowsets of the full shape.
    auto schemata = source_->openSchema(adSchemaSchemata, {});
    EXPECT_EQ(schemata->columns().size(), SchemaColumns(adSchemaSchemata).size());
    EXPECT_FALSE(schemata->next());
    auto procs = source_->openSchema(adSchemaProcedures, {});
    EXPECT_EQ(procs->columns().size(), SchemaColumns(adSchemaProcedures).size());

    std::map<std::u16string, std::u16string> lit;
    for (auto& l : source_->literalInfo()) lit[l.name] = l.value;
    EXPECT_EQ(lit[u"LIKE_PERCENT"], u"%");
    EXPECT_FALSE(lit[u"QUOTE"].empty());
    // A missing name would give an empty string here. As QUOTE was just shown not to be empty,
    // equality also proves that QUOTE_SUFFIX is listed.
    EXPECT_EQ(lit[u"QUOTE"], lit[u"QUOTE_SUFFIX"]);
}

// Fault guarded: the driver's catalog passed on as it is: a generated column
// missing, a composite key's columns numbered by their place in the table
// rather than in the key, a descending index column called ascending, and a
// key index invented beside the engine's own; compared with the pragmas.
TEST_F(SqliteOdbc, ColumnsKeysAndIndexesAreTheEnginesOwn)
{
    // The key order (y, x) is the reverse of the table order, and g stands between the two
    // columns. Key places must read y@1, x@2; numbering by the table would give x@1, y@3.
    Exec(*source_, u"CREATE TABLE pair (x INTEGER, g INTEGER GENERATED ALWAYS AS (x + 1) VIRTUAL, y TEXT, "
                   u"PRIMARY KEY (y, x))");
    Exec(*source_, u"CREATE INDEX pair_down ON pair (x DESC, y)");
    // With DESC, SQLite does not make the INTEGER PRIMARY KEY an alias of the rowid, so this key
    // has a real index that must be reported. Without DESC there would be none.
    Exec(*source_, u"CREATE TABLE down (id INTEGER PRIMARY KEY DESC, v TEXT)");
    const std::vector<Value> pair = {Value{}, Value{}, Value::ofText(u"pair")};

    // A name and its place, from the provider's rowset (at those columns) and from the engine.
    auto placed = [&](SchemaEnum schema, size_t name, size_t place) {
        std::vector<std::string> seen;
        for (const auto& row : ReadAll(*source_->openSchema(schema, pair)))
            seen.push_back(TamLib500::ToUtf8(row[name].text) + "@" + std::to_string(row[place].i));
        return seen;
    };
    auto enginePlaced = [&](const std::string& sql) {
        std::vector<std::string> seen;
        // Reads the file by its path, not through source_, so the expected side does not depend on
        // the driver under test.
        for (const auto& row : vxtest::SqliteRows(path_, sql)) seen.push_back(row[0] + "@" + row[1]);
        return seen;
    };
    // table_xinfo is used because table_info leaves generated columns out. Expected are x@1, g@2,
    // y@3.
    EXPECT_EQ(placed(adSchemaColumns, 3, 6),
              enginePlaced("SELECT name, cid + 1 FROM pragma_table_xinfo('pair') ORDER BY cid"));
    EXPECT_EQ(placed(adSchemaPrimaryKeys, 3, 6),
              enginePlaced("SELECT name, pk FROM pragma_table_info('pair') WHERE pk > 0 ORDER BY pk"));

    // Each index column as name, place, column, direction and whether it is the key.
    auto indexes = [&](const char16_t* table) {
        const std::vector<Value> restriction = {Value{}, Value{}, Value{}, Value{}, Value::ofText(table)};
        std::set<std::string> seen;
        for (const auto& row : ReadAll(*source_->openSchema(adSchemaIndexes, restriction)))
            seen.insert(TamLib500::ToUtf8(row[5].text) + "/" + std::to_string(row[16].i) + "/" + TamLib500::ToUtf8(row[17].text) +
                        (row[20].i == 2 ? "/desc" : "/asc") + (row[6].i ? "/key" : ""));
        return seen;
    };
    auto engineIndexes = [&](const std::string& table) {
        std::set<std::string> seen;
        // index_xinfo also lists columns the engine adds to an index, such as the rowid; key = 1
        // keeps the declared ones. seqno counts from 0, hence the + 1, and origin is "pk" for the
        // index of a primary key.
        const std::string sql = "SELECT il.name, ix.seqno + 1, ix.name, ix.\"desc\", il.origin FROM pragma_index_list('" +
                                table + "') AS il JOIN pragma_index_xinfo(il.name) AS ix WHERE ix.key = 1";
        for (const auto& row : vxtest::SqliteRows(path_, sql))
            seen.insert(row[0] + "/" + row[1] + "/" + row[2] + (row[3] == "1" ? "/desc" : "/asc") +
                        (row[4] == "pk" ? "/key" : ""));
        return seen;
    };
    EXPECT_EQ(indexes(u"pair"), engineIndexes("pair"));
    EXPECT_EQ(indexes(u"down"), engineIndexes("down"));

    // A generated column asked for by name, with its place among all of them.
    const std::vector<Value> generated = {Value{}, Value{}, Value::ofText(u"pair"), Value::ofText(u"g")};
    const auto g = ReadAll(*source_->openSchema(adSchemaColumns, generated));
    ASSERT_EQ(g.size(), 1u);
    // The place is 2, as in the table, although g is the only row returned: a restriction must not
    // renumber.
    EXPECT_EQ(g[0][6].i, 2);
    EXPECT_EQ(g[0][11].i, adInteger);
}

}  // namespace
