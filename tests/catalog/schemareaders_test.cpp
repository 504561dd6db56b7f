// The schema readers over a scripted provider: what they ask OpenSchema for,
// and what they keep of the rows it answers (also when it ignores the
// restrictions, lacks columns or fails).
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "ado/catalog/catalog.h"
#include "adodb/provider.h"
#include "ado/serverh.h"
#include "providers/started.h"

using dbprov::Value;
using TamLib500::SIArray;
using TamLib500::SWCharString;

namespace {

// Used to register and unregister the provider and as the source of its errors. The connection
// string in SetUp spells the same name out, so the two must be changed together.
constexpr const char16_t* PROVIDER = u"CatalogScript";

// What the provider answers, and what it was asked.
struct Script {
    // Rows per schema rowset, handed out unfiltered whatever restrictions come with the request. A
    // schema without an entry answers with an empty rowset.
    std::map<SchemaEnum, std::vector<std::vector<Value>>> rows;
    std::set<SchemaEnum> failing;
    std::map<SchemaEnum, size_t> columnCount;  // fewer columns than the full shape
    std::map<SchemaEnum, std::map<size_t, std::u16string>> renamed;  // columns under other names
    // Every openSchema call in order with a copy of its restrictions, including the calls that are
    // then refused.
    std::vector<std::pair<SchemaEnum, std::vector<Value>>> opened;

