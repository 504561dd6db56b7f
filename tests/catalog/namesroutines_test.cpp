// Plain names and routines checked against the engine's own answers: a
// plain table name in several schemas resolved as the engine's search path
// resolves it, names holding the search-pattern escape character, overloaded
// PostgreSQL functions described as one overload, and routines whose result
// columns cannot be learnt by running them refused with a reason. PostgreSQL
// through psqlODBC by DSN and without; the escape character on SQLite too.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ado/catalog/tabledetails.h"
#include "catalog/tabledetails_fixture.h"
#include "support/psql.h"

using TamLib500::FromUtf8;
using vxtest::FieldSeen;
using vxtest::ParameterSeen;

namespace {

enum class PgPath { DsnLess, Dsn };

// By file: unixODBC may keep an odbcinst.ini read in an earlier test.
constexpr const char* PG_DRIVER = "/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so";
constexpr const char* SQLITE_DRIVER = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";

const char* PgObjects()
{
    return "CREATE SCHEMA other; CREATE SCHEMA alpha; CREATE SCHEMA later;"
           "CREATE TABLE other.film(o int); CREATE TABLE public.film(p int, q text);"
           "CREATE TABLE alpha.reel(a int); CREATE TABLE later.reel(l int, m text);"
           "CREATE TABLE public.\"a\\b\"(x int); CREATE TABLE public.ab(y int); CREATE TABLE public.\"a\\\\b\"(z int);"
           "CREATE FUNCTION ov(a int) RETURNS int LANGUAGE sql AS 'SELECT a';"
           "CREATE FUNCTION ov(t text, b int) RETURNS TABLE(r text, s int) LANGUAGE sql AS 'SELECT t, b';"
           "CREATE FUNCTION ow(t text, b int) RETURNS bigint LANGUAGE sql AS 'SELECT b::bigint';"
           "CREATE FUNCTION ow(a int) RETURNS int LANGUAGE sql AS 'SELECT a';"
           "CREATE FUNCTION fb(flag boolean) RETURNS int LANGUAGE sql AS 'SELECT 1';"
           "CREATE FUNCTION fv(VARIADIC xs int[]) RETURNS int LANGUAGE sql AS 'SELECT 1';"
           "CREATE PROCEDURE pr(a int) LANGUAGE sql AS 'SELECT 1';";
}

class PgNames : public vxtest::TableDetails, public ::testing::WithParamInterface<PgPath> {
protected:
    static void SetUpTestSuite()
    {
        if (!vxtest::HavePgServer()) return;
        database_ = new vxtest::PgDatabase("names");
        database_->run(PgObjects());
        // "later" is on the path, "alpha" (first in catalog order) is not.
        database_->run("ALTER DATABASE " + database_->name() + " SET search_path = \"$user\", public, later");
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
        const std::string host = vxtest::PgEnv("VXDB_PG_HOST", "127.0.0.1");
        const std::string port = vxtest::PgEnv("VXDB_PG_PORT", "5432");
        const std::u16string user = FromUtf8(vxtest::PgEnv("VXDB_PG_USER", "postgres"));
        if (GetParam() == PgPath::Dsn) {
            // unixODBC keeps what it read of odbc.ini: a new name for each test.
            static int made = 0;
            const std::string dsn = "names_dsn_" + std::to_string(++made);
            vxtest::WriteText(settings_.userOdbcIni(), "[" + dsn + "]\nDriver=" + PG_DRIVER + "\nServername=" + host +
                                                           "\nPort=" + port + "\nDatabase=" + database_->name() + "\n");
            const std::u16string source = FromUtf8(dsn);
            ASSERT_NE(logon({{u"Provider", u"MSDASQL"}, {u"Data Source", source.c_str()}, {u"User ID", user.c_str()}}),
                      nullptr);
        } else {
            const std::u16string driver = FromUtf8(std::string("Driver=") + PG_DRIVER + ";Server=" + host + ";Port=" + port +
                                                   ";Database=" + database_->name());
            ASSERT_NE(logon({{u"Provider", u"MSDASQL"}, {u"Extended Properties", driver.c_str()},
                             {u"User ID", user.c_str()}}),
                      nullptr);
        }
    }

