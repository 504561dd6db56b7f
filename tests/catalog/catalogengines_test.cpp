// The readers on real engines, checked against each engine's own catalog:
// a SQLite file through its provider and through the SQLite3 ODBC driver, and
// a PostgreSQL database with two schemas through psqlODBC.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "ado/catalog/catalog.h"
#include "ado/logon/adologon.h"
#include "ado/serverh.h"
#include "providers/started.h"

using TamLib500::FromUtf8;
using TamLib500::SIArray;
using TamLib500::SWCharString;
using TamLib500::ToUtf8;

namespace {

constexpr const char* SQLITE_ODBC_DRIVER = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";
constexpr const char* PG_ODBC_DRIVER = "/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so";

// Owns the linked list of errors that the handle's calls build through &info, and frees it once at
// the end. It must not be copied, as both copies would free the same list.
struct ErrorChain {
    ~ErrorChain() { DbFreeErrorInfo(info); }
    std::string text() const
    {
        // One "code: message" line per entry; the text is empty when nothing was reported.
        std::string out;
        for (const DbErrorInfo* e = info; e; e = e->next)
            out += std::to_string(e->code) + ": " + ToUtf8(e->message) + "\n";
        return out;
    }
    DbErrorInfo* info = nullptr;
};

// "catalog|schema|name|type" per object, in any order.
using Listing = std::multiset<std::string>;

// Joins the four parts into one comparable text that also reads well in a failure message. A
// missing qualifier leaves its place empty, as in "main||Orders|" followed by the type number.
std::string Key(const std::string& catalog, const std::string& schema, const std::string& name, uint32_t type)
{
    return catalog + "|" + schema + "|" + name + "|" + std::to_string(type);
}

// Drops the order of the entries but keeps repeats, so an object listed twice does not compare
// equal to one listed once.
Listing ListingOf(const SIArray<DbTableEntry>& entries)
{
    Listing out;
    for (const DbTableEntry& e : entries)
        out.insert(Key(e.qualifiers.first.toUtf8(), e.qualifiers.second.toUtf8(), e.name.toUtf8(), e.tableType));
    return out;
}

// Repeats collapse here, so this tells which names were found and not how often.
std::set<std::string> NamesOf(const SIArray<DbTableEntry>& entries)
{
    std::set<std::string> out;
    for (const DbTableEntry& e : entries) out.insert(e.name.toUtf8());
    return out;
}

// A null pattern leaves only the limit in force, and a limit of 0 means none: the pattern cases
// leave it at 0 and expect every match. The object kinds keep their defaults, which the tests rely
// on to get tables, views and routines alike.
DbTableListFilter Filter(const char16_t* pattern, uint32_t maxCount = 0)
{
    DbTableListFilter filter;
    filter.namePattern = pattern;
    filter.maxCount = maxCount;
    return filter;
}

// Gives each test its own handle and error list. A test logs on with logonTo first and lists
// afterwards, because the listing depends on what was read from the data source during the logon.
class EngineCatalog : public vxtest::Started {
protected:
    uint32_t logonTo(const std::string& connectString)
    {
        DbAdoLogonInfo info;
        ConnectStringToAdoLogonInfo(FromUtf8(connectString), u"", info);
        // Errors of the logon itself land in errors_, which is why callers print errors_.text()
        // when the status is not 0. The two reads below get no error list, so a failure there
        // shows by its status alone.
        const uint32_t status = handle_.logon(info, nullptr, false, FromUtf8(settings_.dir().path().string()),
                                              nullptr, &errors_.info, false);
        if (status != 0) return status;
        // As the logon export does once the connection is open.
        if (const uint32_t literals = handle_.readLiterals()) return literals;
        // The tests look at catalogSupported and schemaSupported only after this has returned 0.
        return handle_.readDataSourceProperties();
    }
    SIArray<DbTableEntry> list(const SWCharString& catalog, const SWCharString& schema, const SWCharString& name,
                               const DbTableListFilter* filter = nullptr)
    {
        SIArray<DbTableEntry> entries;
        // EXPECT and not ASSERT, since ASSERT returns without a value and does not compile in a
        // function that returns one. After a failure the caller still gets the entries as they
        // stand.
        EXPECT_EQ(handle_.fetchTableList(entries, catalog, schema, name, filter, &errors_.info), 0u) << errors_.text();
        return entries;
    }