    // Restrictions of the requests for one schema, in call order. The record grows over a whole
    // test, so at(1) is the second request for that schema in the test, not in the latest call.
    std::vector<std::vector<Value>> restrictionsOf(SchemaEnum schema) const
    {
        std::vector<std::vector<Value>> out;
        for (const auto& [s, r] : opened)
            if (s == schema) out.push_back(r);
        return out;
    }
};
// Global because the sources are created by a factory without captures, behind the ADO connection,
// where a test cannot hand them anything. SetUp resets it for each test.
Script g_script;

// A provider whose only real work is openSchema. Opening just sets a flag, properties and literals
// are empty, and commands are refused, so a reader that tried to run a query would fail.
class ScriptedSource : public dbprov::DataSource {
public:
    std::vector<dbprov::Property> initProperties(const dbprov::ConnectionKeys&) override { return {}; }
    void open(const dbprov::ConnectionKeys&) override { open_ = true; }
    void close() override { open_ = false; }
    bool isOpen() const override { return open_; }
    std::vector<dbprov::Property> dataSourceProperties() override { return {}; }
    std::vector<dbprov::LiteralInfo> literalInfo() override { return {}; }
    std::unique_ptr<dbprov::Command> createCommand() override
    {
        throw dbprov::ProviderError(E_NOTIMPL, u"No commands.", PROVIDER);
    }
    // Records the request, refuses it if scripted to, then shapes the columns and adds the rows.
    // The result depends on g_script alone, which lets a test change the answers between two calls
    // on the same connection.
    std::unique_ptr<dbprov::RowStream> openSchema(SchemaEnum schema, std::span<const Value> r) override
    {
        // Recorded before the failure check, so that a refused request can still be seen. The span
        // is copied because it does not own its values.
        g_script.opened.emplace_back(schema, std::vector<Value>(r.begin(), r.end()));
        if (g_script.failing.count(schema)) throw dbprov::ProviderError(E_FAIL, u"Rowset refused.", PROVIDER);
        std::vector<dbprov::ColumnInfo> columns = dbprov::SchemaColumns(schema);
        if (auto it = g_script.columnCount.find(schema); it != g_script.columnCount.end()) columns.resize(it->second);
        // Renaming comes after the shortening, so a position cut off by columnCount makes at()
        // throw instead of being skipped. The position stays the same and only the reported name
        // changes.
        for (const auto& [position, name] : g_script.renamed[schema]) columns.at(position).name = name;
        auto out = std::make_unique<dbprov::MemoryRowStream>(columns);
        for (const auto& row : g_script.rows[schema]) out->addRow(row);
        return out;
    }
    void cancel() override {}

private:
    bool open_ = false;
};

// Keeps null and empty text apart: T(nullptr) is a null cell, T(u"") a text cell of length zero.
Value T(const char16_t* text) { return text ? Value::ofText(text) : Value::null(); }

// Frees the error chain when it leaves scope, also when an ASSERT ends the test early. It holds
// one chain, so a test that expects several failures declares one holder for each.
struct ErrorChain {
    ~ErrorChain() { DbFreeErrorInfo(info); }
    DbErrorInfo* info = nullptr;
};

// Registers the scripted provider, opens a real ADO connection on it and gives that to the handle,
// so the readers take their normal path down to ScriptedSource::openSchema.
class SchemaReaders : public vxtest::Started {
protected:
    void SetUp() override
    {
        vxtest::Started::SetUp();
        // Clears rows, failures and recorded requests of the previous test before a source can be
        // created.
        g_script = Script();
        dbprov::RegisterProvider(
            {PROVIDER, u"CatalogScript.1", u"Scripted schema rowsets", [] { return std::make_unique<ScriptedSource>(); }});
        _ConnectionPtr connection;
        // A fatal failure here ends SetUp, and the test body is then not run, so no test works
        // with a handle that has no connection by accident.
        ASSERT_EQ(connection.CreateInstance(u"ADODB.Connection"), S_OK);
        connection->Open(_bstr_t(u"Provider=CatalogScript"), _bstr_t(), _bstr_t(), adConnectUnspecified);
        handle_.adoConnection = connection;
        handle_.catalogSupported = 1;
        handle_.schemaSupported = 1;
        // The default kind of these tests. It sends names unquoted and reads procedures; tests for
        // quoting, Jet or the sample provider switch the kind themselves.
        handle_.providerKind = DbProviderKind_Odbc;
    }
    void TearDown() override
    {
        // The fixture's members outlive TearDown, so the handle has to let go of the connection
        // here, before the provider behind it is unregistered and the base class shuts down.
        handle_.adoConnection = nullptr;
        dbprov::UnregisterProvider(PROVIDER);
        vxtest::Started::TearDown();
    }
    void tables(std::vector<std::vector<Value>> rows) { g_script.rows[adSchemaTables] = std::move(rows); }
    void procedures(std::vector<std::vector<Value>> rows) { g_script.rows[adSchemaProcedures] = std::move(rows); }
    // Empties listed_ first because fetchTableList appends. After each call listed_ therefore
    // holds the result of that call alone, while g_script.opened keeps growing.
    uint32_t list(const SWCharString& catalog, const SWCharString& schema, const SWCharString& name,
                  const DbTableListFilter* filter = nullptr)
    {
        listed_.clear();
        return handle_.fetchTableList(listed_, catalog, schema, name, filter, &errors_.info);
    }
    // "catalog.schema.name:type" per entry.
    std::vector<std::string> listedNames() const
    {
        std::vector<std::string> out;
        for (const DbTableEntry& e : listed_)
            out.push_back(e.qualifiers.first.toUtf8() + "." + e.qualifiers.second.toUtf8() + "." + e.name.toUtf8() +
                          ":" + std::to_string(e.tableType));
        return out;
    }
    static std::vector<std::u16string> Texts(const std::vector<Value>& restrictions)
    {
        std::vector<std::u16string> out;
        for (const Value& v : restrictions) out.push_back(v.kind == Value::Kind::Text ? v.text : u"<none>");
        return out;
    }