    // The schema the engine resolves a plain table name to.
    std::string engineSchemaOf(const std::string& table) const
    {
        const auto rows = database_->run("SELECT n.nspname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace"
                                         " WHERE c.oid = to_regclass(quote_ident(" + vxtest::PgLiteral(table) + "))");
        return rows.empty() ? std::string() : rows[0][0];
    }
    // The columns of a table, named by schema and table, as the engine holds them.
    std::vector<std::string> engineColumns(const std::string& schema, const std::string& table) const
    {
        std::vector<std::string> out;
        for (const auto& row : database_->run("SELECT attname FROM pg_attribute WHERE attrelid = (quote_ident(" +
                                              vxtest::PgLiteral(schema) + ") || '.' || quote_ident(" + vxtest::PgLiteral(table) +
                                              "))::regclass AND attnum > 0 AND NOT attisdropped ORDER BY attnum"))
            out.push_back(row[0]);
        return out;
    }
    static std::vector<std::string> Names(const std::vector<FieldSeen>& fields)
    {
        std::vector<std::string> out;
        for (const auto& f : fields) out.push_back(f.name);
        return out;
    }
    // The engine's overload of a routine that the README says is described:
    // the oldest, as the driver lists them. Its return value first (when it
    // returns one plain value), then its inputs: name and type name.
    std::vector<std::pair<std::string, std::string>> engineFirstOverload(const std::string& routine) const
    {
        const std::string oid = "(SELECT min(oid) FROM pg_proc WHERE proname = " + vxtest::PgLiteral(routine) +
                                " AND pronamespace = 'public'::regnamespace)";
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& row : database_->run("SELECT format_type(prorettype, NULL) FROM pg_proc WHERE oid = " + oid +
                                              " AND NOT proretset"))
            out.emplace_back("", row[0]);
        for (const auto& row : database_->run(
                 "SELECT coalesce(a.name, ''), format_type(a.type, NULL) FROM pg_proc p CROSS JOIN LATERAL unnest("
                 "p.proargtypes::oid[], coalesce(p.proargnames, array_fill(''::text, ARRAY[p.pronargs]))) WITH "
                 "ORDINALITY AS a(type, name, pos) WHERE p.oid = " + oid + " ORDER BY a.pos"))
            out.emplace_back(row[0], row[1]);
        return out;
    }
    static uint32_t ValueTypeOf(const std::string& typeName)
    {
        if (typeName == "integer") return int32sValue;
        if (typeName == "bigint") return int64sValue;
        if (typeName == "text") return memoValue;
        return 999;
    }
    // DbFetchTableFields expected to refuse: its status, and the text of its
    // one record.
    std::pair<uint32_t, std::string> refusal(const DbTableInfo* record)
    {
        uint32_t count = 0;
        DbFieldInfo** array = nullptr;
        vxtest::DetailErrors errors;
        const uint32_t status = DbFetchTableFields(handle_, record, 0, nullptr, nullptr, &count, &array, &errors.info);
        EXPECT_EQ(count, 0u);
        DbFreeFieldList(count, array);
        EXPECT_TRUE(errors.info && !errors.info->next) << errors.text();
        return {status, errors.info ? vxtest::Utf8(errors.info->message) : std::string()};
    }

    static vxtest::PgDatabase* database_;
};
vxtest::PgDatabase* PgNames::database_ = nullptr;

// Fault guarded: a plain name found in several schemas taken from the schema
// first in catalog order (other.film, alpha.reel) instead of the one the
// engine's search path gives, by name and for a record without qualifiers.
TEST_P(PgNames, PlainNamesResolveAsTheEngineResolvesThem)
{
    for (const std::string name : {"film", "reel"}) {
        const std::string schema = engineSchemaOf(name);
        ASSERT_FALSE(schema.empty()) << name;
        const DbTableInfo* record = table(FromUtf8(name));
        ASSERT_NE(record, nullptr) << name;
        EXPECT_EQ(qualifiedName(record), database_->name() + "." + schema + "." + name);
        EXPECT_EQ(Names(fields(record)), engineColumns(schema, name)) << name;
        // A host's record of the bare name reads the same table's details.
        const DbTableInfo* bare = ownRecord(FromUtf8(name), TableType_Table);
        EXPECT_EQ(Names(fields(bare)), engineColumns(schema, name)) << name;
    }
    // Named in full, the other schema's table stays reachable.
    EXPECT_EQ(Names(fields(table(u"other.film"))), engineColumns("other", "film"));
    EXPECT_EQ(Names(fields(table(u"alpha.reel"))), engineColumns("alpha", "reel"));
}