    DbServerHandle handle_{u""};
    ErrorChain errors_;
};

// ---- SQLite -------------------------------------------------------------------

const char* SQLITE_OBJECTS =
    "CREATE TABLE Orders(id INTEGER PRIMARY KEY AUTOINCREMENT, total REAL);"
    "CREATE TABLE \"Order_Items\"(a); CREATE TABLE \"OrderXItems\"(a); CREATE TABLE \"Order%Pct\"(a);"
    "CREATE TABLE \"O'Brien\"(a); CREATE TABLE \"say \"\"hi\"\"\"(a); CREATE TABLE \"Grüße\"(a);"
    "CREATE VIEW v_orders AS SELECT * FROM Orders;"
    "INSERT INTO Orders(total) VALUES (1);";

class SqliteCatalog : public EngineCatalog {
protected:
    void SetUp() override
    {
        // The base goes first, because the database file is placed in the directory of settings_.
        EngineCatalog::SetUp();
        path_ = settings_.dir().file("catalog.db");
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, SQLITE_OBJECTS, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_stmt* stmt = nullptr;
        // The objects are read back from the engine and not copied from the script, because
        // AUTOINCREMENT makes SQLite add a table of its own, sqlite_sequence, which the listings
        // must show too.
        ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT name, type FROM sqlite_schema WHERE type IN ('table', 'view')", -1,
                                     &stmt, nullptr),
                  SQLITE_OK);
        // The text pointers hold only until the next step or the finalize, so each row is copied
        // into strings at once.
        while (sqlite3_step(stmt) == SQLITE_ROW)
            objects_.push_back({reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                                reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1))});
        // The statement goes before the connection: sqlite3_close refuses to close while a
        // statement is still open.
        sqlite3_finalize(stmt);
        sqlite3_close(db);
    }
    struct Object {
        std::string name, type;
    };
    std::string path_;
    std::vector<Object> objects_;  // as the engine's catalog holds them
};

TEST_F(SqliteCatalog, ItsProviderListsTheEngineCatalog)
{
    ASSERT_EQ(logonTo("Provider=SQLite;Data Source=" + path_), 0u) << errors_.text();
    ASSERT_TRUE(handle_.catalogSupported);
    ASSERT_FALSE(handle_.schemaSupported);
    // The schema table has no row about itself, so it is not in objects_ and is added by hand.
    Listing expected = {Key("main", "", "sqlite_schema", TableType_SystemTable)};
    for (const Object& o : objects_) {
        // rfind with position 0 is a prefix test: sqlite_sequence counts as a system table, Orders
        // as a plain one.
        const uint32_t type = o.type == "view"                       ? TableType_View
                              : o.name.rfind("sqlite_", 0) == 0 ? TableType_SystemTable
                                                                     : TableType_Table;
        expected.insert(Key("main", "", o.name, type));
    }
    EXPECT_EQ(ListingOf(list(u"", u"", u"")), expected);
    // Catalogs are compared back ignoring case.
    EXPECT_EQ(ListingOf(list(u"MAIN", u"", u"")), expected);
    // An unknown catalog gives an empty list and status 0, which list() checks, not an error.
    EXPECT_TRUE(list(u"other", u"", u"").empty());

    SIArray<SWCharString> catalogs;
    ASSERT_EQ(handle_.fetchCatalogNames(catalogs, &errors_.info), 0u);
    ASSERT_EQ(catalogs.size(), 1u);
    EXPECT_EQ(catalogs[0], u"main");
    // The engine has no schemas, so no catalog and schema pairs either.
    SIArray<DbNamePair> pairs;
    ASSERT_EQ(handle_.fetchQualifiers(pairs, &errors_.info), 0u);
    EXPECT_TRUE(pairs.empty());
}