    DbServerHandle handle_{u""};
    SIArray<DbTableEntry> listed_;
    ErrorChain errors_;
};

using Strings = std::vector<std::string>;
using Slots = std::vector<std::u16string>;

TEST_F(SchemaReaders, WithoutAConnectionNothingIsOpened)
{
    handle_.adoConnection = nullptr;
    SIArray<DbNamePair> pairs;
    SIArray<SWCharString> names;
    // Without a connection each reader returns 11 and adds no error record, so callers have only
    // the status to go by.
    EXPECT_EQ(handle_.fetchQualifiers(pairs, &errors_.info), 11u);
    EXPECT_EQ(handle_.fetchCatalogNames(names, &errors_.info), 11u);
    EXPECT_EQ(list(u"", u"", u""), 11u);
    EXPECT_EQ(errors_.info, nullptr);
    EXPECT_TRUE(g_script.opened.empty());
}

TEST_F(SchemaReaders, QualifiersKeepRowsetOrderAndDropCataloglessRowsOfACatalogSource)
{
    // With catalogs supported, the rows with an empty or null catalog are dropped. Sales/dbo
    // appears twice and is kept twice, and HR stays although its schema is null. Three rows pass,
    // which with the entry already in the list makes four.
    g_script.rows[adSchemaSchemata] = {
        {T(u"Sales"), T(u"dbo")}, {T(u""), T(u"loose")}, {T(nullptr), T(u"null")}, {T(u"Sales"), T(u"dbo")},
        {T(u"HR"), T(nullptr)}};
    SIArray<DbNamePair> pairs = {DbNamePair(u"kept", u"before")};
    ASSERT_EQ(handle_.fetchQualifiers(pairs, &errors_.info), 0u);
    ASSERT_EQ(pairs.size(), 4u);
    EXPECT_EQ(pairs[0].first, u"kept");
    EXPECT_EQ(pairs[1].first, u"Sales");
    EXPECT_EQ(pairs[1].second, u"dbo");
    EXPECT_EQ(pairs[2].second, u"dbo");
    EXPECT_EQ(pairs[3].first, u"HR");
    EXPECT_TRUE(pairs[3].second.isEmpty());
    // The qualifiers are requested without any restriction values.
    EXPECT_TRUE(Texts(g_script.opened.at(0).second).empty());

    // Schemas only: every row, its catalog as read.
    handle_.catalogSupported = 0;
    pairs.clear();
    ASSERT_EQ(handle_.fetchQualifiers(pairs, &errors_.info), 0u);
    // All five rows pass now, including the loose row dropped before. The catalog text is still
    // delivered although the handle says catalogs are unsupported.
    ASSERT_EQ(pairs.size(), 5u);
    EXPECT_EQ(pairs[1].second, u"loose");
    EXPECT_EQ(pairs[0].first, u"Sales");
}

TEST_F(SchemaReaders, QualifiersOfASourceWithoutCatalogsOrSchemasOpenNothing)
{
    handle_.catalogSupported = 0;
    handle_.schemaSupported = 0;
    SIArray<DbNamePair> pairs;
    // Having nothing to list counts as success with status 0, unlike the 11 returned for a missing
    // connection.
    EXPECT_EQ(handle_.fetchQualifiers(pairs, &errors_.info), 0u);
    EXPECT_TRUE(pairs.empty());
    EXPECT_TRUE(g_script.opened.empty());
}

TEST_F(SchemaReaders, CatalogNamesIncludeEmptyOnes)
{
    // The rows are deliberately unsorted and contain a null. The names come back in rowset order,
    // and the null becomes an empty name instead of being dropped as it is in fetchQualifiers.
    g_script.rows[adSchemaCatalogs] = {{T(u"b")}, {T(nullptr)}, {T(u"a")}};
    SIArray<SWCharString> names;
    ASSERT_EQ(handle_.fetchCatalogNames(names, &errors_.info), 0u);
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], u"b");
    EXPECT_TRUE(names[1].isEmpty());
    EXPECT_EQ(names[2], u"a");
}

TEST_F(SchemaReaders, ARefusedRowsetIsReportedAndEarlierEntriesStay)
{
    g_script.failing = {adSchemaSchemata, adSchemaCatalogs, adSchemaTables};
    SIArray<DbNamePair> pairs = {DbNamePair(u"a", u"b")};
    const uint32_t status = handle_.fetchQualifiers(pairs, &errors_.info);
    EXPECT_NE(status, 0u);
    ASSERT_NE(errors_.info, nullptr);
    // The returned status is the code of the first error record, and the entry that was in the
    // list before the call is still there.
    EXPECT_EQ(errors_.info->code, status);
    EXPECT_EQ(pairs.size(), 1u);

    ErrorChain more;
    SIArray<SWCharString> names;
    EXPECT_NE(handle_.fetchCatalogNames(names, &more.info), 0u);
    EXPECT_NE(more.info, nullptr);

    ErrorChain third;
    SIArray<DbTableEntry> entries;
    EXPECT_NE(handle_.fetchTableList(entries, u"", u"", u"", nullptr, &third.info), 0u);
    EXPECT_NE(third.info, nullptr);
    // A refused TABLES rowset ends the listing, so PROCEDURES is not even requested. The reverse
    // case, refused procedures, is not an error.
    EXPECT_TRUE(g_script.restrictionsOf(adSchemaProcedures).empty());
}

