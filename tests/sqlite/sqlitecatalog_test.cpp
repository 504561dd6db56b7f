/*
 * Exercises the provider's schema rowsets against a real SQLite file with a second database
 * attached as aux. Before each test the raw library writes both files, and a fresh data source
 * then opens one and attaches the other. A test names a rowset and positional restrictions, Schema
 * checks the column layout and returns the rows, and Pick cuts them down to the columns under
 * test. Cells are compared as strings with a type prefix, such as t: for text, i: for integers and
 * b: for booleans, with a bare NULL for nulls. RawColumn asks the engine the same question over
 * its own connection, so several expectations do not rest on the provider alone.
 */
#include "sqlitetestutil.h"

using namespace dbprov;
using namespace sqlitetest;

namespace {

// Each object brings an edge case. The key of customers is an alias of the rowid and has no index
// of its own, while the key of orders is text and gets an automatic one. The foreign key of orders
// spells its parent in another case and names no parent column. The key of lines runs (b, a)
// against the column order a, b, and refs points at a, b. One table has both kinds of quote in its
// name. Tests below hold exact row lists and counts, so a change here must be carried into them.
const char* const SCHEMA_SQL =
    "CREATE TABLE customers(id INTEGER PRIMARY KEY, name VARCHAR(40) NOT NULL, note TEXT, "
    "  balance NUMERIC(12,2) DEFAULT 0, born DATE, photo BLOB, active BOOLEAN, anything);"
    "CREATE UNIQUE INDEX customers_name ON customers(name, born DESC);"
    "CREATE TABLE orders(cust INTEGER, line INTEGER, code TEXT PRIMARY KEY, "
    "  FOREIGN KEY (cust) REFERENCES Customers ON DELETE CASCADE ON UPDATE RESTRICT);"
    "CREATE TABLE lines(a INTEGER, b INTEGER, qty REAL, PRIMARY KEY (b, a)) WITHOUT ROWID;"
    "CREATE TABLE refs(x INTEGER, y INTEGER, FOREIGN KEY (x, y) REFERENCES lines(a, b));"
    "CREATE TABLE \"it's \"\"odd\"\"\"(v);"
    "CREATE VIEW rich AS SELECT name FROM customers WHERE balance > 1000;";

// Fixture whose files and connection are built anew for each test, so a test may create, drop or
// attach without touching the others.
class SqliteCatalog : public ::testing::Test {
protected:
    // The files must exist with their tables before the data source opens them. A data source that
    // fails to open is a fatal failure here, so the test body does not run with a null ds.
    void SetUp() override
    {
        path = dir.file("cat.db");
        RawExec(path, SCHEMA_SQL);
        RawExec(dir.file("aux.db"), "CREATE TABLE extra(k TEXT)");
        ds = OpenSqlite(path);
        ASSERT_TRUE(ds);
        // An attachment belongs to the connection that makes it, not to the file, so it has to be
        // made through ds. RawColumn repeats it for its own connection.
        std::string attach = "ATTACH DATABASE '" + dir.file("aux.db") + "' AS aux";
        Execute(*ds, TamLib500::FromUtf8(attach));
    }

    // The rows of a schema rowset after checking its shape against the layer's.
    Rows Schema(SchemaEnum schema, std::vector<Value> restrictions = {})
    {
        // Restrictions are matched by position, and an empty Value leaves its position
        // unrestricted.
        auto s = ds->openSchema(schema, restrictions);
        const auto& expected = SchemaColumns(schema);
        EXPECT_EQ(s->columns().size(), expected.size());
        // Bounded by both sizes, so a rowset with too few columns reports the size mismatch above
        // rather than reading past the end.
        for (size_t i = 0; i < expected.size() && i < s->columns().size(); ++i) {
            EXPECT_EQ(s->columns()[i].name, expected[i].name) << schema << " column " << i;
            EXPECT_EQ(s->columns()[i].type, expected[i].type) << schema << " column " << i;
        }
        return ReadRows(*s);
    }