// Fault guarded: the escape character of a name sent to the driver as an
// escaped escape, which psqlODBC doubles again, so that a\b is not found.
TEST_P(PgNames, NamesHoldingTheEscapeCharacterAreFound)
{
    for (const std::string name : {"a\\b", "a\\\\b", "ab"}) {
        const DbTableInfo* record = table(FromUtf8(name));
        ASSERT_NE(record, nullptr) << name;
        EXPECT_EQ(vxtest::Utf8(record->name), name);
        EXPECT_EQ(Names(fields(record)), engineColumns("public", name)) << name;
    }
}

// Fault guarded: the parameters of every overload merged into one list, and
// the run that learns the columns then made with a mix the server matches
// to no overload.
TEST_P(PgNames, AnOverloadedFunctionIsItsOldestOverload)
{
    for (const std::string name : {"ov", "ow"}) {
        const DbTableInfo* record = table(FromUtf8("public." + name));
        std::vector<ParameterSeen> expected;
        for (const auto& [parameter, type] : engineFirstOverload(name))
            expected.push_back({parameter, parameter.empty() ? 4u : 1u, ValueTypeOf(type), "-", true});
        EXPECT_EQ(parameters(record), expected) << name;
        // Run with that overload's inputs: one column, of its return type.
        EXPECT_EQ(fields(record), (std::vector<FieldSeen>{{name, expected.front().valueType}})) << name;
    }
}

// Fault guarded: a run whose placeholders the server refuses (a boolean read
// as text, a VARIADIC array) or that calls a procedure as a function
// answering the server's error instead of saying why it cannot be done.
TEST_P(PgNames, RoutinesThatCannotBeRunSayWhy)
{
    struct Case {
        const char* name;
        const char* why;
    };
    for (const Case& c : std::vector<Case>{{"fb", "no placeholder value fits its parameter flag of type bool"},
                                           {"fv", "no placeholder value fits its parameter xs of type unknown"},
                                           {"pr", "runs it only as a procedure"}}) {
        const auto [status, text] = refusal(table(FromUtf8(std::string("public.") + c.name)));
        EXPECT_EQ(status, static_cast<uint32_t>(DbErr_NotSupported)) << c.name;
        EXPECT_NE(text.find(c.why), std::string::npos) << text;
        EXPECT_NE(text.find(std::string("of ") + c.name + " cannot"), std::string::npos) << text;
    }
    // The engine holds them as it was told: a function taking a boolean, a
    // variadic one and a procedure.
    EXPECT_EQ(database_->run("SELECT proname, prokind, provariadic <> 0 FROM pg_proc WHERE proname IN ('fb', 'fv', "
                             "'pr') ORDER BY proname"),
              (std::vector<std::vector<std::string>>{{"fb", "f", "f"}, {"fv", "f", "t"}, {"pr", "p", "f"}}));
}

INSTANTIATE_TEST_SUITE_P(Paths, PgNames, ::testing::Values(PgPath::DsnLess, PgPath::Dsn),
                         [](const ::testing::TestParamInfo<PgPath>& info) {
                             return info.param == PgPath::Dsn ? "Dsn" : "DsnLess";
                         });

// Fault guarded: a describing run without a logon limit cut off after 30
// seconds (the command's own default) instead of running unbounded.
TEST(ProcedureRunTimeout, TheLogonsLimitOrNone)
{
    struct Case {
        uint32_t logon;
        int32_t run;
    };
    for (const Case& c : std::vector<Case>{{0, 0}, {1, 1}, {35, 35}, {0xFFFFFFFFu, 0x7FFFFFFF}})
        EXPECT_EQ(ProcedureRunTimeout(c.logon), c.run) << c.logon;
}

// Fault guarded: a SQLite table whose name holds the escape character not
// found, over the SQLite provider and over the SQLite3 ODBC driver.
class SqliteNames : public vxtest::TableDetails, public ::testing::WithParamInterface<bool> {};