TEST_F(SqliteCatalog, NamesPatternsAndLimits)
{
    ASSERT_EQ(logonTo("Provider=SQLite;Data Source=" + path_), 0u) << errors_.text();
    struct Case {
        const char16_t* name;
        const char16_t* pattern;
        std::set<std::string> expected;
    };
    // A name is compared whole and ignoring case, with no wildcards: order%pct finds Order%Pct,
    // while Order finds nothing. In a pattern a backslash makes the next character literal, so
    // Order\_% leaves out OrderXItems, whereas Order_% takes any character there and so finds
    // Orders too. GRÜ% needs case folding beyond ASCII, which SQLite's built-in LIKE does not do.
    const std::vector<Case> cases = {
        {u"Order_Items", nullptr, {"Order_Items"}},
        {u"order%pct", nullptr, {"Order%Pct"}},
        {u"O'Brien", nullptr, {"O'Brien"}},
        {u"say \"hi\"", nullptr, {"say \"hi\""}},
        {u"Grüße", nullptr, {"Grüße"}},
        {u"Order", nullptr, {}},
        {u"", u"Order\\_%", {"Order_Items"}},
        {u"", u"Order\\%%", {"Order%Pct"}},
        {u"", u"Order_%", {"Orders", "Order_Items", "OrderXItems", "Order%Pct"}},
        {u"", u"%'%", {"O'Brien"}},
        {u"", u"GRÜ%", {"Grüße"}},
        {u"", u"v\\_%", {"v_orders"}},
    };
    for (const Case& c : cases) {
        const DbTableListFilter filter = Filter(c.pattern);
        // A case without a pattern passes no filter at all, so the search by name is also tried
        // with a null filter.
        EXPECT_EQ(NamesOf(list(u"", u"", c.name, c.pattern ? &filter : nullptr)), c.expected)
            << ToUtf8(c.name) << " " << (c.pattern ? ToUtf8(c.pattern) : "");
    }
    // There are ten objects to list: seven tables and a view from the script, sqlite_sequence and
    // sqlite_schema. The limit therefore really cuts.
    const DbTableListFilter three = Filter(nullptr, 3);
    EXPECT_EQ(list(u"", u"", u"", &three).size(), 3u);
    DbTableListFilter viewsOnly;
    // Both kinds have to be off, or sqlite_sequence and sqlite_schema would remain beside the
    // view.
    viewsOnly.tables = viewsOnly.systemTables = 0;
    EXPECT_EQ(NamesOf(list(u"", u"", u"", &viewsOnly)), (std::set<std::string>{"v_orders"}));
}

TEST_F(SqliteCatalog, TheOdbcDriverListsTheEngineCatalog)
{
    // The driver's own string is quoted as one value, so that its semicolons do not split the
    // outer connection string.
    ASSERT_EQ(logonTo(std::string("Provider=MSDASQL;Extended Properties=\"Driver=") + SQLITE_ODBC_DRIVER +
                      ";Database=" + path_ + "\""),
              0u)
        << errors_.text();
    EXPECT_EQ(handle_.providerKind, DbProviderKind_Odbc);
    ASSERT_FALSE(handle_.catalogSupported);
    ASSERT_FALSE(handle_.schemaSupported);
    // The driver shows the engine's own tables as tables.
    Listing expected;
    // Unlike the provider's listing, sqlite_sequence is expected as a plain table, sqlite_schema
    // does not appear, and both qualifiers are empty because the driver supports neither.
    for (const Object& o : objects_)
        expected.insert(Key("", "", o.name, o.type == "view" ? TableType_View : TableType_Table));
    EXPECT_EQ(ListingOf(list(u"", u"", u"")), expected);
    // Without catalogs a catalog asked for restricts nothing.
    EXPECT_EQ(ListingOf(list(u"other", u"", u"")), expected);

    // The underscore of a name is literal here as well, otherwise OrderXItems would come back too.
    EXPECT_EQ(NamesOf(list(u"", u"", u"Order_Items")), (std::set<std::string>{"Order_Items"}));
    EXPECT_EQ(NamesOf(list(u"", u"", u"say \"hi\"")), (std::set<std::string>{"say \"hi\""}));
    EXPECT_EQ(NamesOf(list(u"", u"", u"Grüße")), (std::set<std::string>{"Grüße"}));
    // The same escape as with the provider, in lower case: the result must not depend on which way
    // the engine is reached.
    const DbTableListFilter pattern = Filter(u"order\\_%");
    EXPECT_EQ(NamesOf(list(u"", u"", u"", &pattern)), (std::set<std::string>{"Order_Items"}));
    const DbTableListFilter two = Filter(u"%", 2);
    EXPECT_EQ(list(u"", u"", u"", &two).size(), 2u);

    SIArray<DbNamePair> pairs;
    EXPECT_EQ(handle_.fetchQualifiers(pairs, &errors_.info), 0u);
    EXPECT_TRUE(pairs.empty());
}