    // The listed columns of every row.
    static Rows Pick(const Rows& rows, std::initializer_list<size_t> columns)
    {
        Rows out;
        for (const auto& row : rows) {
            std::vector<std::string> r;
            // The cells come out in the order asked for, and at() throws for a position the row
            // does not have, which fails the test instead of reading outside the row.
            for (size_t c : columns) r.push_back(row.at(c));
            out.push_back(std::move(r));
        }
        return out;
    }

    // A single-column query on the raw library, for comparing with its own catalog.
    std::vector<std::string> RawColumn(const std::string& sql)
    {
        // A separate connection sees only what is committed in the file, not an open transaction
        // of ds.
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db, ("ATTACH DATABASE '" + dir.file("aux.db") + "' AS aux").c_str(), nullptr, nullptr, nullptr);
        sqlite3_stmt* stmt = nullptr;
        std::vector<std::string> out;
        // SQL that does not prepare gives an empty list. The statement then stays null, which
        // sqlite3_finalize accepts.
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK)
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                // SQL NULL comes back as a null pointer and is spelled NULL, as in the rowset
                // cells, though text here carries no t: prefix. The text is copied at once because
                // the next step invalidates the pointer.
                const unsigned char* t = sqlite3_column_text(stmt, 0);
                out.push_back(t ? reinterpret_cast<const char*>(t) : "NULL");
            }
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return out;
    }

    // Members are destroyed in reverse order, so ds goes before the directory object that holds
    // its files. Keep ds declared after dir.
    vxtest::ScratchDir dir;
    std::string path;
    std::unique_ptr<DataSource> ds;
};

Value T(const char16_t* text) { return Value::ofText(text); }

TEST_F(SqliteCatalog, CatalogsAreMainAndAttachedDatabases)
{
    // The databases come in the engine's order, main first, not by name.
    EXPECT_EQ(Schema(adSchemaCatalogs), (Rows{{"t:main", "NULL"}, {"t:aux", "NULL"}}));
    EXPECT_EQ(Schema(adSchemaCatalogs, {T(u"aux")}), (Rows{{"t:aux", "NULL"}}));
}

TEST_F(SqliteCatalog, SchemasAndProceduresAreEmptyButShaped)
{
    // No rows are expected, yet Schema still compares names and types of the columns, so an empty
    // rowset without its layout fails.
    for (SchemaEnum s : {adSchemaSchemata, adSchemaProcedures, adSchemaProcedureParameters, adSchemaProcedureColumns})
        EXPECT_TRUE(Schema(s).empty()) << s;
}

TEST_F(SqliteCatalog, TablesListTablesViewsAndSystemTables)
{
    Rows rows = Pick(Schema(adSchemaTables), {0, 1, 2, 3});
    // Sorted by type first (SYSTEM TABLE, TABLE, VIEW), then by database with main before aux,
    // then by name. That is why extra of aux follows refs of main although e sorts before r.
    EXPECT_EQ(rows, (Rows{
                        {"t:main", "NULL", "t:sqlite_schema", "t:SYSTEM TABLE"},
                        {"t:aux", "NULL", "t:sqlite_schema", "t:SYSTEM TABLE"},
                        {"t:main", "NULL", "t:customers", "t:TABLE"},
                        {"t:main", "NULL", "t:it's \"odd\"", "t:TABLE"},
                        {"t:main", "NULL", "t:lines", "t:TABLE"},
                        {"t:main", "NULL", "t:orders", "t:TABLE"},
                        {"t:main", "NULL", "t:refs", "t:TABLE"},
                        {"t:aux", "NULL", "t:extra", "t:TABLE"},
                        {"t:main", "NULL", "t:rich", "t:VIEW"},
                    }));
    // Every table and view of sqlite_schema is listed.
    for (const std::string& name : RawColumn("SELECT name FROM sqlite_schema WHERE type IN ('table', 'view')")) {
        // The unqualified sqlite_schema is that of main, so this search covers main alone; extra
        // of aux is checked by the exact list above.
        bool found = false;
        for (const auto& r : rows) found = found || r[2] == "t:" + name;
        EXPECT_TRUE(found) << name;
    }
}

