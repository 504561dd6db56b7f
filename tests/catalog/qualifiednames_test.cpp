#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ado/catalog/qualifiednames.h"
#include "ado/serverh.h"
#include "dbcommon/dbdllcommon.h"
#include "providers/started.h"

using TamLib500::SWCharString;

namespace {

struct Source {
    bool catalogs;
    bool schemas;
    bool catalogAtStart;
    char16_t catalogSeparator;
    char16_t schemaSeparator;
};

// Sets just the qualifier support, the catalog position and the two separators. The quote strings
// are not part of a Source, so a test that depends on them sets them on the handle itself.
void Configure(DbServerHandle& handle, const Source& source)
{
    handle.catalogSupported = source.catalogs;
    handle.schemaSupported = source.schemas;
    handle.catalogAtStart = source.catalogAtStart;
    handle.catalogSeparator = source.catalogSeparator;
    handle.schemaSeparator = source.schemaSeparator;
}

constexpr Source BOTH{true, true, true, u'.', u'.'};
// The catalog follows the table behind its own separator, so the same three parts read
// dbo.Orders@Sales here and Sales.dbo.Orders under BOTH.
constexpr Source CATALOG_LAST{true, true, false, u'@', u'.'};
constexpr Source CATALOGS_ONLY{true, false, true, u'.', u'.'};
constexpr Source SCHEMAS_ONLY{false, true, true, u'.', u'.'};

TEST(QualifiedNames, Built)
{
    struct Case {
        Source source;
        std::u16string table, catalog, schema;
        // Asks for the place of a missing schema to be kept, giving Sales..Orders instead of
        // Sales.Orders. It matters only when a leading catalog is present: Orders alone and
        // Orders@Sales come out without an extra separator.
        bool emptySchemaSeparator;
        std::u16string expected;
    };
    // The two support flags are not treated alike. A schema given to a source without schemas is
    // dropped, as in the CATALOGS_ONLY row, while a catalog is written even where catalogs are
    // unsupported.
    const std::vector<Case> cases = {
        {BOTH, u"Orders", u"Sales", u"dbo", false, u"Sales.dbo.Orders"},
        {BOTH, u"Orders", u"Sales", u"", false, u"Sales.Orders"},
        {BOTH, u"Orders", u"Sales", u"", true, u"Sales..Orders"},
        {BOTH, u"Orders", u"", u"dbo", true, u"dbo.Orders"},
        {BOTH, u"Orders", u"", u"", true, u"Orders"},
        {CATALOG_LAST, u"Orders", u"Sales", u"", true, u"Orders@Sales"},
        {CATALOG_LAST, u"Orders", u"Sales", u"dbo", false, u"dbo.Orders@Sales"},
        {SCHEMAS_ONLY, u"Orders", u"", u"dbo", false, u"dbo.Orders"},
        {CATALOGS_ONLY, u"Orders", u"", u"dbo", false, u"Orders"},
        // The catalog is placed whenever it is given.
        {{false, false, true, u'.', u'.'}, u"Orders", u"Sales", u"dbo", false, u"Sales.Orders"},
        // Nothing is quoted.
        {BOTH, u"a \"b\".c", u"x]", u"sch\u00e9ma", false, u"x].sch\u00e9ma.a \"b\".c"},
    };
    for (const Case& c : cases) {
        // Each case gets its own handle, so no setting carries over from the row before.
        DbServerHandle handle(u"");
        Configure(handle, c.source);
        EXPECT_EQ(handle.buildQualifiedTableName(c.table, c.catalog, c.schema, c.emptySchemaSeparator).str(),
                  c.expected)
            << TamLib500::ToUtf8(c.expected);
    }
}

TEST(QualifiedNames, Unquoted)
{
    // The first character decides. After an opening bracket, double quote or backtick the last
    // character goes too, even if it belongs to another pair, as in [Orders". Only one layer is
    // removed, so [[x]] becomes [x], and a lone [ becomes an empty name.
    const std::vector<std::pair<std::u16string, std::u16string>> cases = {
        {u"[Order Details]", u"Order Details"},
        {u"\"Orders\"", u"Orders"},
        {u"`Orders`", u"Orders"},
        {u"[Orders\"", u"Orders"},
        {u"[", u""},
        {u"", u""},
        {u"Orders", u"Orders"},
        {u"[[x]]", u"[x]"},
        // A name that only ends in a quote character keeps it.
        {u"a]", u"a]"},
        {u"say \"hi\"", u"say \"hi\""},
        {u"x`", u"x`"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(UnquoteIdentifier(text).str(), expected) << TamLib500::ToUtf8(text);
}

TEST(QualifiedNames, QualifierChains)
{
    DbTableQualifiers catalog;
    catalog.name = duplicateWideString(u"Sales");
    DbTableQualifiers schema;
    schema.name = duplicateWideString(u"dbo");
    schema.parent = &catalog;
    // A node without a name in front of the chain. It must be passed over, so starting from it
    // gives the same result as starting from schema.
    DbTableQualifiers unnamed;
    unnamed.parent = &schema;

    struct Case {
        Source source;
        const DbTableQualifiers* node;
        std::u16string catalog, schema;
    };
    // Names are assigned from the outermost node inwards. With both levels supported, Sales is the
    // catalog and dbo the schema. With only one level supported, the outermost name fills it and
    // the inner one is dropped, which is why SCHEMAS_ONLY yields Sales rather than dbo.
    const std::vector<Case> cases = {
        {BOTH, &schema, u"Sales", u"dbo"},
        {BOTH, &unnamed, u"Sales", u"dbo"},
        {BOTH, &catalog, u"Sales", u""},
        {SCHEMAS_ONLY, &catalog, u"", u"Sales"},
        {SCHEMAS_ONLY, &schema, u"", u"Sales"},
        {CATALOGS_ONLY, &schema, u"Sales", u""},
        {BOTH, nullptr, u"", u""},
    };
    for (const Case& c : cases) {
        DbServerHandle handle(u"");
        Configure(handle, c.source);
        // Both outputs must be overwritten in every case, also for a null node, where they are
        // expected to end up empty.
        SWCharString outCatalog = u"stale", outSchema = u"stale";
        handle.qualifiersFromQualifierChain(c.node, outCatalog, outSchema);
        EXPECT_EQ(outCatalog.str(), c.catalog);
        EXPECT_EQ(outSchema.str(), c.schema);
    }
    schema.parent = nullptr;  // the nodes are the test's own
}

TEST(QualifiedNames, QualifierChainThatLoopsEnds)
{
    // Two nodes that are each other's parent. The walk from a must stop once it comes back to its
    // start, so a counts as the inner name (schema) and b as the outer one (catalog).
    DbTableQualifiers a;
    a.name = duplicateWideString(u"a");
    DbTableQualifiers b;
    b.name = duplicateWideString(u"b");
    a.parent = &b;
    b.parent = &a;
    DbServerHandle handle(u"");
    Configure(handle, BOTH);
    SWCharString catalog, schema;
    handle.qualifiersFromQualifierChain(&a, catalog, schema);
    EXPECT_EQ(catalog.str(), u"b");
    EXPECT_EQ(schema.str(), u"a");
}

// The parts of a qualified name, through the query builder.
class SplitNames : public vxtest::Started {
protected:
    struct Parts {
        uint32_t status;
        std::u16string table, catalog, schema;
    };
    // Runs one split and gathers the status and the three outputs in a value that can be compared
    // with the expected one.
    static Parts Split(const DbServerHandle& handle, const std::u16string& name)
    {
        Parts parts{};
        // A failed split must leave these markers as they are, and the failing cases expect them
        // back. A successful split must replace all three, with empty text where a qualifier is
        // absent.
        SWCharString table = u"default", catalog = u"stale", schema = u"stale";
        DbErrorInfo* errors = nullptr;
        parts.status = handle.splitQualifiedTableName(name, table, catalog, schema, &errors);
        // An error chain has to come back exactly when the status is not zero. EXPECT does not
        // leave the function, so the chain is still released when this check fails.
        EXPECT_EQ(parts.status == 0, errors == nullptr) << TamLib500::ToUtf8(name);
        DbFreeErrorInfo(errors);
        parts.table = table.str();
        parts.catalog = catalog.str();
        parts.schema = schema.str();
        return parts;
    }
};

TEST_F(SplitNames, ByNumberOfQualifiers)
{
    struct Case {
        Source source;
        std::u16string quote;
        std::u16string name;
        Parts expected;
    };
    // Status 12 covers a name with more parts than the source supports (a.b.c with schemas only),
    // an empty name and a quote that is never closed. Inside quotes a dot does not separate, so
    // "d.b" is one schema, and a doubled quote stands for a single one, so "Or""ders" yields
    // Or"ders.
    const std::vector<Case> cases = {
        {BOTH, u"\"", u"Sales.dbo.Orders", {0, u"Orders", u"Sales", u"dbo"}},
        {BOTH, u"\"", u"dbo.Orders", {0, u"Orders", u"", u"dbo"}},
        {BOTH, u"\"", u"Orders", {0, u"Orders", u"", u""}},
        {BOTH, u"\"", u"\"Sales\".\"d.b\".\"Or\"\"ders\"", {0, u"Or\"ders", u"Sales", u"d.b"}},
        // Quotes the query builder does not know are taken off afterwards.
        {BOTH, u"\"", u"[Sales].[dbo].[Order Details]", {0, u"Order Details", u"Sales", u"dbo"}},
        {BOTH, u"\"", u"public.a]", {0, u"a]", u"", u"public"}},
        {CATALOG_LAST, u"\"", u"dbo.Orders@Sales", {0, u"Orders", u"Sales", u"dbo"}},
        {SCHEMAS_ONLY, u"\"", u"hr.Staff", {0, u"Staff", u"", u"hr"}},
        // A source of catalogs only reads a lone qualifier as its catalog.
        {CATALOGS_ONLY, u"\"", u"main.Staff", {0, u"Staff", u"main", u""}},
        {CATALOGS_ONLY, u"", u"main.Staff", {0, u"Staff", u"main", u""}},
        {SCHEMAS_ONLY, u"\"", u"a.b.c", {12, u"default", u"stale", u"stale"}},
        {BOTH, u"\"", u"", {12, u"default", u"stale", u"stale"}},
        {BOTH, u"\"", u"\"open", {12, u"default", u"stale", u"stale"}},
    };
    for (const Case& c : cases) {
        DbServerHandle handle(u"");
        Configure(handle, c.source);
        handle.quotePrefix = c.quote;
        handle.quoteSuffix = c.quote;
        const Parts parts = Split(handle, c.name);
        EXPECT_EQ(parts.status, c.expected.status) << TamLib500::ToUtf8(c.name);
        EXPECT_EQ(parts.table, c.expected.table) << TamLib500::ToUtf8(c.name);
        EXPECT_EQ(parts.catalog, c.expected.catalog) << TamLib500::ToUtf8(c.name);
        EXPECT_EQ(parts.schema, c.expected.schema) << TamLib500::ToUtf8(c.name);
    }
}

TEST_F(SplitNames, QualifiersOfATableRecord)
{
    struct Case {
        Source source;
        // An empty list leaves the record without a qualifier array. A list holding only nullptr
        // gives it an array of length 1 whose entry has no text, and in both cases the qualified
        // name is split instead.
        std::vector<const char16_t*> qualifiers;
        // The rows with usable qualifiers put x here, which has no qualifier to split off. A
        // catalog or schema found in them must therefore come from the array.
        const char16_t* qualifiedName;
        std::u16string catalog, schema;
    };
    const std::vector<Case> cases = {
        {BOTH, {u"Sales", u"dbo"}, u"x", u"Sales", u"dbo"},
        // A lone qualifier on a source with schemas is the schema, as the
        // table list writes it for a row without a catalog.
        {BOTH, {u"public"}, u"x", u"", u"public"},
        {CATALOGS_ONLY, {u"main"}, u"x", u"main", u""},
        {SCHEMAS_ONLY, {u"hr"}, u"x", u"", u"hr"},
        {SCHEMAS_ONLY, {u"Sales", u"dbo"}, u"x", u"", u"Sales"},
        // Without qualifiers the fully qualified name is split.
        {BOTH, {}, u"Sales.dbo.Orders", u"Sales", u"dbo"},
        {BOTH, {nullptr}, u"dbo.Orders", u"", u"dbo"},
        {BOTH, {}, u"", u"", u""},
        {BOTH, {}, nullptr, u"", u""},
    };
    for (const Case& c : cases) {
        DbServerHandle handle(u"");
        Configure(handle, c.source);
        DbTableInfo info;
        info.name = duplicateWideString(u"Orders");
        info.qualifiedName = duplicateWideString(c.qualifiedName);
        if (!c.qualifiers.empty()) {
            info.nQualifiers = static_cast<uint32_t>(c.qualifiers.size());
            // The array and each string in it are allocated separately, so the record does not
            // point into the literals of the case table.
            info.qualifiers = new WCHAR*[c.qualifiers.size()];
            for (size_t i = 0; i < c.qualifiers.size(); ++i) info.qualifiers[i] = duplicateWideString(c.qualifiers[i]);
        }
        SWCharString catalog = u"stale", schema = u"stale";
        handle.qualifiersFromTableInfo(&info, catalog, schema);
        EXPECT_EQ(catalog.str(), c.catalog);
        EXPECT_EQ(schema.str(), c.schema);
    }
    // A null record is accepted and clears both outputs, even on a handle that was never
    // configured.
    DbServerHandle handle(u"");
    SWCharString catalog = u"stale", schema = u"stale";
    handle.qualifiersFromTableInfo(nullptr, catalog, schema);
    EXPECT_EQ(catalog.str(), u"");
    EXPECT_EQ(schema.str(), u"");
}

}  // namespace
