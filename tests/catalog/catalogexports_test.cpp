/*
 * Runs the host's catalog exports against real sources and compares the results with the engine's
 * own catalog, read separately through sqlite3 or psql. A test makes its database, logs on through
 * the fixture, which keeps the one handle for TearDown to log off, and copies the returned records
 * into maps that compare by value. Small owner structs give each returned tree, list, record or
 * error back to its free export. Derived fixtures reuse the same logon with a PostgreSQL database
 * or with a registered provider whose schema rows the test supplies. The last tests need no logon
 * and use a bare handle or record.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ado/serverh.h"
#include "dbcommon/dbdllcommon.h"
#include "logon/hostlogon.h"
#include "providers/started.h"
#include "support/testprovider.h"
#include "vxdb_shared/dbapi.h"

using TamLib500::FromUtf8;
using TamLib500::SWCharString;
using TamLib500::ToUtf8;

namespace {

// Owns the error record an export may hand back. When a call reports nothing, info stays null and
// text() gives an empty string, so it can be streamed into any assertion message.
struct Errors {
    ~Errors() { DbFreeErrorInfo(info); }
    std::string text() const { return info && info->message ? ToUtf8(info->message) : std::string(); }
    DbErrorInfo* info = nullptr;
};

// Keeps the array and its count together, because the array carries no length of its own and the
// free export takes both. One object serves one fetch: a second fetch into it would overwrite the
// only pointer to the first list.
struct TableList {
    ~TableList() { DbFreeTableList(&count, tables); }
    DbTableInfo** tables = nullptr;
    uint32_t count = 0;
};

// Child nodes hang off the top-level ones, so a node pointer taken from this tree is valid only
// while the tree object lives.
struct QualifierTree {
    ~QualifierTree() { DbFreeTableQualifiers(count, nodes); }
    DbTableQualifiers** nodes = nullptr;
    uint32_t count = 0;
};

// Frees only the pointer it holds last, which is why the tests declare a new one for each lookup.
struct TableRecord {
    ~TableRecord() { DbFreeTableInfo(info); }
    DbTableInfo* info = nullptr;
};

// Null and empty text become equal here. A test that has to tell them apart compares the raw
// pointer instead.
std::u16string Text(const WCHAR* text) { return text ? std::u16string(text) : std::u16string(); }

// What a listed table shows the host: name, type, qualifiers and qualified name.
struct Listed {
    // The strings are copies of the record's, so a Listing stays valid after the list it was read
    // from has been freed.
    std::u16string name;
    uint32_t type;
    std::vector<std::u16string> qualifiers;
    std::u16string qualifiedName;
    friend bool operator==(const Listed&, const Listed&) = default;
};
using Listing = std::map<std::u16string, Listed>;  // by qualified name

// GoogleTest uses this to print entries that differ, for example {orders, 1, main, main.orders}.
std::ostream& operator<<(std::ostream& out, const Listed& listed)
{
    out << "{" << ToUtf8(listed.name) << ", " << listed.type << ",";
    for (const auto& q : listed.qualifiers) out << " " << ToUtf8(q);
    return out << ", " << ToUtf8(listed.qualifiedName) << "}";
}

Listed ListedOf(const DbTableInfo& info)
{
    Listed listed{Text(info.name), info.tableType, {}, Text(info.qualifiedName)};
    // The order of the qualifiers is kept and takes part in the comparison, catalog before schema.
    for (uint32_t i = 0; i < info.nQualifiers; ++i) listed.qualifiers.push_back(Text(info.qualifiers[i]));
    return listed;
}

// A server handle logged on through the host's export.
class CatalogExports : public vxtest::Started {
protected:
    void SetUp() override
    {
        // The base SetUp runs first because settings_.dir() is used right after it. The section
        // names written here are the ones the Driver= part of the ODBC connection strings has to
        // name, and the paths expect the drivers where x86-64 Debian-style systems install them.
        Started::SetUp();
        vxtest::WriteText(settings_.dir().file("odbcinst.ini"),
                          "[SQLite3 Test]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n\n"
                          "[PostgreSQL Unicode]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so\n");
    }
    void TearDown() override
    {
        DbLogoffServer(handle_, nullptr);
        // Derived fixtures log off earlier and then call this TearDown, so the handle is cleared
        // after each logoff. Otherwise the same handle would be logged off twice.
        handle_ = nullptr;
        Started::TearDown();
    }

    // Records a failure and returns null instead of asserting, because the ASSERT macros work only
    // in functions that return void. Each test therefore checks the handle itself. handle_ has
    // room for one session, so a second logon in the same test would leave the first one without a
    // logoff.
    DbServerHandle* logon(std::initializer_list<std::pair<const char16_t*, const char16_t*>> properties)
    {
        std::unique_ptr<DbLogonInfo, uint32_t (*)(DbLogonInfo*)> info(vxtest::NewLogon(properties), DbFreeLogonInfo);
        const std::u16string start = FromUtf8(settings_.dir().path().string());
        Errors errors;
        // The export hands back a logon record of its own besides the one passed in. Nothing here
        // reads it, so it is freed straight after the call, whether or not the logon succeeded.
        DbLogonInfo* used = nullptr;
        const uint32_t status =
            DbLogonServer(info.get(), &used, nullptr, start.c_str(), u"en-US", &handle_, &errors.info);
        DbFreeLogonInfo(used);
        EXPECT_EQ(status, 0u) << errors.text();
        return status == 0 ? handle_ : nullptr;
    }
    DbServerHandle* logonSqlite(const std::string& path)
    {
        // The temporary string behind c_str() lives until the end of this full expression, so the
        // pointer holds for the whole logon call. Keeping the property list in a variable first
        // would leave it dangling.
        return logon({{u"Provider", u"SQLite"}, {u"Data Source", FromUtf8(path).c_str()}});
    }

    // Runs all statements of the text in one call and closes the file before anything logs on to
    // it. The file name is fixed, so a second call in the same test would add to the first
    // database rather than make a new one.
    std::string makeSqlite(const char* sql)
    {
        const std::string path = settings_.dir().file("catalog.db");
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        char* message = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
        sqlite3_free(message);
        sqlite3_close(db);
        return path;
    }

    // The whole list without a filter, by name; every name listed once.
    static Listing List(DbServerHandle* handle, const DbTableListFilter* filter = nullptr,
                        const DbTableQualifiers* qualifier = nullptr)
    {
        TableList list;
        Errors errors;
        EXPECT_EQ(DbFetchTableList(handle, filter, qualifier, 0, &list.tables, &list.count, &errors.info), 0u)
            << errors.text();
        Listing listing;
        for (uint32_t i = 0; i < list.count; ++i) {
            EXPECT_NE(list.tables[i], nullptr);
            // This function returns a value, so it cannot use ASSERT. The null slot has been
            // recorded as a failure and is skipped to keep the next lines from reading through it.
            if (!list.tables[i]) continue;
            // emplace returns false for a name already present, so a table listed twice fails
            // here. Plain assignment would hide it.
            EXPECT_TRUE(listing.emplace(Text(list.tables[i]->qualifiedName), ListedOf(*list.tables[i])).second)
                << ToUtf8(Text(list.tables[i]->qualifiedName));
        }
        return listing;
    }

    // Every listed name comes back from DbFetchTableInfoEx as it was listed.
    static void ExpectRoundTrips(DbServerHandle* handle, const Listing& listing)
    {
        // An ASSERT in this helper leaves only the helper, not the test that called it. The first
        // name that cannot be found again ends the loop.
        for (const auto& [qualifiedName, listed] : listing) {
            TableRecord record;
            Errors errors;
            ASSERT_EQ(DbFetchTableInfoEx(handle, listed.qualifiedName.c_str(), nullptr, &record.info, &errors.info),
                      0u)
                << ToUtf8(listed.qualifiedName) << " " << errors.text();
            ASSERT_NE(record.info, nullptr);
            EXPECT_EQ(ListedOf(*record.info), listed) << ToUtf8(qualifiedName);
            // The detail exports find the table again from the record.
            SWCharString catalog, schema;
            handle->qualifiersFromTableInfo(record.info, catalog, schema);
            // Taking the record apart and joining the parts again has to give the same text:
            // main.orders is split into the catalog main and no schema, and comes back as
            // main.orders.
            EXPECT_EQ(handle->buildQualifiedTableName(listed.name, catalog, schema).str(), qualifiedName);
        }
    }

    DbServerHandle* handle_ = nullptr;
};

// The names are picked to need care. A doubled quote inside a quoted SQL name stands for one, so
// the second table is we"ird. AUTOINCREMENT makes SQLite create its internal table
// sqlite_sequence, which gives the listings an internal table to classify. order_x and orderAx
// differ only at the place where the pattern test puts its wildcard.
constexpr const char* SQLITE_OBJECTS =
    "CREATE TABLE orders(id INTEGER PRIMARY KEY AUTOINCREMENT, amount REAL);"
    "CREATE TABLE \"we\"\"ird\"(v INTEGER);"
    "CREATE TABLE \"a]\"(v INTEGER);"
    "CREATE TABLE \"it's\"(v INTEGER);"
    "CREATE TABLE \"顧客 ß\"(v INTEGER);"
    "CREATE TABLE order_x(v INTEGER);"
    "CREATE TABLE orderAx(v INTEGER);"
    "CREATE VIEW big_orders AS SELECT * FROM orders WHERE amount > 10;"
    "INSERT INTO orders(amount) VALUES(12);";

// The engine's own list of tables and views, name and table type, its
// internal tables ("sqlite_...") as `internalType`; with `schemaTable` the
// schema table itself too.
std::map<std::u16string, uint32_t> SqliteCatalog(const std::string& path, uint32_t internalType, bool schemaTable)
{
    std::map<std::u16string, uint32_t> objects;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    // sqlite_schema also holds rows for indexes and triggers, which are no part of a table list.
    EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT name, type FROM sqlite_schema WHERE type IN ('table', 'view')", -1,
                                 &stmt, nullptr),
              SQLITE_OK);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        const std::string type = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
        // rfind at position 0 tests only the start of the name. The prefix is checked before the
        // type, so sqlite_sequence gets internalType although its row says table; big_orders
        // becomes 2 and orders 1.
        objects[FromUtf8(name)] = name.rfind("sqlite_", 0) == 0 ? internalType : type == "view" ? 2 : 1;
    }
    // The schema table has no row describing itself, so it is added by hand.
    if (schemaTable) objects[u"sqlite_schema"] = internalType;
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return objects;
}

// The listing holds exactly the engine's objects (name and type), with these
// qualifiers, named with this prefix.
void ExpectEngineCatalog(const Listing& listing, const std::map<std::u16string, uint32_t>& engine,
                         const std::vector<std::u16string>& qualifiers, const std::u16string& prefix)
{
    // The maps are compared as a whole, so an object too many fails just as a missing one does.
    Listing expected;
    for (const auto& [name, type] : engine) expected[prefix + name] = Listed{name, type, qualifiers, prefix + name};
    EXPECT_EQ(listing, expected);
}

TEST_F(CatalogExports, SqliteFileThroughItsProvider)
{
    const std::string path = makeSqlite(SQLITE_OBJECTS);
    DbServerHandle* handle = logonSqlite(path);
    ASSERT_NE(handle, nullptr);
    const Listing listing = List(handle);
    // Internal tables come as type 3 through this provider, and the schema table is listed with
    // them. That makes ten entries under the catalog main: seven tables, one view, sqlite_sequence
    // and sqlite_schema.
    ExpectEngineCatalog(listing, SqliteCatalog(path, 3, true), {u"main"}, u"main.");
    ExpectRoundTrips(handle, listing);

    // No schemas: the engine has no qualifier tree of schemas either.
    QualifierTree tree;
    Errors errors;
    EXPECT_EQ(DbFetchTableQualifiers(handle, nullptr, nullptr, &tree.nodes, &tree.count, &errors.info), 0u);
    EXPECT_EQ(tree.count, 0u);

    // A catalog node restricts the list to its catalog.
    DbTableQualifiers mainNode;
    mainNode.name = duplicateWideString(u"main");
    EXPECT_EQ(List(handle, nullptr, &mainNode), listing);
    DbTableQualifiers otherNode;
    otherNode.name = duplicateWideString(u"other");
    // An unknown catalog is not an error: List itself expects status 0, and only the result is
    // empty.
    EXPECT_TRUE(List(handle, nullptr, &otherNode).empty());
}

TEST_F(CatalogExports, SqliteFileThroughOdbc)
{
    const std::string path = makeSqlite(SQLITE_OBJECTS);
    const std::u16string driver = u"Driver=SQLite3 Test;Database=" + FromUtf8(path);
    DbServerHandle* handle = logon({{u"Provider", u"MSDASQL"}, {u"Extended Properties", driver.c_str()}});
    ASSERT_NE(handle, nullptr);
    const Listing listing = List(handle);
    // The driver lists the engine's internal tables as tables, and has no
    // catalogs.
    ExpectEngineCatalog(listing, SqliteCatalog(path, 1, false), {}, u"");
    ExpectRoundTrips(handle, listing);
}

// Three outcomes have to be told apart: 0 with a record, 230 for a name that is not found, with a
// null record and no error, and 12 with an error for a name that cannot be split. A caller that
// looks only at the error would take 230 for success.
TEST_F(CatalogExports, TableInfoOfPlainAndMissingNames)
{
    const std::string path = makeSqlite(SQLITE_OBJECTS);
    DbServerHandle* handle = logonSqlite(path);
    ASSERT_NE(handle, nullptr);

    // Names are looked up ignoring case, as the engine does.
    TableRecord plain;
    Errors errors;
    ASSERT_EQ(DbFetchTableInfo(handle, u"ORDERS", &plain.info, &errors.info), 0u) << errors.text();
    // The record carries the engine's spelling, not the caller's.
    EXPECT_EQ(Text(plain.info->name), u"orders");
    EXPECT_EQ(Text(plain.info->qualifiedName), u"main.orders");
    EXPECT_EQ(plain.info->usableInSql, 1);
    EXPECT_EQ(plain.info->flag1, 0);

    // Asked to leave a plain name plain, the record has no qualifiers.
    DbTableInfoOptions options;
    options.unqualifiedName = 1;
    TableRecord bare;
    ASSERT_EQ(DbFetchTableInfoEx(handle, u"orders", &options, &bare.info, &errors.info), 0u);
    EXPECT_EQ(ListedOf(*bare.info), (Listed{u"orders", 1, {}, u"orders"}));
    // The option reaches only as far as the record's size.
    options.size = 8;
    TableRecord shortOptions;
    ASSERT_EQ(DbFetchTableInfoEx(handle, u"orders", &options, &shortOptions.info, &errors.info), 0u);
    EXPECT_EQ(Text(shortOptions.info->qualifiedName), u"main.orders");
    // A qualified name keeps its qualifiers whatever the option.
    options.size = sizeof(options);
    TableRecord qualified;
    ASSERT_EQ(DbFetchTableInfoEx(handle, u"main.orders", &options, &qualified.info, &errors.info), 0u);
    EXPECT_EQ(Text(qualified.info->qualifiedName), u"main.orders");

    // An unknown plain name, a known table in an unknown catalog and an unknown table in a known
    // catalog all give the same answer.
    for (const char16_t* name : {u"nosuch", u"other.orders", u"main.nosuch"}) {
        DbTableInfo* missing = reinterpret_cast<DbTableInfo*>(&errors);  // overwritten with null
        EXPECT_EQ(DbFetchTableInfoEx(handle, name, nullptr, &missing, &errors.info), 230u) << ToUtf8(name);
        EXPECT_EQ(missing, nullptr);
        EXPECT_EQ(errors.info, nullptr);
    }
    // A name the query builder cannot take apart gives its status and error.
    TableRecord unsplit;
    // The name opens a quote and never closes it.
    EXPECT_EQ(DbFetchTableInfoEx(handle, u"\"open", nullptr, &unsplit.info, &errors.info), 12u);
    EXPECT_EQ(unsplit.info, nullptr);
    EXPECT_NE(errors.info, nullptr);
}

TEST_F(CatalogExports, ListFlagAndFilters)
{
    const std::string path = makeSqlite(SQLITE_OBJECTS);
    DbServerHandle* handle = logonSqlite(path);
    ASSERT_NE(handle, nullptr);

    TableList flagged;
    Errors errors;
    // With the fourth argument at 1 the call succeeds with an empty list and no array, on a handle
    // that lists ten entries when it is 0.
    EXPECT_EQ(DbFetchTableList(handle, nullptr, nullptr, 1, &flagged.tables, &flagged.count, &errors.info), 0u);
    EXPECT_EQ(flagged.count, 0u);
    EXPECT_EQ(flagged.tables, nullptr);

    DbTableListFilter views;
    // The switches left alone keep their default of on. This source has nothing of those types
    // except views, so big_orders is all that remains.
    views.tables = views.systemTables = 0;
    const Listing onlyViews = List(handle, &views);
    ASSERT_EQ(onlyViews.size(), 1u);
    EXPECT_EQ(onlyViews.begin()->second.name, u"big_orders");
    EXPECT_EQ(onlyViews.begin()->second.type, 2u);

    // "_" stands for any one character, "%" for any run.
    DbTableListFilter pattern;
    // Used as a pattern, the underscore also matches the A of orderAx. orders stays out because it
    // has six characters and the pattern asks for exactly seven.
    pattern.namePattern = u"order_x";
    std::set<std::u16string> names;
    for (const auto& [qualifiedName, listed] : List(handle, &pattern)) names.insert(listed.name);
    EXPECT_EQ(names, (std::set<std::u16string>{u"order_x", u"orderAx"}));
    pattern.namePattern = u"%ird";
    EXPECT_EQ(List(handle, &pattern).count(u"main.we\"ird"), 1u);

    DbTableListFilter limited;
    // Caps the ten entries at three. Which three come back is left open.
    limited.maxCount = 3;
    EXPECT_EQ(List(handle, &limited).size(), 3u);
}

TEST_F(CatalogExports, TextFileSourceIsItsOneTable)
{
    const std::string path = makeSqlite("CREATE TABLE orders(v INTEGER); CREATE TABLE \"prices#txt\"(v INTEGER);");
    DbServerHandle* handle = logonSqlite(path);
    ASSERT_NE(handle, nullptr);
    // As a text file's logon leaves the handle.
    handle->dataFileType = u"Text";
    handle->dataFileName = u"prices";
    const Listing listing = List(handle);
    EXPECT_EQ(listing, (Listing{{u"main.prices#txt", {u"prices#txt", 1, {u"main"}, u"main.prices#txt"}}}));
    for (const char16_t* name : {u"orders", u"main.orders", u"PRICES#TXT"}) {
        TableRecord record;
        Errors errors;
        ASSERT_EQ(DbFetchTableInfoEx(handle, name, nullptr, &record.info, &errors.info), 0u) << ToUtf8(name);
        EXPECT_EQ(Text(record.info->name), u"prices#txt") << ToUtf8(name);
    }
    handle->dataFileName.empty();
}

TEST_F(CatalogExports, MissingArguments)
{
    // The out arguments start as a non-null pointer and 7, so null and 0 afterwards prove that the
    // export clears its outputs even when it refuses the call. The pointers are never followed.
    DbTableQualifiers** nodes = reinterpret_cast<DbTableQualifiers**>(this);
    uint32_t count = 7;
    Errors errors;
    EXPECT_EQ(DbFetchTableQualifiers(nullptr, nullptr, nullptr, &nodes, &count, &errors.info), 12u);
    EXPECT_EQ(nodes, nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(DbFetchTableQualifiers(nullptr, nullptr, nullptr, nullptr, nullptr, &errors.info), 12u);

    DbTableInfo** tables = reinterpret_cast<DbTableInfo**>(this);
    count = 7;
    EXPECT_EQ(DbFetchTableList(nullptr, nullptr, nullptr, 0, &tables, &count, &errors.info), 12u);
    EXPECT_EQ(tables, nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(DbFetchTableList(nullptr, nullptr, nullptr, 0, nullptr, nullptr, &errors.info), 12u);

    // Constructed directly and never logged on, which is enough here because the calls are refused
    // for their arguments.
    DbServerHandle handle(u"");
    DbTableInfo* info = reinterpret_cast<DbTableInfo*>(this);
    EXPECT_EQ(DbFetchTableInfoEx(nullptr, u"t", nullptr, &info, &errors.info), 12u);
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(DbFetchTableInfoEx(&handle, nullptr, nullptr, &info, &errors.info), 12u);
    EXPECT_EQ(DbFetchTableInfoEx(&handle, u"t", nullptr, nullptr, &errors.info), 12u);
    EXPECT_EQ(DbFetchTableInfo(nullptr, u"t", &info, &errors.info), 12u);

    WCHAR* name = nullptr;
    // A null handle gives 11 here, while the fetch exports above answer 12. A null output argument
    // gives 12 in both.
    EXPECT_EQ(DbBuildFullyQualifiedTableName(nullptr, u"c", u"s", u"t", &name), 11u);
    EXPECT_EQ(DbBuildFullyQualifiedTableName(&handle, u"c", u"s", u"t", nullptr), 12u);
    DbTableInfo record;
    EXPECT_EQ(DbCheckValidAlias(nullptr, nullptr, &name, nullptr), 12u);
    EXPECT_EQ(DbCheckValidAlias(nullptr, &record, nullptr, nullptr), 12u);
    EXPECT_EQ(name, nullptr);
    // None of the refusals above fills the error record, so the status is all a caller gets.
    EXPECT_EQ(errors.info, nullptr);
}

TEST_F(CatalogExports, FreeFunctionsTakeNullsAndPartialResults)
{
    EXPECT_EQ(DbFreeTableQualifiers(3, nullptr), 0u);
    EXPECT_EQ(DbFreeTableList(nullptr, nullptr), 0u);
    EXPECT_EQ(DbFreeTableInfo(nullptr), 0u);

    // Arrays whose later slots were never filled.
    auto** nodes = new DbTableQualifiers*[3]();
    nodes[0] = new DbTableQualifiers;
    nodes[0]->name = duplicateWideString(u"Sales");
    nodes[0]->nChildren = 2;
    nodes[0]->children = new DbTableQualifiers*[2]();
    // The array, its nodes and their children belong to the free export from here on, and the test
    // must not delete them itself.
    EXPECT_EQ(DbFreeTableQualifiers(3, nodes), 0u);

    auto** tables = new DbTableInfo*[2]();
    tables[0] = new DbTableInfo;
    tables[0]->name = duplicateWideString(u"orders");
    uint32_t count = 2;
    EXPECT_EQ(DbFreeTableList(&count, tables), 0u);
}

TEST_F(CatalogExports, ProvidersWithoutOpenSchema)
{
    const std::string path = makeSqlite(SQLITE_OBJECTS);
    // Written before the logon, so the setting is in place whichever export reads it. With the
    // provider named in it, the tree and the list come back empty with status 0, while looking up
    // orders, a table that does exist, gives 230 without an error.
    vxtest::WriteText(std::getenv("VXDB_REGISTRY_USER"), "[" + ToUtf8(PRODUCT_REGISTRY_KEY) +
                                                             "\\Database]\nOLEDBDriversNotSupportingOpenSchema=sqlite\n");
    DbServerHandle* handle = logonSqlite(path);
    ASSERT_NE(handle, nullptr);
    QualifierTree tree;
    TableList list;
    TableRecord record;
    Errors errors;
    EXPECT_EQ(DbFetchTableQualifiers(handle, nullptr, nullptr, &tree.nodes, &tree.count, &errors.info), 0u);
    EXPECT_EQ(tree.count, 0u);
    EXPECT_EQ(DbFetchTableList(handle, nullptr, nullptr, 0, &list.tables, &list.count, &errors.info), 0u);
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(DbFetchTableInfoEx(handle, u"orders", nullptr, &record.info, &errors.info), 230u);
    EXPECT_EQ(errors.info, nullptr);
}

// A database of the test's own on the PostgreSQL test server, made and read
// with the psql command line: two schemas (one with a space and a non-ASCII
// letter), tables with quotes and Unicode in their names, a view, a
// materialised view, functions and a procedure, one of them named as a
// table of its schema.
class PgCatalog : public CatalogExports {
protected:
    void SetUp() override
    {
        CatalogExports::SetUp();
        // GTEST_SKIP returns from SetUp and the test body does not run, but TearDown still does.
        // created_ is false at that point, so no psql is started for a server that is not
        // configured.
        if (!std::getenv("VXDB_PG_PORT")) GTEST_SKIP() << "VXDB_PG_PORT is not set";
        host_ = std::getenv("VXDB_PG_HOST") ? std::getenv("VXDB_PG_HOST") : "127.0.0.1";
        port_ = std::getenv("VXDB_PG_PORT");
        user_ = std::getenv("VXDB_PG_USER") ? std::getenv("VXDB_PG_USER") : "postgres";
        // The process id keeps runs that share a server apart. The drop below removes what an
        // earlier process with the same id may have left behind.
        database_ = "catalog2_" + std::to_string(getpid());
        psql("postgres", "DROP DATABASE IF EXISTS " + database_ + " WITH (FORCE)");
        // The non-ASCII names need UTF8, and PostgreSQL accepts an encoding that differs from the
        // server's default only when the database is copied from template0.
        psql("postgres", "CREATE DATABASE " + database_ + " ENCODING 'UTF8' TEMPLATE template0");
        // Set even if the statement failed, since psql only records a failure. The drop in
        // TearDown says IF EXISTS, so it copes with a database that was never made.
        created_ = true;
        // staff is made both as a table and as a function, which PostgreSQL allows because
        // relations and routines are named separately. orders exists in both schemas, so a lookup
        // that ignored the schema could return the wrong table.
        psql(database_,
             "CREATE SCHEMA sales; CREATE SCHEMA \"Hr ß\";"
             "CREATE TABLE sales.orders(id int PRIMARY KEY, amount numeric);"
             "CREATE TABLE sales.\"we\"\"ird\"(v int);"
             "CREATE TABLE sales.\"a]\"(v int);"
             "CREATE TABLE sales.\"it's\"(v int);"
             "CREATE TABLE sales.\"顧客\"(v int);"
             "CREATE TABLE \"Hr ß\".staff(id int);"
             "CREATE TABLE \"Hr ß\".orders(id int);"
             "CREATE VIEW sales.big_orders AS SELECT * FROM sales.orders WHERE amount > 10;"
             "CREATE MATERIALIZED VIEW sales.order_totals AS SELECT sum(amount) AS total FROM sales.orders;"
             "CREATE FUNCTION sales.order_count() RETURNS bigint LANGUAGE sql AS 'SELECT count(*) FROM sales.orders';"
             "CREATE PROCEDURE \"Hr ß\".raise(n int) LANGUAGE sql AS 'SELECT 1';"
             "CREATE FUNCTION \"Hr ß\".staff() RETURNS int LANGUAGE sql AS 'SELECT 1';");
    }
    void TearDown() override
    {
        // The session is closed before its database is dropped. The drop connects to postgres,
        // because PostgreSQL refuses to drop the database a session is connected to. The base
        // TearDown comes last, since psql still writes its statement file into settings_.dir().
        DbLogoffServer(handle_, nullptr);
        handle_ = nullptr;
        if (created_) psql("postgres", "DROP DATABASE IF EXISTS " + database_ + " WITH (FORCE)");
        CatalogExports::TearDown();
    }

    // The rows of a statement, each a list of fields.
    std::vector<std::vector<std::u16string>> psql(const std::string& database, const std::string& sql)
    {
        const std::string file = settings_.dir().file("statement.sql");
        // The SQL travels in a file, so its quotes and backslashes are never interpreted by the
        // shell.
        vxtest::WriteText(file, sql);
        // -X keeps a personal psqlrc from changing the output, and -At with -F gives bare rows
        // with fields parted by a bar. ON_ERROR_STOP makes psql exit with an error when a
        // statement fails, and 2>&1 puts its message into the output, which the pclose check
        // prints. A notice would be read as a row too, so a statement whose rows are used must not
        // raise one.
        const std::string command = "psql -X -q -v ON_ERROR_STOP=1 -At -F '|' -h " + host_ + " -p " + port_ +
                                    " -U " + user_ + " -d " + database + " -f " + file + " 2>&1";
        std::vector<std::vector<std::u16string>> rows;
        FILE* out = popen(command.c_str(), "r");
        if (!out) {
            ADD_FAILURE() << "psql cannot be started";
            return rows;
        }
        std::string output;
        char buffer[4096];
        while (size_t n = fread(buffer, 1, sizeof(buffer), out)) output.append(buffer, n);
        EXPECT_EQ(pclose(out), 0) << output;
        size_t start = 0;
        while (start < output.size()) {
            size_t end = output.find('\n', start);
            if (end == std::string::npos) end = output.size();
            std::vector<std::u16string> fields;
            const std::string line = output.substr(start, end - start);
            // Splits at each bar and keeps empty fields: "orders|r" gives orders and r, "a|" gives
            // a and an empty text. Nothing is unescaped, so a name holding a bar or a line break
            // would be torn apart; the fixture's names hold neither.
            for (size_t from = 0;;) {
                const size_t bar = line.find('|', from);
                fields.push_back(FromUtf8(line.substr(from, bar == std::string::npos ? std::string::npos : bar - from)));
                if (bar == std::string::npos) break;
                from = bar + 1;
            }
            rows.push_back(std::move(fields));
            start = end + 1;
        }
        return rows;
    }

    DbServerHandle* logonPg()
    {
        // The driver name has to be that of a section SetUp wrote to odbcinst.ini.
        const std::u16string driver = FromUtf8("Driver=PostgreSQL Unicode;Server=" + host_ + ";Port=" + port_ +
                                               ";Database=" + database_);
        return logon({{u"Provider", u"MSDASQL"},
                      {u"Extended Properties", driver.c_str()},
                      {u"User ID", FromUtf8(user_).c_str()}});
    }

    // The schemas the engine holds, system schemas aside, in code-unit order.
    std::vector<std::u16string> engineSchemas()
    {
        std::vector<std::u16string> schemas;
        // The two backslashes of the C++ literal reach PostgreSQL as one, which makes the
        // underscore literal. pg_toast is left out, while a schema called pgdata would stay.
        for (const auto& row : psql(database_, "SELECT nspname FROM pg_namespace WHERE nspname NOT IN "
                                               "('pg_catalog', 'information_schema') AND nspname NOT LIKE 'pg\\_%'"))
            schemas.push_back(row[0]);
        // Sorted here rather than by the query, because the database's collation can differ from
        // code-unit order. The result is Hr ß, public, sales; PostgreSQL puts public into the new
        // database itself.
        std::sort(schemas.begin(), schemas.end());
        return schemas;
    }

    // The relations and routines of a schema, name and table type; a routine
    // stands in for a relation of its name.
    std::map<std::u16string, uint32_t> engineObjects(const std::u16string& schema)
    {
        std::map<std::u16string, uint32_t> objects;
        // The name is put between quotes as it is, so a schema of this fixture must not have an
        // apostrophe in its name.
        const std::string literal = "'" + ToUtf8(schema) + "'";
        // pg_class also holds indexes, such as the one behind the primary key of sales.orders. The
        // relkind filter keeps ordinary and partitioned tables, views and materialised views.
        for (const auto& row :
             psql(database_, "SELECT c.relname, c.relkind FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                             "WHERE n.nspname = " + literal + " AND c.relkind IN ('r', 'p', 'v', 'm')"))
            objects[row[0]] = row[1] == u"v" || row[1] == u"m" ? 2 : 1;  // a materialised view is a view
        // This has to run after the relations, so that its assignment wins: staff in Hr ß is first
        // entered as 1 and then becomes 5.
        for (const auto& row : psql(database_, "SELECT p.proname FROM pg_proc p JOIN pg_namespace n ON "
                                               "n.oid = p.pronamespace WHERE n.nspname = " + literal))
            objects[row[0]] = 5;
        return objects;
    }

    std::string host_, port_, user_, database_;
    bool created_ = false;
};

TEST_F(PgCatalog, QualifierTreeIsTheEnginesSchemas)
{
    DbServerHandle* handle = logonPg();
    ASSERT_NE(handle, nullptr);
    QualifierTree tree;
    Errors errors;
    ASSERT_EQ(DbFetchTableQualifiers(handle, nullptr, nullptr, &tree.nodes, &tree.count, &errors.info), 0u)
        << errors.text();
    ASSERT_EQ(tree.count, 1u);
    // Points into the tree, which has to outlive each use below, including as an argument to the
    // second fetch.
    const DbTableQualifiers* catalog = tree.nodes[0];
    EXPECT_EQ(Text(catalog->name), FromUtf8(database_));
    EXPECT_EQ(catalog->parent, nullptr);
    std::vector<std::u16string> children;
    for (uint32_t i = 0; i < catalog->nChildren; ++i) {
        EXPECT_EQ(catalog->children[i]->parent, catalog);
        EXPECT_EQ(catalog->children[i]->nChildren, 0u);
        children.push_back(Text(catalog->children[i]->name));
    }
    // Compares the order as well as the names, so the export has to return the schemas sorted by
    // code unit.
    EXPECT_EQ(children, engineSchemas());

    // The whole tree comes at the top level.
    QualifierTree below;
    // Asking below a node succeeds but gives nothing, so a caller has to take the children from
    // the first answer.
    EXPECT_EQ(DbFetchTableQualifiers(handle, nullptr, catalog, &below.nodes, &below.count, &errors.info), 0u);
    EXPECT_EQ(below.count, 0u);
    EXPECT_EQ(below.nodes, nullptr);
}

TEST_F(PgCatalog, EachSchemaListsTheEnginesObjects)
{
    DbServerHandle* handle = logonPg();
    ASSERT_NE(handle, nullptr);
    QualifierTree tree;
    Errors errors;
    ASSERT_EQ(DbFetchTableQualifiers(handle, nullptr, nullptr, &tree.nodes, &tree.count, &errors.info), 0u);
    ASSERT_EQ(tree.count, 1u);
    const DbTableQualifiers* catalog = tree.nodes[0];
    ASSERT_GE(catalog->nChildren, 2u);
    const std::u16string database = FromUtf8(database_);
    // The public schema holds no objects, so the loop also covers a schema whose list is empty.
    for (uint32_t i = 0; i < catalog->nChildren; ++i) {
        const std::u16string schema = Text(catalog->children[i]->name);
        SCOPED_TRACE(ToUtf8(schema));
        const Listing listing = List(handle, nullptr, catalog->children[i]);
        // The prefix is joined without quotes, so the expected name of a table in Hr ß has a bare
        // space in it.
        ExpectEngineCatalog(listing, engineObjects(schema), {database, schema}, database + u"." + schema + u".");
        ExpectRoundTrips(handle, listing);
    }
}

TEST_F(PgCatalog, TablesByPartlyQualifiedNames)
{
    DbServerHandle* handle = logonPg();
    ASSERT_NE(handle, nullptr);
    const std::u16string database = FromUtf8(database_);
    struct Case {
        std::u16string name;
        uint32_t status;
        std::u16string qualifiedName;  // of the record found
        uint32_t type;
    };
    // The names go in with or without quotes and with or without the catalog, and the record
    // always gives all three parts unquoted: sales."we""ird" comes back ending in we"ird. Hr
    // ß.staff is found even though the space is not quoted, and it is the function, type 5, rather
    // than the table of that name.
    const std::vector<Case> cases = {
        {u"sales.orders", 0, database + u".sales.orders", 1},
        {u"\"Hr ß\".orders", 0, database + u".Hr ß.orders", 1},
        {u"Hr ß.staff", 0, database + u".Hr ß.staff", 5},
        {u"sales.big_orders", 0, database + u".sales.big_orders", 2},
        {u"sales.\"we\"\"ird\"", 0, database + u".sales.we\"ird", 1},
        {u"nosuch.orders", 230, u"", 0},
        {database + u".sales.nosuch", 230, u"", 0},
    };
    for (const Case& c : cases) {
        TableRecord record;
        Errors errors;
        EXPECT_EQ(DbFetchTableInfoEx(handle, c.name.c_str(), nullptr, &record.info, &errors.info), c.status)
            << ToUtf8(c.name) << " " << errors.text();
        if (c.status != 0) {
            EXPECT_EQ(record.info, nullptr);
            EXPECT_EQ(errors.info, nullptr);
            continue;
        }
        ASSERT_NE(record.info, nullptr) << ToUtf8(c.name);
        EXPECT_EQ(Text(record.info->qualifiedName), c.qualifiedName);
        EXPECT_EQ(record.info->tableType, c.type);
        // Routines are listed beside the tables but are marked as not usable in SQL.
        EXPECT_EQ(record.info->usableInSql, c.type == 5 ? 0 : 1);
    }
}

// A provider registered under a server's name over a SQLite file, with the
// qualifier support the test chooses and schema rowsets whose rows it gives
// (whatever the restrictions).
class GivenRowsets : public CatalogExports {
protected:
    void TearDown() override
    {
        // The handle is logged off while its provider is still registered. The registration is not
        // tied to the fixture object, so without the second step the provider would still be there
        // for later tests in the same process.
        DbLogoffServer(handle_, nullptr);
        handle_ = nullptr;
        dbprov::UnregisterProvider(u"SQLOLEDB");
        CatalogExports::TearDown();
    }
    // The two usage numbers tell the handle whether the source supports catalogs and schemas, with
    // 0 for no. The provider sits on a real SQLite file so that the logon works, but the schema
    // rowsets come from rows: the file's own table t does not show up in the lists.
    DbServerHandle* logonGiven(int64_t catalogUsage, int64_t schemaUsage,
                               std::map<SchemaEnum, std::vector<std::vector<dbprov::Value>>> rows)
    {
        vxtest::TestProviderOptions options;
        // The same name is used for the logon below and for unregistering in TearDown, so the
        // three have to change together.
        options.name = u"SQLOLEDB";
        options.progId = u"SQLOLEDB.1";
        options.inner = u"SQLite";
        options.dataSourceProperties = {{u"Catalog Usage", dbprov::Value::ofInt(catalogUsage)},
                                        {u"Schema Usage", dbprov::Value::ofInt(schemaUsage)}};
        options.schemaRows = std::move(rows);
        vxtest::RegisterTestProvider(std::move(options));
        const std::string path = makeSqlite("CREATE TABLE t(v INTEGER)");
        return logon({{u"Provider", u"SQLOLEDB"}, {u"Data Source", FromUtf8(path).c_str()}});
    }
    static std::vector<dbprov::Value> Row(std::initializer_list<const char16_t*> texts)
    {
        std::vector<dbprov::Value> row;
        // A null pointer becomes a null value, not an empty text. That is how a row says it has no
        // catalog or no schema.
        for (const char16_t* text : texts) row.push_back(text ? dbprov::Value::ofText(text) : dbprov::Value::null());
        return row;
    }
    // The tree as "name(child,child)" texts.
    static std::vector<std::string> Tree(DbServerHandle* handle, uint32_t* slots = nullptr)
    {
        QualifierTree tree;
        Errors errors;
        EXPECT_EQ(DbFetchTableQualifiers(handle, nullptr, nullptr, &tree.nodes, &tree.count, &errors.info), 0u)
            << errors.text();
        std::vector<std::string> texts;
        for (uint32_t i = 0; i < tree.count; ++i) {
            std::string text = ToUtf8(Text(tree.nodes[i]->name)) + "(";
            // A catalog with two schemas reads Sales(dbo,hr), and a node without children keeps
            // its empty parentheses, as in Solo().
            for (uint32_t c = 0; c < tree.nodes[i]->nChildren; ++c)
                text += (c ? "," : "") + ToUtf8(Text(tree.nodes[i]->children[c]->name));
            texts.push_back(text + ")");
        }
        if (slots) *slots = tree.count;
        return texts;
    }
};

TEST_F(GivenRowsets, QualifierTreeGroupsSortedPairs)
{
    // Rows arrive unsorted and Sales.dbo arrives twice. The tree sorts the pairs, keeps one of the
    // repeated ones and groups them by catalog. Solo has no schema, so its node has no children.
    DbServerHandle* handle = logonGiven(
        1, 1,
        {{adSchemaSchemata,
          {Row({u"Sales", u"dbo"}), Row({u"Sales", u"hr"}), Row({u"Sales", u"dbo"}), Row({u"HR", u"dbo"}),
           Row({nullptr, u"lost"}), Row({u"Solo", nullptr})}}});
    ASSERT_NE(handle, nullptr);
    // A row without a catalog is dropped where catalogs are supported.
    EXPECT_EQ(Tree(handle), (std::vector<std::string>{"HR(dbo)", "Sales(dbo,hr)", "Solo()"}));
}

TEST_F(GivenRowsets, QualifierTreeOfSchemasOnly)
{
    DbServerHandle* handle =
        logonGiven(0, 1, {{adSchemaSchemata, {Row({nullptr, u"hr"}), Row({nullptr, u"dbo"}), Row({nullptr, u"hr"})}}});
    ASSERT_NE(handle, nullptr);
    // Without catalog support the schemas move up to the top level, and a null catalog no longer
    // drops the row. The repeated hr gives one node.
    EXPECT_EQ(Tree(handle), (std::vector<std::string>{"dbo()", "hr()"}));
}

TEST_F(GivenRowsets, QualifierNodesRestrictTheList)
{
    DbServerHandle* handle = logonGiven(
        1, 1,
        {{adSchemaSchemata, {Row({u"Sales", u"dbo"}), Row({u"Sales", u"hr"})}},
         {adSchemaTables,
          {Row({u"Sales", u"dbo", u"Orders", u"TABLE"}), Row({u"SALES", u"DBO", u"Lines", u"VIEW"}),
           Row({u"Sales", u"hr", u"Staff", u"TABLE"}), Row({u"Other", u"dbo", u"Orders", u"TABLE"}),
           Row({nullptr, u"dbo", u"Loose", u"TABLE"})}},
         {adSchemaProcedures, {}}});
    ASSERT_NE(handle, nullptr);
    QualifierTree tree;
    Errors errors;
    ASSERT_EQ(DbFetchTableQualifiers(handle, nullptr, nullptr, &tree.nodes, &tree.count, &errors.info), 0u);
    ASSERT_EQ(tree.count, 1u);
    ASSERT_EQ(tree.nodes[0]->nChildren, 2u);
    // The children are sorted, so index 0 is dbo and index 1 is hr.
    const DbTableQualifiers* dbo = tree.nodes[0]->children[0];

    // The provider ignores the restrictions; the rows are compared back.
    const Listing underDbo = List(handle, nullptr, dbo);
    // Names are compared ignoring case, but each entry keeps the spelling of its row, hence
    // SALES.DBO.Lines. Other.dbo.Orders is left out although its schema fits, so the catalog above
    // the node counts as well.
    EXPECT_EQ(underDbo, (Listing{{u"Sales.dbo.Orders", {u"Orders", 1, {u"Sales", u"dbo"}, u"Sales.dbo.Orders"}},
                                 {u"SALES.DBO.Lines", {u"Lines", 2, {u"SALES", u"DBO"}, u"SALES.DBO.Lines"}}}));
    // The catalog node takes in Orders, Lines and Staff. Loose has no catalog and does not belong
    // to it.
    EXPECT_EQ(List(handle, nullptr, tree.nodes[0]).size(), 3u);

    // A row without a catalog has its schema as its one qualifier, and the
    // record of it names the schema to the detail exports.
    const Listing all = List(handle);
    const auto loose = all.find(u"dbo.Loose");
    ASSERT_NE(loose, all.end());
    EXPECT_EQ(loose->second, (Listed{u"Loose", 1, {u"dbo"}, u"dbo.Loose"}));
    TableRecord record;
    ASSERT_EQ(DbFetchTableInfoEx(handle, u"dbo.Loose", nullptr, &record.info, &errors.info), 0u) << errors.text();
    SWCharString catalog, schema;
    handle->qualifiersFromTableInfo(record.info, catalog, schema);
    EXPECT_EQ(catalog.str(), u"");
    EXPECT_EQ(schema.str(), u"dbo");
}

// Lists the rows on a source with catalogs (and schemas, when asked) and
// looks each listed record up again by its qualified name.
class ListedRecords : public GivenRowsets {
protected:
    void checkRoundTrip(int64_t schemaUsage)
    {
        // The four rows cover each combination of a present and a missing catalog and schema.
        DbServerHandle* handle = logonGiven(
            1, schemaUsage,
            {{adSchemaTables,
              {Row({u"Sales", nullptr, u"Orders", u"TABLE"}), Row({nullptr, u"dbo", u"Loose", u"TABLE"}),
               Row({u"Sales", u"dbo", u"Lines", u"VIEW"}), Row({nullptr, nullptr, u"Bare", u"TABLE"})}},
             {adSchemaProcedures, {}}});
        ASSERT_NE(handle, nullptr);
        TableList list;
        Errors errors;
        ASSERT_EQ(DbFetchTableList(handle, nullptr, nullptr, 0, &list.tables, &list.count, &errors.info), 0u);
        EXPECT_EQ(list.count, 4u);
        // Makes sure the check on Orders really ran. If the row were listed under another name,
        // the loop would pass without it.
        bool ordersSeen = false;
        for (uint32_t i = 0; i < list.count; ++i) {
            const DbTableInfo* listed = list.tables[i];
            ASSERT_NE(listed, nullptr);
            const std::string name = ToUtf8(Text(listed->qualifiedName));
            TableRecord record;
            // The listed name goes back exactly as the list gave it, which is what a host does
            // when a user picks an entry.
            ASSERT_EQ(DbFetchTableInfoEx(handle, listed->qualifiedName, nullptr, &record.info, &errors.info), 0u)
                << name << " " << errors.text();
            EXPECT_EQ(ListedOf(*record.info), ListedOf(*listed)) << name;
            // Both records name the row's own catalog and schema to the detail exports.
            SWCharString listedCatalog, listedSchema, foundCatalog, foundSchema;
            handle->qualifiersFromTableInfo(listed, listedCatalog, listedSchema);
            handle->qualifiersFromTableInfo(record.info, foundCatalog, foundSchema);
            EXPECT_EQ(foundCatalog.str(), listedCatalog.str()) << name;
            EXPECT_EQ(foundSchema.str(), listedSchema.str()) << name;
            if (Text(listed->name) == u"Orders") {
                ordersSeen = true;
                EXPECT_EQ(listedCatalog.str(), u"Sales") << name;
                EXPECT_EQ(listedSchema.str(), u"") << name;
            }
        }
        EXPECT_TRUE(ordersSeen);
    }
};

// A row with a catalog and no schema was listed with the catalog as its lone
// qualifier, which reads back as a schema: DbFetchTableInfoEx answered 230
// for a name the list had just given.
TEST_F(ListedRecords, GoBackThroughTableInfoOnASourceWithCatalogsAndSchemas) { checkRoundTrip(1); }

// The rows still name the schema dbo although the source says it has no schemas, and those records
// have to be found again too.
TEST_F(ListedRecords, GoBackThroughTableInfoOnASourceWithCatalogsOnly) { checkRoundTrip(0); }

TEST(FullyQualifiedNames, BuiltForTheHost)
{
    struct Case {
        bool catalogAtStart;
        const char16_t *catalog, *schema, *table;
        std::u16string expected;
    };
    // An empty and a null schema give the same result. When the catalog is present, the schema's
    // place is kept as an empty part, so Sales..Orders cannot be read as a table in a schema
    // called Sales. Without a catalog nothing is kept: dbo.Orders. With catalogAtStart off, the
    // catalog follows the table. A null table leaves the final separator in place.
    const std::vector<Case> cases = {
        {true, u"Sales", u"", u"Orders", u"Sales..Orders"},
        {true, u"Sales", nullptr, u"Orders", u"Sales..Orders"},
        {true, u"Sales", u"dbo", u"Orders", u"Sales.dbo.Orders"},
        {true, nullptr, u"dbo", u"Orders", u"dbo.Orders"},
        {true, nullptr, nullptr, u"Orders", u"Orders"},
        {false, u"Sales", u"dbo", u"Orders", u"dbo.Orders.Sales"},
        {true, u"Sales", u"dbo", nullptr, u"Sales.dbo."},
    };
    for (const Case& c : cases) {
        DbServerHandle handle(u"");
        // No logon takes place, so the fields the builder depends on are set by hand.
        handle.catalogSupported = handle.schemaSupported = 1;
        handle.catalogAtStart = c.catalogAtStart;
        WCHAR* name = nullptr;
        ASSERT_EQ(DbBuildFullyQualifiedTableName(&handle, c.catalog, c.schema, c.table, &name), 0u);
        EXPECT_EQ(Text(name), c.expected);
        // The name is allocated for the caller, who returns it through DbFreeString.
        DbFreeString(name);
    }
}

TEST(Aliases, CharactersAnAliasCannotHold)
{
    struct Case {
        std::u16string alias;
        const char16_t* property;  // a property that marks a child table, or null
        bool inSubCollection;
        const char16_t* expected;  // null: the out argument is not written
    };
    // One underscore for each of the 29 characters in the long case below. Replacement is one for
    // one, so the length of an alias does not change.
    const std::u16string replacedAll(29, u'_');
    // Runs of replaced characters are not merged: the space and the bracket in "Order Details
    // (2019)" give two underscores. A slash is replaced like the others unless a property marks
    // the record as a child table; then it stays, while the space in "Sales/Q1 x" is still
    // replaced. The last case lists characters that are left alone, so nothing is written.
    const std::vector<Case> cases = {
        {u"Order Details (2019)", nullptr, false, u"Order_Details__2019_"},
        {u"Sales/Q1", nullptr, false, u"Sales_Q1"},
        {u"Sales/Q1", u"UDT Table", false, nullptr},
        {u"Sales/Q1", u"Schema Namespace", true, nullptr},
        {u"Sales/Q1 x", u"UDT Table", false, u"Sales/Q1_x"},
        {u"Customers", nullptr, false, nullptr},
        {u"", nullptr, false, nullptr},
        {u"\t\n\r !\"#$%&()*+,-.:<>@\\^`{|}~/", nullptr, false, replacedAll.c_str()},
        {u"'a;b=c?d[e]f_g\u00e9", nullptr, false, nullptr},
    };
    for (const Case& c : cases) {
        DbTableInfo record;
        record.alias = duplicateWideString(c.alias.c_str());
        if (c.property) {
            DbProperty property;
            property.name = duplicateWideString(c.property);
            // Puts the marking property one level down, inside the collection of another property,
            // so the search has to go into sub-collections to find it.
            if (c.inSubCollection) {
                DbProperty holder;
                holder.name = duplicateWideString(u"Column");
                holder.subProperties = new DbPropertyCollection;
                holder.subProperties->addProperty(&property);
                record.properties->addProperty(&holder);
            } else {
                record.properties->addProperty(&property);
            }
        }
        // Starts as null, so a null afterwards shows that the export found nothing to replace. The
        // status is 0 either way, and a caller has to look at the pointer to know whether there is
        // a new alias.
        WCHAR* alias = nullptr;
        EXPECT_EQ(DbCheckValidAlias(nullptr, &record, &alias, nullptr), 0u);
        if (c.expected)
            EXPECT_EQ(Text(alias), c.expected) << ToUtf8(c.alias);
        else
            EXPECT_EQ(alias, nullptr) << ToUtf8(c.alias);
        DbFreeString(alias);
    }
    // A record without an alias has nothing to replace.
    DbTableInfo record;
    WCHAR* alias = nullptr;
    EXPECT_EQ(DbCheckValidAlias(nullptr, &record, &alias, nullptr), 0u);
    EXPECT_EQ(alias, nullptr);
}

}  // namespace