TEST_F(SqliteCatalog, TableRestrictionsAreWholeNamesAsTheEngineMatchesThem)
{
    // The positions are catalog, schema, table and type. The name holds both kinds of quote, so it
    // matches only if it reaches the comparison unchanged.
    EXPECT_EQ(Pick(Schema(adSchemaTables, {Value(), Value(), T(u"it's \"odd\"")}), {2}), (Rows{{"t:it's \"odd\""}}));
    // Names are matched as the engine resolves them (without case), never as patterns or SQL.
    EXPECT_EQ(Pick(Schema(adSchemaTables, {T(u"MAIN"), Value(), T(u"CUSTOMERS")}), {0, 2}),
              (Rows{{"t:main", "t:customers"}}));
    // The rows give names as they were declared, not as the restriction spelled them: Customers
    // and NAME return customers and name.
    EXPECT_EQ(Pick(Schema(adSchemaColumns, {Value(), Value(), T(u"Customers"), T(u"NAME")}), {2, 3}),
              (Rows{{"t:customers", "t:name"}}));
    // The third restriction of this rowset is the parent table. The one row is the key of orders,
    // which was declared against Customers.
    EXPECT_EQ(Schema(adSchemaForeignKeys, {Value(), Value(), T(u"CUSTOMERS")}).size(), 1u);
    // As a LIKE pattern cust% would match customers; as a whole name it matches nothing.
    EXPECT_TRUE(Schema(adSchemaTables, {Value(), Value(), T(u"cust%")}).empty());
    // Pasted into a query between quotes, this text would turn the condition true for every row.
    // An empty result shows it was compared as a name.
    EXPECT_TRUE(Schema(adSchemaTables, {Value(), Value(), T(u"x' OR '1'='1")}).empty());
    EXPECT_EQ(Pick(Schema(adSchemaTables, {Value(), Value(), Value(), T(u"VIEW")}), {2}), (Rows{{"t:rich"}}));
    EXPECT_EQ(Pick(Schema(adSchemaTables, {T(u"aux"), Value(), Value(), T(u"TABLE")}), {2}), (Rows{{"t:extra"}}));
    // The schema cell of every table row is NULL, so a restriction to a named schema can match
    // none of them.
    EXPECT_TRUE(Schema(adSchemaTables, {Value(), T(u"dbo")}).empty());
    // A restriction that is no name is refused.
    EXPECT_THROW(ds->openSchema(adSchemaTables, std::vector<Value>{Value::ofInt(1)}), ProviderError);
}