TEST_P(SqliteNames, NamesHoldingTheEscapeCharacterAreFound)
{
    const std::string file = settings_.dir().file("names.db");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE \"a\\b\"(x); CREATE TABLE ab(y); CREATE TABLE \"a\\\\b\"(z);", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    // The engine's own names, as its schema table holds them.
    std::string made;
    sqlite3_stmt* names = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT name FROM sqlite_schema ORDER BY name", -1, &names, nullptr), SQLITE_OK);
    while (sqlite3_step(names) == SQLITE_ROW) made += reinterpret_cast<const char*>(sqlite3_column_text(names, 0)) + std::string(",");
    sqlite3_finalize(names);
    sqlite3_close(db);
    ASSERT_EQ(made, "a\\\\b,a\\b,ab,");
    const std::u16string path = FromUtf8(file);
    const std::u16string odbc = FromUtf8(std::string("Driver=") + SQLITE_DRIVER + ";Database=" + file);
    ASSERT_NE(GetParam() ? logon({{u"Provider", u"MSDASQL"}, {u"Extended Properties", odbc.c_str()}})
                         : logon({{u"Provider", u"SQLite"}, {u"Data Source", path.c_str()}}),
              nullptr);
    struct Case {
        std::string name, column;
    };
    for (const Case& c : std::vector<Case>{{"a\\b", "x"}, {"a\\\\b", "z"}, {"ab", "y"}}) {
        const DbTableInfo* record = table(FromUtf8(c.name));
        ASSERT_NE(record, nullptr) << c.name;
        EXPECT_EQ(vxtest::Utf8(record->name), c.name);
        const auto seen = fields(record);
        ASSERT_EQ(seen.size(), 1u) << c.name;
        EXPECT_EQ(seen[0].name, c.column);
    }
}

// Fault guarded: a record naming a catalog or schema that the source does
// not have restricting and comparing back the foreign keys by it, so that the
// keys of the table are lost without an error, on the SQLite provider (no
// schemas) and over the SQLite3 ODBC driver (neither).
TEST_P(SqliteNames, KeysOfARecordNamingQualifiersTheSourceLacks)
{
    const std::string file = settings_.dir().file("keys.db");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE parent(id INTEGER PRIMARY KEY, code TEXT UNIQUE);"
                               "CREATE TABLE child(p INTEGER REFERENCES parent(id), c TEXT REFERENCES parent(code));",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // The engine's keys of child: (column, referenced column), by key.
    std::vector<std::pair<std::string, std::string>> engine;
    sqlite3_stmt* rows = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT \"from\", \"to\" FROM pragma_foreign_key_list('child') ORDER BY id, seq",
                                 -1, &rows, nullptr),
              SQLITE_OK);
    while (sqlite3_step(rows) == SQLITE_ROW)
        engine.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(rows, 0)),
                            reinterpret_cast<const char*>(sqlite3_column_text(rows, 1)));
    sqlite3_finalize(rows);
    sqlite3_close(db);
    ASSERT_EQ(engine.size(), 2u);

    const std::u16string path = FromUtf8(file);
    const std::u16string odbc = FromUtf8(std::string("Driver=") + SQLITE_DRIVER + ";Database=" + file);
    ASSERT_NE(GetParam() ? logon({{u"Provider", u"MSDASQL"}, {u"Extended Properties", odbc.c_str()}})
                         : logon({{u"Provider", u"SQLite"}, {u"Data Source", path.c_str()}}),
              nullptr);
    const std::vector<std::vector<std::u16string>> named =
        GetParam() ? std::vector<std::vector<std::u16string>>{{u"main"}, {u"main", u"sales"}}
                   : std::vector<std::vector<std::u16string>>{{u"main", u"sales"}};
    for (const auto& qualifiers : named) {
        for (bool fromChild : {true, false}) {
            const DbTableInfo* record = ownRecord(fromChild ? u"child" : u"parent", TableType_Table, qualifiers);
            std::vector<std::pair<std::string, std::string>> seen;
            for (const auto& key : fromChild ? keys(nullptr, record) : keys(record, nullptr))
                for (const auto& pair : key.pairs) seen.push_back(pair);
            std::sort(seen.begin(), seen.end());
            auto expected = engine;
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(seen, expected) << qualifiers.size() << " qualifiers, from " << (fromChild ? "child" : "parent");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, SqliteNames, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Odbc" : "Provider"; });

}  // namespace