TEST_F(SchemaReaders, RestrictionsFollowSupportAndCompareBackCatchesIgnoringProviders)
{
    // The script ignores every restriction.
    tables({{T(u"Sales"), T(u"dbo"), T(u"Orders"), T(u"TABLE")},
            {T(u"SALES"), T(u"DBO"), T(u"orders"), T(u"VIEW")},
            {T(u"Sales"), T(u"hr"), T(u"Orders"), T(u"TABLE")},
            {T(u"Other"), T(u"dbo"), T(u"Orders"), T(u"TABLE")},
            {T(u"Sales"), T(u"dbo"), T(u"Items"), T(u"TABLE")}});
    // Since the script returns all five rows, the reader has to compare them itself, ignoring
    // case. The first two match; the others differ in schema, catalog and name, in that order.
    ASSERT_EQ(list(u"sales", u"Dbo", u"ORDERS"), 0u);
    EXPECT_EQ(listedNames(), (Strings{"Sales.dbo.Orders:1", "SALES.DBO.orders:2"}));
    // The slots are catalog, schema, name and type. The values go out in the caller's spelling,
    // and the type slot stays unset.
    EXPECT_EQ(Texts(g_script.restrictionsOf(adSchemaTables).at(0)), (Slots{u"sales", u"Dbo", u"ORDERS", u"<none>"}));

    // An empty catalog and a schema: every catalog of that schema.
    ASSERT_EQ(list(u"", u"DBO", u""), 0u);
    EXPECT_EQ(listedNames(),
              (Strings{"Sales.dbo.Orders:1", "SALES.DBO.orders:2", "Other.dbo.Orders:1", "Sales.dbo.Items:1"}));
    EXPECT_EQ(Texts(g_script.restrictionsOf(adSchemaTables).at(1)), (Slots{u"<none>", u"DBO", u"<none>", u"<none>"}));
}

TEST_F(SchemaReaders, UnsupportedQualifiersAreNeitherRestrictedNorComparedNorKept)
{
    handle_.catalogSupported = 0;
    tables({{T(nullptr), T(u"dbo"), T(u"Orders"), T(u"TABLE")}, {T(u"ignored"), T(u"hr"), T(u"Staff"), T(u"TABLE")}});
    procedures({{T(nullptr), T(u"dbo"), T(u"Refresh"), T(nullptr), T(nullptr), T(u"Runs nightly")}});
    // The catalog Sales matches neither row, so both would be lost if it were compared. It is not
    // sent either, and the text "ignored" from the second row does not reach the entry.
    ASSERT_EQ(list(u"Sales", u"", u""), 0u);
    EXPECT_EQ(listedNames(), (Strings{".dbo.Orders:1", ".hr.Staff:1", ".dbo.Refresh:5"}));
    EXPECT_EQ(listed_[2].description, u"Runs nightly");
    EXPECT_EQ(Texts(g_script.restrictionsOf(adSchemaTables).at(0)),
              (Slots{u"<none>", u"<none>", u"<none>", u"<none>"}));

    handle_.catalogSupported = 1;
    handle_.schemaSupported = 0;
    // The roles are swapped: dbo is given, yet the hr row stays and both schemas come out empty,
    // while the catalog of the second row is now kept.
    ASSERT_EQ(list(u"", u"dbo", u""), 0u);
    EXPECT_EQ(listedNames(), (Strings{"..Orders:1", "ignored..Staff:1", "..Refresh:5"}));
}