TEST_F(SqliteCatalog, ColumnsDescribeEveryColumnAsTheEngineDeclaresIt)
{
    Rows rows = Schema(adSchemaColumns, {Value(), Value(), T(u"customers")});
    // TABLE_NAME, COLUMN_NAME, ORDINAL_POSITION, COLUMN_HASDEFAULT, COLUMN_DEFAULT, COLUMN_FLAGS,
    // IS_NULLABLE, DATA_TYPE, CHARACTER_MAXIMUM_LENGTH, CHARACTER_OCTET_LENGTH, NUMERIC_PRECISION, NUMERIC_SCALE
    Rows picked = Pick(rows, {2, 3, 6, 7, 8, 9, 10, 11, 13, 14, 15, 16});
    // Text lengths count characters and octets count two bytes for each: VARCHAR(40) gives 40 and
    // 80, and the long text limit 1073741823 gives 2147483646. The flags are sums of OLE DB bits:
    // 16 for fixed length, 96 for nullable, 128 for long. So born is 16 + 96 = 112, note is 128 +
    // 96 = 224, and name, sized and NOT NULL, is 0. The column anything has no declared type and
    // is described like TEXT.
    EXPECT_EQ(picked, (Rows{
                          {"t:customers", "t:id", "i:1", "b:0", "NULL", "i:16", "b:0", "i:20", "NULL", "NULL", "i:19", "NULL"},
                          {"t:customers", "t:name", "i:2", "b:0", "NULL", "i:0", "b:0", "i:202", "i:40", "i:80", "NULL", "NULL"},
                          {"t:customers", "t:note", "i:3", "b:0", "NULL", "i:224", "b:1", "i:203", "i:1073741823", "i:2147483646", "NULL", "NULL"},
                          {"t:customers", "t:balance", "i:4", "b:1", "t:0", "i:112", "b:1", "i:131", "NULL", "NULL", "i:12", "i:2"},
                          {"t:customers", "t:born", "i:5", "b:0", "NULL", "i:112", "b:1", "i:133", "NULL", "NULL", "NULL", "NULL"},
                          {"t:customers", "t:photo", "i:6", "b:0", "NULL", "i:224", "b:1", "i:205", "i:2147483647", "i:2147483647", "NULL", "NULL"},
                          {"t:customers", "t:active", "i:7", "b:0", "NULL", "i:112", "b:1", "i:11", "NULL", "NULL", "NULL", "NULL"},
                          {"t:customers", "t:anything", "i:8", "b:0", "NULL", "i:224", "b:1", "i:203", "i:1073741823", "i:2147483646", "NULL", "NULL"},
                      }));
    for (const auto& r : rows) {
        EXPECT_EQ(r[0], "t:main");
        EXPECT_EQ(r[1], "NULL");
    }
    // The same columns in the same order as pragma_table_info says.
    std::vector<std::string> names = RawColumn("SELECT name FROM pragma_table_info('customers') ORDER BY cid");
    // Fatal on a mismatch, because the loop below indexes rows by the length of names.
    ASSERT_EQ(names.size(), rows.size());
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(rows[i][3], "t:" + names[i]);

    // With no table restriction the search runs over all tables of aux, and only extra has a
    // column k.
    EXPECT_EQ(Pick(Schema(adSchemaColumns, {T(u"aux"), Value(), Value(), T(u"k")}), {0, 2, 3}),
              (Rows{{"t:aux", "t:extra", "t:k"}}));
    // A view column takes the type of the column it selects, here VARCHAR(40) of customers.name,
    // hence 202 as for the table.
    EXPECT_EQ(Pick(Schema(adSchemaColumns, {Value(), Value(), T(u"rich")}), {3, 11}), (Rows{{"t:name", "i:202"}}));
    // The key of a table without rowid is never NULL; its other columns may be.
    EXPECT_EQ(Pick(Schema(adSchemaColumns, {Value(), Value(), T(u"lines")}), {3, 10}),
              (Rows{{"t:a", "b:0"}, {"t:b", "b:0"}, {"t:qty", "b:1"}}));
    // A non-integer key of a rowid table may hold NULL, as the engine allows.
    EXPECT_EQ(Pick(Schema(adSchemaColumns, {Value(), Value(), T(u"orders"), T(u"code")}), {10}), (Rows{{"b:1"}}));
    // Every column of every table when nothing is restricted.
    size_t total = 0;
    // These are the tables and views of main, with sqlite_schema as the system table. Their
    // columns add up to 8 + 3 + 3 + 2 + 1 + 1 + 5 = 23. A table added to the schema above must be
    // added here too.
    for (const char* t : {"customers", "orders", "lines", "refs", "it's \"odd\"", "rich", "sqlite_schema"}) {
        std::string sql = "SELECT count(*) FROM pragma_table_info(?)";
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
        // Binding the name spares any quoting, which the odd table name would otherwise need. The
        // literals outlive the statement, so SQLITE_STATIC may leave them uncopied.
        sqlite3_bind_text(stmt, 1, t, -1, SQLITE_STATIC);
        sqlite3_step(stmt);
        total += static_cast<size_t>(sqlite3_column_int(stmt, 0));
        sqlite3_finalize(stmt);
        sqlite3_close(db);
    }
    // Restricted to main because the sum leaves out the tables of aux.
    EXPECT_EQ(Schema(adSchemaColumns, {T(u"main")}).size(), total);
}