// ---- PostgreSQL ---------------------------------------------------------------

// psql on the test server; the output of -At (one line per row, "|" between
// columns), or "" with `ok` false when psql fails.
std::string Psql(const std::string& database, const std::string& sql, bool* ok = nullptr)
{
    // mkstemp needs the six X at the end and writes the real name over them in place. The SQL
    // travels in a file so that its quotes never pass through the shell.
    std::string script = ::testing::TempDir() + "catalog-sql-XXXXXX";
    const int fd = mkstemp(script.data());
    if (fd < 0) {
        if (ok) *ok = false;
        return "mkstemp failed";
    }
    // A short write counts as a failure, as psql would otherwise run half a script.
    const bool written = write(fd, sql.data(), sql.size()) == static_cast<ssize_t>(sql.size());
    close(fd);
    if (!written) {
        std::remove(script.c_str());
        if (ok) *ok = false;
        return "the script could not be written";
    }
    // The three variables must be set before a call, since a null pointer cannot be appended to a
    // string. -X keeps a personal psqlrc from changing the output, ON_ERROR_STOP turns a failing
    // statement into a failing exit status, and 2>&1 puts the error message into the returned
    // text.
    const std::string command = std::string("psql -X -q -At -v ON_ERROR_STOP=1 -h ") + std::getenv("VXDB_PG_HOST") +
                                " -p " + std::getenv("VXDB_PG_PORT") + " -U " + std::getenv("VXDB_PG_USER") +
                                " -d " + database + " -f " + script + " 2>&1";
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    char buffer[4096];
    while (p && std::fgets(buffer, sizeof buffer, p)) out += buffer;
    // If the shell could not be started the status is -1, so ok becomes false on that path too.
    const int status = p ? pclose(p) : -1;
    std::remove(script.c_str());
    if (ok) *ok = status == 0;
    return out;
}

// Only text ended by a line break counts as a line: "a\nb\n" gives a and b with no empty line
// behind them, and empty output gives no lines.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        out.push_back(text.substr(start, end - start));
    return out;
}

// Some names clash on purpose. In sales, q1 is a view and a function; in hr, orders is a table and
// a procedure; and hr.Order_Items is a procedure whose namesake in sales is a table. The listing
// tests count on these clashes, so a change here has to be carried into their expected names and
// limits.
const char* PG_OBJECTS = R"(
create schema sales; create schema hr;
create table sales.orders(id int primary key, total numeric);
create table sales."Order_Items"(a int); create table sales."OrderXItems"(a int);
create table sales."O'Brien"(a int); create table sales."say ""hi"""(a int); create table sales."Grüße"(a int);
create view sales.v_orders as select * from sales.orders;
create materialized view sales.mv_totals as select sum(total) t from sales.orders;
create function sales.get_total(x int) returns int language sql as 'select x';
create procedure sales.refresh_totals() language sql as 'refresh materialized view sales.mv_totals';
create view sales.q1 as select 1 a;
create function sales.q1() returns int language sql as 'select 1';
create table hr.staff(a int); create view hr.v_staff as select * from hr.staff;
create table hr.orders(a int);
create procedure hr.orders() language sql as 'select 1';
create procedure hr."Order_Items"() language sql as 'select 1';
)";