TEST_F(SchemaReaders, ANameForAQuotingProviderIsQuotedWithItsQuotesDoubled)
{
    handle_.providerKind = DbProviderKind_MsOracle;
    handle_.quotePrefix = u"\"";
    handle_.quoteSuffix = u"\"";
    tables({{T(nullptr), T(u"SCOTT"), T(u"EMP"), T(u"TABLE")}, {T(nullptr), T(u"SCOTT"), T(u"DEPT"), T(u"TABLE")},
            {T(nullptr), T(u"SCOTT"), T(u"a\"b"), T(u"TABLE")}});
    // Only the restriction carries the quotes. The rows are compared with the plain name,
    // otherwise EMP would not match the quoted "EMP" and the list would be empty.
    ASSERT_EQ(list(u"", u"", u"EMP"), 0u);
    EXPECT_EQ(listedNames(), (Strings{".SCOTT.EMP:1"}));
    ASSERT_EQ(list(u"", u"", u"a\"b"), 0u);
    EXPECT_EQ(listedNames(), (Strings{".SCOTT.a\"b:1"}));
    // A copy of the requests made so far. The SqlServer call below is not in it, which is why the
    // last check asks restrictionsOf again.
    const auto tablesAsked = g_script.restrictionsOf(adSchemaTables);
    EXPECT_EQ(tablesAsked.at(0).at(2).text, u"\"EMP\"");
    EXPECT_EQ(tablesAsked.at(1).at(2).text, u"\"a\"\"b\"");
    // Index 1 because the listing of EMP has already opened PROCEDURES once. Both rowsets get the
    // same quoted form.
    EXPECT_EQ(g_script.restrictionsOf(adSchemaProcedures).at(1).at(2).text, u"\"a\"\"b\"");

    // Other providers get the name as it is.
    handle_.providerKind = DbProviderKind_SqlServer;
    ASSERT_EQ(list(u"", u"", u"a\"b"), 0u);
    EXPECT_EQ(g_script.restrictionsOf(adSchemaTables).at(2).at(2).text, u"a\"b");
}

TEST_F(SchemaReaders, FilterTypesPatternsAndDescriptions)
{
    // The sixth cell is the description. The other rows stop after the type, and a missing
    // description is expected to read as empty.
    tables({{T(u"c"), T(u"s"), T(u"Order_Items"), T(u"TABLE"), T(nullptr), T(u"line items")},
            {T(u"c"), T(u"s"), T(u"OrderXItems"), T(u"VIEW")},
            {T(u"c"), T(u"s"), T(u"pg_class"), T(u"SYSTEM TABLE")},
            {T(u"c"), T(u"s"), T(u"Syn"), T(u"SYNONYM")},
            {T(u"c"), T(u"s"), T(u"Al"), T(u"ALIAS")},
            {T(u"c"), T(u"s"), T(u"Odd"), T(u"SOMETHING ELSE")},
            {T(u"c"), T(u"s"), T(u"Empty"), T(nullptr)}});
    procedures({{T(u"c"), T(u"s"), T(u"Order_Proc"), T(nullptr), T(nullptr), T(nullptr)}});
    ASSERT_EQ(list(u"", u"", u""), 0u);
    // This fixes the type codes: table 1, view 2, system table 3, synonym 4, procedure 5, alias 6.
    // An unknown or null type text counts as a table.
    EXPECT_EQ(listedNames(), (Strings{"c.s.Order_Items:1", "c.s.OrderXItems:2", "c.s.pg_class:3", "c.s.Syn:4",
                                      "c.s.Al:6", "c.s.Odd:1", "c.s.Empty:1", "c.s.Order_Proc:5"}));
    EXPECT_EQ(listed_[0].description, u"line items");
    EXPECT_TRUE(listed_[1].description.isEmpty());

    struct Case {
        uint16_t tables, views, systemTables, synonyms, procedures, aliases;
        const char16_t* pattern;
        Strings expected;
    };
    // Patterns ignore case and are matched against the whole name. In order_% the underscore
    // stands for any one character, so OrderXItems matches as well; escaped with a backslash it
    // stands for itself and only the names with a real underscore remain. A null or empty pattern
    // tests nothing. The tables switch also governs the rows with an unknown or null type.
    const std::vector<Case> cases = {
        {1, 0, 0, 0, 0, 0, nullptr, {"c.s.Order_Items:1", "c.s.Odd:1", "c.s.Empty:1"}},
        {0, 1, 1, 0, 0, 0, u"", {"c.s.OrderXItems:2", "c.s.pg_class:3"}},
        {0, 0, 0, 1, 0, 1, nullptr, {"c.s.Syn:4", "c.s.Al:6"}},
        {1, 1, 1, 1, 1, 1, u"order_%", {"c.s.Order_Items:1", "c.s.OrderXItems:2", "c.s.Order_Proc:5"}},
        {1, 1, 1, 1, 1, 1, u"order\\_%", {"c.s.Order_Items:1", "c.s.Order_Proc:5"}},
        {0, 0, 0, 0, 1, 0, u"%proc", {"c.s.Order_Proc:5"}},
    };
    for (const Case& c : cases) {
        DbTableListFilter filter;
        filter.tables = c.tables;
        filter.views = c.views;
        filter.systemTables = c.systemTables;
        filter.synonyms = c.synonyms;
        filter.storedProcedures = c.procedures;
        filter.aliases = c.aliases;
        filter.namePattern = c.pattern;
        filter.ownerPattern = u"nobody";  // the table list has no owners to test
        ASSERT_EQ(list(u"", u"", u"", &filter), 0u);
        EXPECT_EQ(listedNames(), c.expected) << (c.pattern ? TamLib500::ToUtf8(c.pattern) : "");
    }
}