TEST_F(SqliteCatalog, ABrokenViewDoesNotHideTheOtherColumns)
{
    // A view is stored as its SQL text, so dropping the table beneath it succeeds and leaves a
    // view whose columns can no longer be resolved. The rowset has to leave out that view and
    // still return the rest.
    Execute(*ds, u"CREATE TABLE gone(a); CREATE VIEW broken AS SELECT a FROM gone; DROP TABLE gone;");
    Rows rows = Schema(adSchemaColumns, {T(u"main")});
    EXPECT_FALSE(rows.empty());
    for (const auto& r : rows) EXPECT_NE(r[2], "t:broken");
}

TEST_F(SqliteCatalog, IndexesIncludeKeysWithTheirFlags)
{
    // TABLE_NAME, INDEX_NAME, PRIMARY_KEY, UNIQUE, ORDINAL_POSITION, COLUMN_NAME, COLLATION
    auto pick = [&](const char16_t* table) {
        // The positions are catalog, schema, index name, type and table, so the table comes fifth
        // here and not third as in the columns rowset.
        return Pick(Schema(adSchemaIndexes, {Value(), Value(), Value(), Value(), T(table)}), {2, 5, 6, 7, 16, 17, 20});
    };
    // In OLE DB's order: unique first, then by index name.
    EXPECT_EQ(pick(u"customers"), (Rows{
                                      {"t:customers", "t:customers_name", "b:0", "b:1", "i:1", "t:name", "i:1"},
                                      {"t:customers", "t:customers_name", "b:0", "b:1", "i:2", "t:born", "i:2"},
                                      {"t:customers", "t:sqlite_rowid_pk", "b:1", "b:1", "i:1", "t:id", "i:1"},
                                  }));
    EXPECT_EQ(pick(u"orders"), (Rows{{"t:orders", "t:sqlite_autoindex_orders_1", "b:1", "b:1", "i:1", "t:code", "i:1"}}));
    // Ordinals follow the key declaration (b, a), not the column order of the table.
    EXPECT_EQ(pick(u"lines"), (Rows{
                                  {"t:lines", "t:sqlite_autoindex_lines_1", "b:1", "b:1", "i:1", "t:b", "i:1"},
                                  {"t:lines", "t:sqlite_autoindex_lines_1", "b:1", "b:1", "i:2", "t:a", "i:1"},
                              }));
    // A foreign key creates no index in SQLite, so refs has none, and neither has a view.
    EXPECT_TRUE(pick(u"refs").empty());
    EXPECT_TRUE(pick(u"rich").empty());
    // Restricted by index name and by type (every index is a B-tree, type 1).
    EXPECT_EQ(Schema(adSchemaIndexes, {Value(), Value(), T(u"customers_name")}).size(), 2u);
    // Three rows: two columns of customers_name and one of the rowid key.
    EXPECT_EQ(Schema(adSchemaIndexes, {Value(), Value(), Value(), Value::ofInt(1), T(u"customers")}).size(), 3u);
    EXPECT_TRUE(Schema(adSchemaIndexes, {Value(), Value(), Value(), Value::ofInt(2)}).empty());
    // Index names agree with pragma_index_list.
    for (const std::string& name : RawColumn("SELECT name FROM pragma_index_list('customers')"))
        EXPECT_EQ(Schema(adSchemaIndexes, {Value(), Value(), Value::ofText(TamLib500::FromUtf8(name))}).at(0).at(5),
                  "t:" + name);
}

