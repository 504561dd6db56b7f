// DbFetchChildTableAndFieldList and its free function through the exports.
// The structured-column catalog queries are a server's own, reached only
// through its provider kind: a provider registered under that provider's
// name over PostgreSQL marks chosen columns as user-defined types (OLE DB
// type 132) or as XML columns with a schema collection (the collection
// column at position 35 of COLUMNS), and the database holds the catalog
// views and the schema function those queries read. SQLite and plain
// PostgreSQL have no such columns.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ado/serverh.h"
#include "dbcommon/dbdllcommon.h"
#include "logon/hostlogon.h"
#include "providers/started.h"
#include "structured/sqlservercatalog.h"
#include "vxdb_shared/dbapi.h"
#include "vxdb_shared/dbproperty.h"

using TamLib500::FromUtf8;
using TamLib500::ToUtf8;
using namespace vxtest::structured;

namespace {

struct ChildResult {
    ~ChildResult() { DbFreeChildTableAndFieldList(&tables, &count, &fields, &counts); }
    // "name [qualified] (field:flags, ...)" per child table.
    std::vector<std::string> describe() const
    {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < count; ++i) {
            std::string line = ToUtf8(tables[i]->name) + " [" + ToUtf8(tables[i]->qualifiedName) + "] (";
            for (uint32_t f = 0; f < counts[i]; ++f)
                line += (f ? ", " : "") + ToUtf8(fields[i][f]->name) + ":" + std::to_string(fields[i][f]->flags);
            out.push_back(line + ")");
        }
        return out;
    }
    DbTableInfo** tables = nullptr;
    uint32_t count = 0;
    DbFieldInfo*** fields = nullptr;
    uint32_t* counts = nullptr;
};

struct Errors {
    ~Errors() { DbFreeErrorInfo(info); }
    std::string text() const { return Text(info); }
    static std::string Text(const DbErrorInfo* chain)
    {
        std::string out;
        for (const DbErrorInfo* e = chain; e; e = e->next)
            out += std::to_string(e->code) + ": " + (e->message ? ToUtf8(e->message) : "") + "\n";
        return out;
    }
    DbErrorInfo* info = nullptr;
};

class ChildTables : public vxtest::Started {
protected:
    static void SetUpTestSuite()
    {
        if (!std::getenv("VXDB_PG_PORT")) return;
        catalog_ = CreateCatalogDatabase("structured");
        database_ = catalog_->name();
    }
    static void TearDownTestSuite()
    {
        catalog_.reset();
        database_.clear();
    }
    void SetUp() override
    {
        Started::SetUp();
        types_ = settings_.dir().file("types");
        InstallTypeDescriptions(types_);
        configure(false);
    }
    void TearDown() override
    {
        logon_.reset();
        handle_ = nullptr;
        dbprov::UnregisterProvider(u"SQLOLEDB");
        Started::TearDown();
    }
    void configure(bool multiLevel)
    {
        settings_.writeProductKey("\n[" + ToUtf8(PRODUCT_REGISTRY_KEY) + "\\Database\\ado]\nUDTDescriptionFolder=" +
                                  types_ + "\nsupportMultiLevelUDT=" + (multiLevel ? "yes" : "no") + "\n");
    }
    // Logs on through the export with these properties, after the last logon ended.
    bool logon(std::initializer_list<std::pair<const char16_t*, const char16_t*>> properties)
    {
        logon_.reset();
        std::unique_ptr<DbLogonInfo, uint32_t (*)(DbLogonInfo*)> info(vxtest::NewLogon(properties), DbFreeLogonInfo);
        logon_ = std::make_unique<vxtest::HostLogon>();
        vxtest::LogOn(*logon_, info.get(), false, FromUtf8(settings_.dir().path().string()), u"en-US");
        handle_ = logon_->handle;
        EXPECT_EQ(logon_->status, 0u) << Errors::Text(logon_->errors);
        return logon_->status == 0;
    }
    bool logon(const char16_t* provider)
    {
        if (std::u16string(provider) == u"SQLOLEDB") RegisterMarkingProvider();
        const std::u16string driver = PgDriverText(database_);
        return logon({{u"Provider", provider}, {u"Extended Properties", driver.c_str()}});
    }
    uint32_t fetchRecord(DbServerHandle* handle, const DbTableInfo* record, ChildResult& result, Errors& errors,
                         bool withTables = true)
    {
        return DbFetchChildTableAndFieldList(handle, record, withTables ? &result.tables : nullptr, &result.count,
                                             &result.fields, &result.counts, &errors.info);
    }
    // The table record as the table list gives it (catalog and schema qualifiers).
    std::unique_ptr<DbTableInfo> table(const std::u16string& name)
    {
        DbTableListFilter filter;
        filter.namePattern = name.c_str();
        DbTableInfo** tables = nullptr;
        uint32_t count = 0;
        Errors errors;
        EXPECT_EQ(DbFetchTableList(handle_, &filter, nullptr, 0, &tables, &count, &errors.info), 0u) << errors.text();
        std::unique_ptr<DbTableInfo> found;
        for (uint32_t i = 0; i < count; ++i)
            if (!found && tables[i]->name && name == tables[i]->name) found = std::make_unique<DbTableInfo>(tables[i]);
        DbFreeTableList(&count, tables);
        EXPECT_TRUE(found) << ToUtf8(name);
        return found;
    }
    uint32_t fetch(const std::u16string& name, ChildResult& result, Errors& errors)
    {
        std::unique_ptr<DbTableInfo> record = table(name);
        if (!record) return 999;
        return fetchRecord(handle_, record.get(), result, errors);
    }
    // A fetch that must hand out nothing: its status, its error text in `text`.
    uint32_t fetchNone(const std::u16string& name, std::string* text = nullptr)
    {
        ChildResult result;
        Errors errors;
        const uint32_t status = fetch(name, result, errors);
        EXPECT_EQ(result.count, 0u) << ToUtf8(name);
        EXPECT_EQ(result.tables, nullptr);
        EXPECT_EQ(result.fields, nullptr);
        EXPECT_EQ(result.counts, nullptr);
        if (text) *text = errors.text();
        return status;
    }
    std::string q(const std::string& rest) const { return database_ + ".public." + rest; }