TEST_F(SchemaReaders, AShortFilterRecordIsReadOnlyAsFarAsItsSizeCovers)
{
    tables({{T(u"c"), T(u"s"), T(u"t"), T(u"TABLE")}, {T(u"c"), T(u"s"), T(u"v"), T(u"VIEW")}});
    procedures({{T(u"c"), T(u"s"), T(u"p"), T(nullptr), T(nullptr), T(nullptr)}});
    // Past the size the host's memory says "off" everywhere and a limit of 1.
    DbTableListFilter host;
    host.views = host.systemTables = host.synonyms = host.storedProcedures = host.aliases = 0;
    host.maxCount = 1;
    host.size = 6;  // covers the tables switch only
    ASSERT_EQ(list(u"", u"", u"", &host), 0u);
    // The view and the procedure are listed although their switches hold 0, and three entries pass
    // a limit of 1. Fields beyond the size count as switched on and unlimited, whatever the memory
    // holds.
    EXPECT_EQ(listedNames(), (Strings{"c.s.t:1", "c.s.v:2", "c.s.p:5"}));
    host.size = sizeof host;
    ASSERT_EQ(list(u"", u"", u"", &host), 0u);
    // With the full size the same record takes effect: views and procedures are off, which leaves
    // the table.
    EXPECT_EQ(listedNames(), (Strings{"c.s.t:1"}));
}

TEST_F(SchemaReaders, TheLimitStopsTheRowsButProceduresAreStillAskedFor)
{
    std::vector<std::vector<Value>> rows;
    // The names run from t0 to t49, so an entry's index tells which row it came from.
    for (int i = 0; i < 50; ++i) rows.push_back({T(u"c"), T(u"s"), Value::ofText(u"t" + TamLib500::FromUtf8(std::to_string(i))), T(u"TABLE")});
    tables(rows);
    procedures({{T(u"c"), T(u"s"), T(u"p"), T(nullptr), T(nullptr), T(nullptr)}});
    DbTableListFilter filter;
    filter.maxCount = 10;
    ASSERT_EQ(list(u"", u"", u"", &filter), 0u);
    ASSERT_EQ(listed_.size(), 10u);
    // Rows t0 to t9 fill the limit of 10. PROCEDURES is still opened once, but its row is not
    // added.
    EXPECT_EQ(listed_[9].name, u"t9");
    EXPECT_EQ(g_script.restrictionsOf(adSchemaProcedures).size(), 1u);

    // The limit counts tables and procedures together: 50 tables and 1 procedure fit 51 exactly. A
    // limit of 0 means no limit and gives the same 51.
    filter.maxCount = 51;
    ASSERT_EQ(list(u"", u"", u"", &filter), 0u);
    EXPECT_EQ(listed_.size(), 51u);
    filter.maxCount = 0;
    ASSERT_EQ(list(u"", u"", u"", &filter), 0u);
    EXPECT_EQ(listed_.size(), 51u);
}