TEST_F(SqliteCatalog, PrimaryKeysInKeyOrder)
{
    // The last cell is the position within the key, so b comes first with 1 although a is declared
    // first in the table.
    EXPECT_EQ(Pick(Schema(adSchemaPrimaryKeys, {Value(), Value(), T(u"lines")}), {0, 2, 3, 6}),
              (Rows{{"t:main", "t:lines", "t:b", "i:1"}, {"t:main", "t:lines", "t:a", "i:2"}}));
    // The rowid key is reported as a primary key even though no index stands behind it.
    EXPECT_EQ(Pick(Schema(adSchemaPrimaryKeys, {Value(), Value(), T(u"customers")}), {3, 6}), (Rows{{"t:id", "i:1"}}));
    EXPECT_TRUE(Schema(adSchemaPrimaryKeys, {Value(), Value(), T(u"refs")}).empty());
}

// The key of orders names no parent column, so it resolves to the primary key id of customers.
// RESTRICT is reported as NO ACTION. The pairs of refs keep their own declared order, x to a and y
// to b, and not the key order (b, a) of lines.
TEST_F(SqliteCatalog, ForeignKeysResolveParentsAndImplicitColumns)
{
    // PK_TABLE_CATALOG, PK_TABLE_NAME, PK_COLUMN_NAME, FK_TABLE_CATALOG, FK_TABLE_NAME, FK_COLUMN_NAME,
    // ORDINAL, UPDATE_RULE, DELETE_RULE
    const Rows all = {
        {"t:main", "t:customers", "t:id", "t:main", "t:orders", "t:cust", "i:1", "t:NO ACTION", "t:CASCADE"},
        {"t:main", "t:lines", "t:a", "t:main", "t:refs", "t:x", "i:1", "t:NO ACTION", "t:NO ACTION"},
        {"t:main", "t:lines", "t:b", "t:main", "t:refs", "t:y", "i:2", "t:NO ACTION", "t:NO ACTION"},
    };
    std::initializer_list<size_t> cols = {0, 2, 3, 6, 8, 9, 12, 13, 14};
    EXPECT_EQ(Pick(Schema(adSchemaForeignKeys), cols), all);
    EXPECT_EQ(Pick(Schema(adSchemaForeignKeys, {Value(), Value(), T(u"customers")}), cols), (Rows{all[0]}));
    // The sixth restriction is the child table. Both rows of the two-column key come back, with
    // ordinals 1 and 2.
    EXPECT_EQ(Pick(Schema(adSchemaForeignKeys, {Value(), Value(), Value(), Value(), Value(), T(u"refs")}), cols),
              (Rows{all[1], all[2]}));
    // The two restrictions must hold for the same key. lines is a parent and orders is a child,
    // but not of each other.
    EXPECT_TRUE(Schema(adSchemaForeignKeys, {Value(), Value(), T(u"lines"), Value(), Value(), T(u"orders")}).empty());
    EXPECT_TRUE(Schema(adSchemaForeignKeys, {T(u"aux")}).empty());
}