    static std::unique_ptr<vxtest::PgDatabase> catalog_;
    static std::string database_;
    std::string types_;
    std::unique_ptr<vxtest::HostLogon> logon_;
    DbServerHandle* handle_ = nullptr;
};

std::unique_ptr<vxtest::PgDatabase> ChildTables::catalog_;
std::string ChildTables::database_;

#define REQUIRE_PG() \
    if (!std::getenv("VXDB_PG_PORT")) GTEST_SKIP() << "VXDB_PG_PORT is not set"

constexpr uint32_t MEMBER = 0x400;

TEST_F(ChildTables, UdtColumnsGiveOneTablePerColumnWithFlatMembers)
{
    // Guards the catalog query, the component and the table records of user-defined-type columns.
    REQUIRE_PG();
    ASSERT_TRUE(logon(u"SQLOLEDB"));
    ChildResult result;
    Errors errors;
    ASSERT_EQ(fetch(u"shapes", result, errors), 0u) << errors.text();
    const std::string m = std::to_string(MEMBER);
    EXPECT_EQ(result.describe(),
              (std::vector<std::string>{"shapes/pt [" + q("shapes/pt") + "] (X:" + m + ", Y:" + m + ")",
                                        "shapes/loc [" + q("shapes/loc") + "] (Name:" + std::to_string(MEMBER | 2) +
                                            ", Pos:" + std::to_string(MEMBER | 2) + ", Zone:" + m + ")"}));
    ASSERT_EQ(result.count, 2u);
    const DbTableInfo* child = result.tables[0];
    EXPECT_TRUE(child->properties->findPropertyValue(u"UDT Table", 0));
    ASSERT_EQ(child->nQualifiers, 2u);
    EXPECT_EQ(ToUtf8(child->qualifiers[0]), database_);
    EXPECT_EQ(ToUtf8(child->qualifiers[1]), "public");
    EXPECT_EQ(result.fields[0][0]->table, child);
    EXPECT_EQ(result.fields[0][0]->valueType, static_cast<uint32_t>(numberValue));
    EXPECT_EQ(errors.info, nullptr);
}

TEST_F(ChildTables, MultiLevelMembersGroupByTheirParentPath)
{
    // Guards the grouping of nested members: one table per parent path, so
    // that the members around a nested one (Name, Zone around Pos) do not
    // give two child tables of the same name.
    REQUIRE_PG();
    configure(true);
    ASSERT_TRUE(logon(u"SQLOLEDB"));
    ChildResult result;
    Errors errors;
    ASSERT_EQ(fetch(u"shapes", result, errors), 0u) << errors.text();
    const std::string m = std::to_string(MEMBER);
    EXPECT_EQ(result.describe(),
              (std::vector<std::string>{"shapes/pt [" + q("shapes/pt") + "] (X:" + m + ", Y:" + m + ")",
                                        "shapes/loc [" + q("shapes/loc") + "] (Name:" + std::to_string(MEMBER | 2) +
                                            ", Zone:" + m + ")",
                                        "shapes/loc/Pos [" + q("shapes/loc/Pos") + "] (Lat:" + m + ", Lon:" + m + ")"}));
}