// All tests of the suite share one database and only read from it. It is made once before the
// first test and dropped after the last; without a server configured, the tests are skipped.
class PostgresCatalog : public EngineCatalog {
protected:
    static void SetUpTestSuite()
    {
        if (!std::getenv("VXDB_PG_PORT")) return;
        // The process id keeps test programs running side by side on one server out of each
        // other's database.
        database_ = "catalog1_" + std::to_string(getpid());
        bool ok = false;
        // Sent through the postgres database, because the new one cannot be connected to before it
        // exists.
        const std::string created = Psql("postgres", "create database " + database_ + ";", &ok);
        ASSERT_TRUE(ok) << created;
        const std::string filled = Psql(database_, PG_OBJECTS, &ok);
        ASSERT_TRUE(ok) << filled;
    }
    static void TearDownTestSuite()
    {
        // Also sent through postgres, as a session cannot drop the database it is connected to.
        // FORCE ends sessions that are still open there. An empty name means that no database was
        // ever made.
        if (!database_.empty()) Psql("postgres", "drop database if exists " + database_ + " with (force);");
        database_.clear();
    }
    void SetUp() override
    {
        EngineCatalog::SetUp();
        // The skip returns from SetUp, so neither the logon below nor the test body runs.
        if (!std::getenv("VXDB_PG_PORT")) GTEST_SKIP() << "VXDB_PG_PORT is not set";
        ASSERT_EQ(logonTo(std::string("Provider=MSDASQL;Extended Properties=\"Driver=") + PG_ODBC_DRIVER +
                          ";Server=" + std::getenv("VXDB_PG_HOST") + ";Port=" + std::getenv("VXDB_PG_PORT") +
                          ";Database=" + database_ + ";UID=" + std::getenv("VXDB_PG_USER") + "\""),
                  0u)
            << errors_.text();
        ASSERT_TRUE(handle_.catalogSupported);
        ASSERT_TRUE(handle_.schemaSupported);
    }
    // The objects of one schema as pg_catalog holds them: relations by kind
    // (materialised views among the views), then routines, each replacing a
    // relation of its own name.
    static Listing Expected(const std::string& schema)
    {
        // Each line is "name|type", with 2 for views and materialised views and 1 for the other
        // relations. These numbers have to agree with TableType_View and TableType_Table, as they
        // are compared as text.
        std::vector<std::string> relations = Lines(Psql(
            database_, "select c.relname || '|' || case when c.relkind in ('v', 'm') then 2 else 1 end "
                       "from pg_class c join pg_namespace n on n.oid = c.relnamespace "
                       "where n.nspname = '" + schema + "' and c.relkind in ('r', 'p', 'f', 'v', 'm');"));
        const std::vector<std::string> routines = Lines(Psql(
            database_, "select p.proname from pg_proc p join pg_namespace n on n.oid = p.pronamespace "
                       "where n.nspname = '" + schema + "';"));
        Listing out;
        for (const std::string& routine : routines) {
            // The name is cut at the last bar, as a name may hold one itself. For the routine q1
            // the line "q1|2" is erased, and the routine takes its place in the listing.
            std::erase_if(relations, [&](const std::string& r) { return r.substr(0, r.rfind('|')) == routine; });
            out.insert(Key(database_, schema, routine, TableType_StoredProc));
        }
        // The line already ends in name and type, so adding the two qualifiers gives the same form
        // as Key.
        for (const std::string& r : relations) out.insert(database_ + "|" + schema + "|" + r);
        return out;
    }

    static std::string database_;
};
std::string PostgresCatalog::database_;

TEST_F(PostgresCatalog, QualifiersAreTheDatabaseSchemas)
{
    // The backslash makes the underscore literal, so only names that really start with pg_ are
    // left out.
    const std::vector<std::string> schemata = Lines(Psql(
        database_, "select catalog_name || '|' || schema_name from information_schema.schemata "
                   "where schema_name not like 'pg\\_%' and schema_name <> 'information_schema';"));
    std::multiset<std::string> expected(schemata.begin(), schemata.end());
    // Stops here if psql failed or returned something else, before its output is taken for the
    // truth.
    ASSERT_EQ(expected.size(), 3u);  // public, sales, hr
    SIArray<DbNamePair> pairs;
    ASSERT_EQ(handle_.fetchQualifiers(pairs, &errors_.info), 0u) << errors_.text();
    std::multiset<std::string> got;
    for (const DbNamePair& p : pairs) got.insert(p.first.toUtf8() + "|" + p.second.toUtf8());
    EXPECT_EQ(got, expected);

    // The catalogs are the server's databases, while the qualifiers stay those of the connected one.
    SIArray<SWCharString> catalogs;
    ASSERT_EQ(handle_.fetchCatalogNames(catalogs, &errors_.info), 0u);
    std::multiset<std::string> names;
    for (const SWCharString& c : catalogs) names.insert(c.toUtf8());
    // The server may hold further databases, so only these names are looked up and the whole list
    // is not compared.
    for (const std::string& name : {database_, std::string("postgres")}) EXPECT_EQ(names.count(name), 1u) << name;
    // The template databases exist on the server but must not be offered as catalogs.
    for (const std::string name : {"template0", "template1"}) EXPECT_EQ(names.count(name), 0u) << name;
}