// Fault guarded: a table looked up by name in a list kept from an earlier
// rowset after the schema changed: a table made or dropped here or by another
// connection, a database attached in place of another, a change rolled back
// and another connection's change bringing the schema to the same version.
TEST_F(SqliteCatalog, TablesFoundByNameFollowEveryChangeOfTheSchema)
{
    // No catalog is given, so a name found in both databases returns the columns of both.
    auto columnsOf = [&](const char16_t* table) {
        return Pick(Schema(adSchemaColumns, {Value(), Value(), T(table)}), {0, 2, 3});
    };
    // This first read gives the provider the chance to keep a table list. Each step below then
    // changes the schema and reads again, so the reads between the changes are part of the test.
    EXPECT_EQ(columnsOf(u"extra"), (Rows{{"t:aux", "t:extra", "t:k"}}));
    RawExec(path, "CREATE TABLE Extra(z)");
    EXPECT_EQ(columnsOf(u"EXTRA"), (Rows{{"t:aux", "t:extra", "t:k"}, {"t:main", "t:Extra", "t:z"}}));
    // Only the table of main is dropped, matched without case although it was created as Extra.
    // The one in aux must stay visible.
    Execute(*ds, u"DROP TABLE main.extra");
    EXPECT_EQ(columnsOf(u"extra"), (Rows{{"t:aux", "t:extra", "t:k"}}));
    // The new file has the same table name and a single column, and it is attached under the same
    // name aux. Only the column, m instead of k, shows which file the answer came from.
    RawExec(dir.file("other.db"), "CREATE TABLE extra(m)");
    Execute(*ds, u"DETACH DATABASE aux");
    EXPECT_TRUE(columnsOf(u"extra").empty());
    Execute(*ds, TamLib500::FromUtf8("ATTACH DATABASE '" + dir.file("other.db") + "' AS aux"));
    EXPECT_EQ(columnsOf(u"extra"), (Rows{{"t:aux", "t:extra", "t:m"}}));

    // If the schema version is n, the CREATE raises it to n + 1, the ROLLBACK returns it to n, and
    // the other connection's CREATE makes it n + 1 again. A list kept from the read inside the
    // transaction would carry a matching version and still be wrong. The outer CREATE has to
    // follow the ROLLBACK, since the open transaction holds the write lock.
    Execute(*ds, u"BEGIN");
    Execute(*ds, u"CREATE TABLE inner_one(a)");
    EXPECT_EQ(columnsOf(u"inner_one"), (Rows{{"t:main", "t:inner_one", "t:a"}}));
    Execute(*ds, u"ROLLBACK");
    RawExec(path, "CREATE TABLE outer_one(b)");
    EXPECT_TRUE(columnsOf(u"inner_one").empty());
    EXPECT_EQ(columnsOf(u"outer_one"), (Rows{{"t:main", "t:outer_one", "t:b"}}));
    // Keys held by one table name their parent as the engine spells it.
    RawExec(path, "CREATE TABLE Parent(id INTEGER PRIMARY KEY); CREATE TABLE child(p REFERENCES PARENT(id))");
    // Neither spelling used to reach the tables survives in the row: the key says PARENT and the
    // restriction says CHILD, but the cells read Parent and child.
    EXPECT_EQ(Pick(Schema(adSchemaForeignKeys, {Value(), Value(), Value(), Value(), Value(), T(u"CHILD")}), {2, 8}),
              (Rows{{"t:Parent", "t:child"}}));
}

TEST_F(SqliteCatalog, LiteralsGiveQuotesSeparatorAndWildcards)
{
    auto literals = ds->literalInfo();
    // Returns a pointer into literals, so that list has to stay in place while results are used;
    // null means the name is not offered.
    auto find = [&](std::u16string_view name) -> const LiteralInfo* {
        for (const auto& l : literals)
            if (l.name == name) return &l;
        return nullptr;
    };
    struct Expected {
        const char16_t* name;
        const char16_t* value;
        int32_t literal;
    };
    for (const Expected& e : {Expected{u"QUOTE", u"\"", 15}, {u"QUOTE_SUFFIX", u"\"", 28}, {u"CATALOG_SEPARATOR", u".", 3},
                              {u"LIKE_PERCENT", u"%", 12}, {u"LIKE_UNDERSCORE", u"_", 13}}) {
        const LiteralInfo* l = find(e.name);
        // Fatal, because the lines below dereference the pointer.
        ASSERT_TRUE(l) << TamLib500::ToUtf8(e.name);
        EXPECT_EQ(l->value, e.value);
        EXPECT_EQ(l->literal, e.literal);
        EXPECT_TRUE(l->supported);
    }
    // No schemas: no separator for them.
    EXPECT_EQ(find(u"SCHEMA_SEPARATOR"), nullptr);
}

}  // namespace