TEST_F(SchemaReaders, WhenProceduresAreNotRead)
{
    tables({{T(u"c"), T(u"s"), T(u"t"), T(u"TABLE")}});
    procedures({{T(u"c"), T(u"s"), T(u"p"), T(nullptr), T(nullptr), T(nullptr)}});
    DbTableListFilter filter;
    filter.storedProcedures = 0;
    ASSERT_EQ(list(u"", u"", u"", &filter), 0u);
    EXPECT_EQ(listedNames(), (Strings{"c.s.t:1"}));
    // For Jet the procedures are skipped without a filter asking for it. The check on
    // restrictionsOf below covers both calls, so in neither case was the rowset opened and its
    // rows discarded.
    handle_.providerKind = DbProviderKind_Jet;
    ASSERT_EQ(list(u"", u"", u""), 0u);
    EXPECT_EQ(listedNames(), (Strings{"c.s.t:1"}));
    EXPECT_TRUE(g_script.restrictionsOf(adSchemaProcedures).empty());

    // The sample provider lists nothing and opens nothing.
    handle_.providerKind = DbProviderKind_Sample;
    // Drops the TABLES requests of the two calls above, so that the emptiness check speaks only
    // for the sample provider.
    g_script.opened.clear();
    ASSERT_EQ(list(u"", u"", u""), 0u);
    EXPECT_TRUE(listed_.empty());
    EXPECT_TRUE(g_script.opened.empty());
}

TEST_F(SchemaReaders, AnOdbcProcedureNameIsAskedForWithoutItsVersion)
{
    tables({});
    procedures({{T(u"c"), T(u"s"), T(u"GetOrders;1"), T(nullptr), T(nullptr), T(nullptr)}});
    // The version is cut only from the PROCEDURES restriction; TABLES is asked for GetOrders;1 as
    // given. The returned row carries its version, passes the comparison with the requested name
    // and is listed with it.
    ASSERT_EQ(list(u"", u"", u"GetOrders;1"), 0u);
    EXPECT_EQ(listedNames(), (Strings{"c.s.GetOrders;1:5"}));
    EXPECT_EQ(g_script.restrictionsOf(adSchemaTables).at(0).at(2).text, u"GetOrders;1");
    EXPECT_EQ(g_script.restrictionsOf(adSchemaProcedures).at(0).at(2).text, u"GetOrders");
}

TEST_F(SchemaReaders, AProcedureReplacesOnlyAnObjectOfTheSameNameAndQualifiers)
{
    tables({{T(u"c"), T(u"s"), T(u"Q1"), T(u"VIEW")},
            {T(u"c"), T(u"s"), T(u"q2"), T(u"VIEW")},
            {T(u"c"), T(u"other"), T(u"Q3"), T(u"TABLE")},
            {T(u"c"), T(u"s"), T(u"t"), T(u"TABLE")}});
    procedures({{T(u"c"), T(u"s"), T(u"Q1"), T(nullptr), T(nullptr), T(nullptr)},
                {T(u"c"), T(u"s"), T(u"Q2"), T(nullptr), T(nullptr), T(nullptr)},
                {T(u"c"), T(u"s"), T(u"Q3"), T(nullptr), T(nullptr), T(nullptr)}});
    // Q1 matches the view c.s.Q1 exactly, so the view goes and the procedure is added at the end.
    // q2 and Q2 differ in case and both stay, since this match is case-sensitive, unlike the
    // comparison with a requested name. Q3 exists under another schema and stays too.
    ASSERT_EQ(list(u"", u"", u""), 0u);
    EXPECT_EQ(listedNames(),
              (Strings{"c.s.q2:2", "c.other.Q3:1", "c.s.t:1", "c.s.Q1:5", "c.s.Q2:5", "c.s.Q3:5"}));
}

TEST_F(SchemaReaders, ATablesRowsetWithoutDescriptionsStillLists)
{
    // Four columns end at the type, so the description column is absent altogether. For TABLES
    // this costs only the description, not the listing.
    g_script.columnCount[adSchemaTables] = 4;
    tables({{T(u"c"), T(u"s"), T(u"t"), T(u"TABLE")}});
    ASSERT_EQ(list(u"", u"", u""), 0u);
    EXPECT_EQ(listedNames(), (Strings{"c.s.t:1"}));
    EXPECT_TRUE(listed_[0].description.isEmpty());
}