TEST_F(PostgresCatalog, EachSchemaListsItsRelationsAndRoutines)
{
    // The script puts nothing into public, so this also covers a schema whose list is empty.
    for (const std::string schema : {"sales", "hr", "public"}) {
        const Listing expected = Expected(schema);
        EXPECT_EQ(ListingOf(list(u"", FromUtf8(schema), u"")), expected) << schema;
        // The catalog of the rows is the database, for procedures too.
        EXPECT_EQ(ListingOf(list(FromUtf8(database_), FromUtf8(schema), u"")), expected) << schema;
    }
    // With catalogs supported an unknown one excludes everything, even though the schema exists.
    // The SQLite driver, which has none, ignores it.
    EXPECT_TRUE(list(u"elsewhere", u"sales", u"").empty());
    // A view and a function named q1 in one schema: the function, once, last.
    const SIArray<DbTableEntry> sales = list(u"", u"sales", u"");
    ASSERT_FALSE(sales.empty());
    size_t q1 = 0;
    for (const DbTableEntry& e : sales) q1 += e.name == u"q1";
    EXPECT_EQ(q1, 1u);
    // A table and a procedure of one name in different schemas both stay.
    SIArray<DbTableEntry> orders = list(u"", u"", u"orders");
    // Two entries and not three: in hr the procedure has replaced the table of its name, while the
    // table in sales is untouched by a routine in another schema.
    EXPECT_EQ(ListingOf(orders), (Listing{Key(database_, "sales", "orders", TableType_Table),
                                          Key(database_, "hr", "orders", TableType_StoredProc)}));
    orders = list(u"", u"", u"Order_Items");
    EXPECT_EQ(ListingOf(orders), (Listing{Key(database_, "sales", "Order_Items", TableType_Table),
                                          Key(database_, "hr", "Order_Items", TableType_StoredProc)}));
}

TEST_F(PostgresCatalog, NamesPatternsTypesAndLimits)
{
    struct Case {
        const char16_t* name;
        const char16_t* pattern;
        std::set<std::string> expected;
    };
    // Unescaped, the underscore in order_items matches any character and brings in OrderXItems. In
    // gr__e each underscore stands for one character, ü and ß, though both take two bytes in
    // UTF-8. %totals finds a materialised view and a procedure with one pattern.
    const std::vector<Case> cases = {
        {u"O'Brien", nullptr, {"O'Brien"}},
        {u"say \"hi\"", nullptr, {"say \"hi\""}},
        {u"Grüße", nullptr, {"Grüße"}},
        {u"OrderXItems", nullptr, {"OrderXItems"}},
        {u"", u"Order\\_%", {"Order_Items"}},
        {u"", u"order_items", {"Order_Items", "OrderXItems"}},
        {u"", u"%totals", {"mv_totals", "refresh_totals"}},
        {u"", u"gr__e", {"Grüße"}},
    };
    for (const Case& c : cases) {
        const DbTableListFilter filter = Filter(c.pattern);
        EXPECT_EQ(NamesOf(list(u"", u"sales", c.name, c.pattern ? &filter : nullptr)), c.expected)
            << ToUtf8(c.name) << " " << (c.pattern ? ToUtf8(c.pattern) : "");
    }
    DbTableListFilter views;
    views.tables = views.storedProcedures = 0;
    // Without procedures the view q1 is not replaced.
    EXPECT_EQ(NamesOf(list(u"", u"sales", u"", &views)), (std::set<std::string>{"v_orders", "mv_totals", "q1"}));
    DbTableListFilter procedures;
    // q1 is listed here as the function, although the view of that name is filtered out.
    procedures.tables = procedures.views = 0;
    EXPECT_EQ(NamesOf(list(u"", u"sales", u"", &procedures)),
              (std::set<std::string>{"get_total", "refresh_totals", "q1"}));
    // The schema lists eleven objects once q1 is merged, six of them tables, so four is a real
    // cut.
    const DbTableListFilter four = Filter(nullptr, 4);
    EXPECT_EQ(list(u"", u"sales", u"", &four).size(), 4u);
}

}  // namespace
