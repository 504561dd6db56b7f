/*
 * Checks the provider layer's building blocks without opening a database: the registry, the
 * connection keys, the in-memory row stream and the column lists of schema rowsets. The registry
 * outlives a test, so the test that adds entries also removes them. The other tests work on local
 * objects or look up columns, and the schema stream at the end starts out without rows.
 */
#include <gtest/gtest.h>

#include "adodb/provider.h"

using namespace dbprov;

namespace {

TEST(ProviderRegistry, FindsByNameOrProgIdIgnoringCaseAndReplaces)
{
    RegisterProvider({u"TestProv", u"TestProv.1", u"first", nullptr});
    // The same name replaces the whole entry, so the ProgID of the first one no longer finds
    // anything.
    RegisterProvider({u"TestProv", u"TestProv.2", u"second", nullptr});
    auto byName = FindProvider(u"testprov");
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byName->description, u"second");
    ASSERT_NE(FindProvider(u"TESTPROV.2"), nullptr);
    EXPECT_EQ(FindProvider(u"TestProv.1"), nullptr);
    // Removing by ProgID takes the name away too, so the second removal finds nothing and returns
    // false.
    EXPECT_TRUE(UnregisterProvider(u"TestProv.2"));
    EXPECT_EQ(FindProvider(u"TestProv"), nullptr);
    EXPECT_FALSE(UnregisterProvider(u"TestProv"));
}

TEST(ConnectionKeys, LaterDuplicateWinsAndLookupIgnoresCase)
{
    ConnectionKeys keys;
    // The items are filled directly, so the duplicate is really there; find() then answers with
    // the later one.
    keys.items = {{u"Data Source", u"a"}, {u"data source", u"b"}};
    ASSERT_NE(keys.find(u"DATA SOURCE"), nullptr);
    EXPECT_EQ(*keys.find(u"DATA SOURCE"), u"b");
    // Setting the key folds both duplicates into a single item.
    keys.set(u"Data Source", u"c");
    EXPECT_EQ(keys.items.size(), 1u);
    EXPECT_EQ(*keys.find(u"data source"), u"c");
    keys.erase(u"DATA source");
    EXPECT_EQ(keys.find(u"Data Source"), nullptr);
}

TEST(MemoryRowStream, PadsShortRowsWithNullsAndRejectsLongOnes)
{
    MemoryRowStream s({{u"a", adInteger, 4}, {u"b", adVarWChar, 10}});
    s.addRow({Value::ofInt(7)});
    // The rejected row is not kept: next() below succeeds just once.
    EXPECT_THROW(s.addRow({Value::ofInt(1), Value::ofText(u"x"), Value::ofInt(2)}), ProviderError);
    Cell c;
    s.cell(0, c);
    EXPECT_EQ(c.kind, Cell::Kind::Null);  // before the first row
    ASSERT_TRUE(s.next());
    s.cell(0, c);
    EXPECT_EQ(c.kind, Cell::Kind::Int);
    EXPECT_EQ(c.i, 7);
    s.cell(1, c);
    EXPECT_EQ(c.kind, Cell::Kind::Null);
    EXPECT_FALSE(s.next());
    EXPECT_FALSE(s.next());
}

// One expectation: how many columns a schema rowset has, and which name stands at a position
// counted from 0.
struct SchemaShape {
    SchemaEnum schema;
    size_t count;
    size_t position;
    const char16_t* name;
};

TEST(SchemaColumns, KeepTheOrderReadersTakeByPosition)
{
    const SchemaShape shapes[] = {
        {adSchemaCatalogs, 2, 0, u"CATALOG_NAME"},
        {adSchemaSchemata, 6, 1, u"SCHEMA_NAME"},
        {adSchemaTables, 9, 5, u"DESCRIPTION"},
        {adSchemaColumns, 28, 27, u"DESCRIPTION"},
        {adSchemaColumns, 28, 11, u"DATA_TYPE"},
        {adSchemaProcedures, 8, 5, u"DESCRIPTION"},
        {adSchemaProcedureParameters, 17, 15, u"TYPE_NAME"},
        {adSchemaProcedureColumns, 16, 15, u"DESCRIPTION"},
        {adSchemaIndexes, 25, 17, u"COLUMN_NAME"},
        {adSchemaPrimaryKeys, 8, 7, u"PK_NAME"},
        {adSchemaForeignKeys, 18, 16, u"FK_NAME"},
        {adSchemaDBInfoLiterals, 7, 1, u"LiteralValue"},
    };
    for (const auto& s : shapes) {
        const auto& cols = SchemaColumns(s.schema);
        ASSERT_EQ(cols.size(), s.count) << s.schema;
        EXPECT_EQ(cols[s.position].name, s.name) << s.schema;
    }
    // An unknown schema gives an empty list, not an exception.
    EXPECT_TRUE(SchemaColumns(static_cast<SchemaEnum>(9999)).empty());
    auto stream = MakeSchemaStream(adSchemaTables);
    EXPECT_EQ(stream->columns().size(), 9u);
    EXPECT_FALSE(stream->next());
}

}  // namespace