TEST_F(SchemaReaders, ProceduresThatCannotBeReadLeaveTheTables)
{
    tables({{T(u"c"), T(u"s"), T(u"t"), T(u"TABLE")}});
    g_script.failing = {adSchemaProcedures};
    // A refused PROCEDURES rowset is passed over: the status is 0, no error record is left and the
    // tables read before it remain.
    ASSERT_EQ(list(u"", u"", u""), 0u);
    EXPECT_EQ(listedNames(), (Strings{"c.s.t:1"}));
    EXPECT_EQ(errors_.info, nullptr);

    // A PROCEDURES rowset without its DESCRIPTION column: the same.
    g_script.failing.clear();
    // Three columns end at the procedure name. Unlike TABLES, a procedures rowset without
    // descriptions contributes nothing, so p is missing from the list.
    g_script.columnCount[adSchemaProcedures] = 3;
    procedures({{T(u"c"), T(u"s"), T(u"p")}});
    ASSERT_EQ(list(u"", u"", u""), 0u);
    EXPECT_EQ(listedNames(), (Strings{"c.s.t:1"}));
    EXPECT_EQ(errors_.info, nullptr);
}

TEST_F(SchemaReaders, AListIsAppendedToNotCleared)
{
    tables({{T(u"c"), T(u"s"), T(u"Q1"), T(u"TABLE")}});
    procedures({{T(u"c"), T(u"s"), T(u"Q1"), T(nullptr), T(nullptr), T(nullptr)}});
    // The entry already present has the same name and qualifiers as the procedure, but it was not
    // added by this call and must not be replaced. The table Q1 is appended behind it and then
    // gives way to the procedure, which leaves two entries, of type 0 and type 5.
    SIArray<DbTableEntry> entries(1);
    entries[0].name = u"Q1";
    entries[0].qualifiers = DbNamePair(u"c", u"s");
    ASSERT_EQ(handle_.fetchTableList(entries, u"", u"", u"", nullptr, &errors_.info), 0u);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].tableType, 0u);
    EXPECT_EQ(entries[1].tableType, 5u);
}

// With assertion reporting on, a column under another name is reported and
// still read.
class TracedSchemaReaders : public SchemaReaders {
protected:
    void SetUp() override
    {
        // Bound before the base SetUp, so the log is already in place when the provider is
        // registered and the connection opened.
        settings_.bindLogger(vxtest::TestSettings::BinDir(), 1, true);
        SchemaReaders::SetUp();
    }
};

TEST_F(TracedSchemaReaders, AColumnUnderAnotherNameIsReportedAndRead)
{
    // Only the reported names change; the cells keep their positions. The table name is still
    // taken from position 2 and the catalog from position 0, which shows that the readers go by
    // position.
    g_script.renamed[adSchemaTables] = {{2, u"OBJECT_NAME"}};
    g_script.renamed[adSchemaSchemata] = {{0, u"CATALOG"}};
    tables({{T(u"c"), T(u"s"), T(u"t"), T(u"TABLE")}});
    g_script.rows[adSchemaSchemata] = {{T(u"c"), T(u"s")}};
    ASSERT_EQ(list(u"", u"", u""), 0u);
    EXPECT_EQ(listedNames(), (Strings{"c.s.t:1"}));
    SIArray<DbNamePair> pairs;
    ASSERT_EQ(handle_.fetchQualifiers(pairs, &errors_.info), 0u);
    EXPECT_EQ(pairs.size(), 1u);
    const std::string log = settings_.log();
    EXPECT_NE(log.find("tableNameField->Name.operator == (L\"TABLE_NAME\")"), std::string::npos) << log;
    EXPECT_NE(log.find("catalogNameField->Name.operator == (L\"CATALOG_NAME\")"), std::string::npos);
    // The catalog column of TABLES kept its name, so nothing may be logged for it. Only mismatches
    // are reported.
    EXPECT_EQ(log.find("tableCatalogField->Name"), std::string::npos);
}

}  // namespace