TEST_F(ChildTables, ATableNamedByItsSchemaAloneIsLookedUpInThatSchema)
{
    // Guards a record whose one qualifier is its schema read as a catalog
    // (the catalog queries then prefixed with it) by the UDT and XML readers.
    REQUIRE_PG();
    ASSERT_TRUE(logon(u"SQLOLEDB"));
    for (const char16_t* name : {u"shapes", u"orders"}) {
        std::unique_ptr<DbTableInfo> full = table(name);
        ASSERT_TRUE(full);
        ChildResult expected;
        Errors expectedErrors;
        ASSERT_EQ(fetchRecord(handle_, full.get(), expected, expectedErrors), 0u) << expectedErrors.text();
        // The same table, named by its schema alone.
        DbTableInfo bySchema(full.get());
        for (uint32_t i = 0; i < bySchema.nQualifiers; ++i) delete[] bySchema.qualifiers[i];
        delete[] bySchema.qualifiers;
        bySchema.nQualifiers = 1;
        bySchema.qualifiers = new WCHAR*[1]{duplicateWideString(u"public")};
        ChildResult result;
        Errors errors;
        ASSERT_EQ(fetchRecord(handle_, &bySchema, result, errors), 0u) << ToUtf8(name) << " " << errors.text();
        EXPECT_FALSE(expected.describe().empty()) << ToUtf8(name);
        EXPECT_EQ(result.describe(), expected.describe()) << ToUtf8(name);
    }
}

TEST_F(ChildTables, PathsDifferingInCaseShareATableAndEmptyOrUnmappedTypesGiveNone)
{
    // Guards paths compared with case, a table for a type without members, and an unmapped member type passed on.
    REQUIRE_PG();
    configure(true);
    ASSERT_TRUE(logon(u"SQLOLEDB"));
    {
        ChildResult result;
        Errors errors;
        ASSERT_EQ(fetch(u"cased", result, errors), 0u) << errors.text();
        const std::string m = std::to_string(MEMBER);
        EXPECT_EQ(result.describe(),
                  (std::vector<std::string>{"cased/c/b [" + q("cased/c/b") + "] (x:" + m + ", y:" + m + ")"}));
    }
    EXPECT_EQ(fetchNone(u"hollow"), 0u);
    EXPECT_EQ(fetchNone(u"odd"), 600u);
}

TEST_F(ChildTables, NamesWithQuotesReachTheCatalogAsLiterals)
{
    // Guards a table name with a quote breaking (or changing) the catalog query.
    REQUIRE_PG();
    ASSERT_TRUE(logon(u"SQLOLEDB"));
    ChildResult result;
    Errors errors;
    ASSERT_EQ(fetch(u"O'Brien", result, errors), 0u) << errors.text();
    ASSERT_EQ(result.count, 1u);
    EXPECT_EQ(ToUtf8(result.tables[0]->name), "O'Brien/pt");
    EXPECT_EQ(result.counts[0], 2u);
}

TEST_F(ChildTables, XmlColumnsGiveTheSchemasTablesFromTheCollectionsOwnSchema)
{
    // Guards the collection looked up under the table's schema instead of its own, and the pruning of empty tables.
    REQUIRE_PG();
    ASSERT_TRUE(logon(u"SQLOLEDB"));
    ChildResult result;
    Errors errors;
    ASSERT_EQ(fetch(u"orders", result, errors), 0u) << errors.text();
    const auto f = [](uint32_t flags) { return std::to_string(0x20 | flags); };
    EXPECT_EQ(result.describe(),
              (std::vector<std::string>{
                  "orders/doc/PurchaseOrder [" + q("orders/doc/PurchaseOrder") + "] (Comment:" + f(0x40 | 2) +
                      ", orderDate:" + f(0x80) + ")",
                  "orders/doc/PurchaseOrder/ShipTo [" + q("orders/doc/PurchaseOrder/ShipTo") + "] (Name:" +
                      f(0x40 | 2) + ", Zip:" + f(0x40) + ", country:" + f(0x80 | 2) + ")",
                  "orders/doc/PurchaseOrder/Items/Item [" + q("orders/doc/PurchaseOrder/Items/Item") +
                      "] (Quantity:" + f(0x40) + ", ShipDate:" + f(0x40) + ", partNum:" + f(0x80 | 2) + ")",
                  "orders/doc/PurchaseOrder/Items/Item/Note [" + q("orders/doc/PurchaseOrder/Items/Item/Note") +
                      "] (Note:" + f(0x100 | 2) + ", lang:" + f(0x80 | 2) + ")",
                  "orders/doc/PurchaseOrder/SignatureBlock [" + q("orders/doc/PurchaseOrder/SignatureBlock") +
                      "] (by:" + f(0x80 | 2) + ")",
              }));
    ASSERT_GE(result.count, 1u);
    const DbValue* ns = result.tables[0]->properties->findPropertyValue(u"Schema Namespace", 0);
    ASSERT_TRUE(ns);
    EXPECT_EQ(ns->getStringValue().toUtf8(), "urn:example:po");
    EXPECT_EQ(result.fields[0][0]->table, nullptr);
    EXPECT_EQ(result.fields[0][0]->valueType, static_cast<uint32_t>(memoValue));
}

TEST_F(ChildTables, OnlyTheLastStructuredColumnDecidesTheStatus)
{
    // Guards an early failure hiding later tables, and a late failure reported as success.
    REQUIRE_PG();
    ASSERT_TRUE(logon(u"SQLOLEDB"));
    {
        ChildResult result;
        Errors errors;
        ASSERT_EQ(fetch(u"first_fails", result, errors), 0u) << errors.text();
        EXPECT_EQ(result.describe(), (std::vector<std::string>{"first_fails/pt [" + q("first_fails/pt") + "] (X:" +
                                                               std::to_string(MEMBER) + ", Y:" +
                                                               std::to_string(MEMBER) + ")"}));
        EXPECT_EQ(errors.info, nullptr) << errors.text();
    }
    std::string text;
    EXPECT_EQ(fetchNone(u"last_fails", &text), 11u);
    EXPECT_NE(text.find("line 1"), std::string::npos) << text;
    EXPECT_EQ(fetchNone(u"undescribed"), 700u);  // no description installed
    EXPECT_EQ(fetchNone(u"emptyschema", &text), 11u);  // a collection without text
    EXPECT_NE(text.find("no text"), std::string::npos) << text;
}

TEST_F(ChildTables, TablesWithoutStructuredColumnsAndOtherRecordsGiveNothing)
{
    // Guards child tables invented for plain tables, procedures or a missing handle.
    REQUIRE_PG();
    ASSERT_TRUE(logon(u"SQLOLEDB"));
    EXPECT_EQ(fetchNone(u"plain"), 0u);

    ChildResult result;
    Errors errors;
    std::unique_ptr<DbTableInfo> record = table(u"shapes");
    ASSERT_TRUE(record);
    EXPECT_EQ(fetchRecord(nullptr, record.get(), result, errors), 0u);
    EXPECT_EQ(result.count, 0u);
    EXPECT_EQ(fetchRecord(handle_, nullptr, result, errors), 12u);
    EXPECT_EQ(fetchRecord(handle_, record.get(), result, errors, false), 12u);
    record->tableType = 5;
    EXPECT_EQ(fetchRecord(handle_, record.get(), result, errors), 0u);
    EXPECT_EQ(result.count, 0u);
}

TEST_F(ChildTables, PlainPostgresAndSqliteHaveNoChildTables)
{
    // Guards the server's catalog queries sent to engines of another kind.
    REQUIRE_PG();
    ASSERT_TRUE(logon(u"MSDASQL"));
    EXPECT_EQ(fetchNone(u"shapes"), 0u);

    const std::string path = settings_.dir().file("plain.db");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE shapes(id INTEGER, pt BLOB)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    ASSERT_TRUE(logon({{u"Provider", u"SQLite"}, {u"Data Source", FromUtf8(path).c_str()}}));
    EXPECT_EQ(fetchNone(u"shapes"), 0u);
}

TEST(ChildTableFree, PartlyBuiltResultsAreFreedAndTheValuesReset)
{
    // Guards leaks or crashes when the host frees a result with empty slots.
    uint32_t count = 3;
    auto** tables = new DbTableInfo*[3]();
    tables[0] = new DbTableInfo;
    auto* counts = new uint32_t[3]();
    auto*** fields = new DbFieldInfo**[3]();
    fields[0] = new DbFieldInfo*[2]();
    fields[0][0] = new DbFieldInfo;
    counts[0] = 2;
    counts[1] = 4;  // a count without its array
    EXPECT_EQ(DbFreeChildTableAndFieldList(&tables, &count, &fields, &counts), 0u);
    EXPECT_EQ(tables, nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(fields, nullptr);
    EXPECT_EQ(counts, nullptr);
    EXPECT_EQ(DbFreeChildTableAndFieldList(&tables, &count, &fields, &counts), 0u);
    EXPECT_EQ(DbFreeChildTableAndFieldList(nullptr, nullptr, nullptr, nullptr), 0u);
}

}  // namespace
