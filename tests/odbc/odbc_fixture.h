// Shared set-up of the ODBC tests: private odbcinst.ini and odbc.ini files in a
// temporary folder, the SQLite3 ODBC driver and, when the test script started
// one, a PostgreSQL server reached through the Unicode psqlODBC driver.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "adodb/provider.h"
#include "support/scratch.h"
#include "tamlib/strconv.h"

namespace odbctest {

constexpr const char* SQLITE_DRIVER = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";
constexpr const char* PG_DRIVER = "/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so";

// An unset variable reads the same as an empty one. The check is needed because a std::string must
// not be built from a null pointer.
inline std::string Env(const char* name)
{
    const char* v = getenv(name);
    return v ? v : "";
}

// One temporary folder per test program, holding the ini files and databases.
class OdbcEnvironment : public ::testing::Environment {
public:
    // GoogleTest runs this before the first suite's set-up, so the variables are in place before a
    // connection is made.
    void SetUp() override
    {
        scratch_ = std::make_unique<vxtest::ScratchDir>();
        dir_ = scratch_->path().string();
        vxtest::WriteText(dir_ + "/odbcinst.ini", std::string("[SQLite3 Test]\nDriver=") + SQLITE_DRIVER +
                                                      "\n\n[PostgreSQL Unicode]\nDriver=" + PG_DRIVER + "\n");
        writeOdbcIni("");
        // ODBCSYSINI names the folder that holds odbcinst.ini, while ODBCINI names a file. The
        // final 1 replaces values inherited from the caller's environment, which keeps the
        // machine's own ODBC settings out of the tests.
        setenv("ODBCSYSINI", dir_.c_str(), 1);
        setenv("ODBCINI", (dir_ + "/odbc.ini").c_str(), 1);
        setenv("VXDB_REGISTRY_USER", (dir_ + "/user.ini").c_str(), 1);
        setenv("VXDB_REGISTRY_MACHINE", (dir_ + "/machine.ini").c_str(), 1);
    }
    void TearDown() override { scratch_.reset(); }

    // The sqlite_dsn section is written each time, so a test that adds data sources through extra
    // keeps it. The extra text has to consist of complete ini sections.
    void writeOdbcIni(const std::string& extra)
    {
        vxtest::WriteText(dir_ + "/odbc.ini", "[sqlite_dsn]\nDriver=SQLite3 Test\nDatabase=" + dir_ + "/dsn.db\n\n" + extra);
    }

    // Defined in main_env.cpp, which a test program using this pointer has to link.
    static OdbcEnvironment* instance;
    const std::string& dir() const { return dir_; }

private:
    std::unique_ptr<vxtest::ScratchDir> scratch_;
    std::string dir_;
};

inline std::u16string U(const std::string& s) { return TamLib500::FromUtf8(s); }

// Finds the MSDASQL provider, opens a source with the given keys and returns it ready for
// commands. It throws when the provider is not registered.
inline std::unique_ptr<dbprov::DataSource> OpenSource(const std::u16string& connectionString)
{
    auto info = dbprov::FindProvider(u"MSDASQL");
    if (!info) throw std::runtime_error("MSDASQL is not registered");
    auto source = info->create();
    dbprov::ConnectionKeys keys;
    // Tests give keys one by one: "key=value" pairs split on '|'.
    size_t start = 0;
    while (start < connectionString.size()) {
        size_t bar = connectionString.find(u'|', start);
        if (bar == std::u16string::npos) bar = connectionString.size();
        auto item = connectionString.substr(start, bar - start);
        // Splitting at the first equals sign leaves later ones in the value: "Extended
        // Properties=Driver=X;Server=Y" gives one key with the value "Driver=X;Server=Y".
        auto eq = item.find(u'=');
        keys.items.emplace_back(item.substr(0, eq), item.substr(eq + 1));
        start = bar + 1;
    }
    source->open(keys);
    return source;
}

// The current row's cell as a Value, for comparisons.
inline dbprov::Value CellValue(dbprov::RowStream& s, uint32_t col)
{
    dbprov::Cell c;
    s.cell(col, c);
    dbprov::Value v;
    // Both text encodings end up as the same UTF-16 Text value, so tests need not know which one
    // the driver delivered. Text and bytes are copied out of the cell, using its length and not a
    // terminator.
    switch (c.kind) {
    case dbprov::Cell::Kind::Null: return dbprov::Value::null();
    case dbprov::Cell::Kind::Int: return dbprov::Value::ofInt(c.i);
    case dbprov::Cell::Kind::Double: return dbprov::Value::ofDouble(c.d);
    case dbprov::Cell::Kind::Bool: return dbprov::Value::ofBool(c.i != 0);
    case dbprov::Cell::Kind::Date: return dbprov::Value::ofDate(c.d);
    case dbprov::Cell::Kind::Decimal: v.kind = dbprov::Value::Kind::Decimal; v.dec = c.dec; return v;
    case dbprov::Cell::Kind::Guid: v.kind = dbprov::Value::Kind::Guid; v.guid = c.guid; return v;
    case dbprov::Cell::Kind::Text16:
        return dbprov::Value::ofText(std::u16string(static_cast<const char16_t*>(c.s.p), c.s.n));
    case dbprov::Cell::Kind::Text8:
        return dbprov::Value::ofText(TamLib500::FromUtf8(std::string(static_cast<const char*>(c.s.p), c.s.n)));
    case dbprov::Cell::Kind::Bytes: {
        v.kind = dbprov::Value::Kind::Bytes;
        auto p = static_cast<const uint8_t*>(c.s.p);
        v.bytes.assign(p, p + c.s.n);
        return v;
    }
    default: return v;
    }
}

inline std::u16string Text(dbprov::RowStream& s, uint32_t col)
{
    auto v = CellValue(s, col);
    // A value that is not text becomes its kind number in angle brackets, so a failed comparison
    // shows what arrived instead.
    return v.kind == dbprov::Value::Kind::Text ? v.text : u"<" + U(std::to_string(static_cast<int>(v.kind))) + u">";
}

// Runs SQL without parameters and drops its results.
inline void Exec(dbprov::DataSource& source, const std::u16string& sql)
{
    auto cmd = source.createCommand();
    cmd->setText(dbprov::CommandKind::Text, sql);
    cmd->execute({});
}

// All rows of a stream, each column read as a Value.
inline std::vector<std::vector<dbprov::Value>> ReadAll(dbprov::RowStream& s)
{
    std::vector<std::vector<dbprov::Value>> rows;
    // The stream starts before its first row, so next has to be called before a cell is read.
    while (s.next()) {
        std::vector<dbprov::Value> row;
        for (uint32_t c = 0; c < s.columns().size(); ++c) row.push_back(CellValue(s, c));
        rows.push_back(std::move(row));
    }
    return rows;
}

inline std::u16string PgConnect(const std::string& database)
{
    // There is no | in the string, so OpenSource passes all of it on as a single Extended
    // Properties value.
    return u"Extended Properties=Driver=PostgreSQL Unicode;Server=" + U(Env("VXDB_PG_HOST")) + u";Port=" +
           U(Env("VXDB_PG_PORT")) + u";Database=" + U(database) + u";UID=" + U(Env("VXDB_PG_USER"));
}

// A database of this test program's own on the test server, with a schema
// "sales" of two related tables, a look-alike name and a function.
inline std::string CreatePgTestDatabase()
{
    // The process id keeps test programs running at the same time apart. A database left by an
    // earlier process with the same id is dropped before the new one is created.
    const std::string database = "vxodbc_" + std::to_string(getpid());
    // A database cannot be dropped or created from a connection to itself, so this goes through
    // the server's postgres database, and a second connection then fills the new one.
    auto admin = OpenSource(PgConnect("postgres"));
    Exec(*admin, u"DROP DATABASE IF EXISTS " + U(database));
    Exec(*admin, u"CREATE DATABASE " + U(database) + u" ENCODING 'UTF8'");
    auto s = OpenSource(PgConnect(database));
    Exec(*s, u"CREATE SCHEMA sales");
    Exec(*s, u"CREATE TABLE sales.customer (id integer PRIMARY KEY, name varchar(40) NOT NULL, "
             u"balance numeric(12,2), born date, seen timestamp, vip boolean, photo bytea, ref uuid, note text)");
    Exec(*s, u"CREATE TABLE sales.order_x (id integer PRIMARY KEY, customer_id integer "
             u"REFERENCES sales.customer(id) ON DELETE CASCADE)");
    // This name differs from order_x just where the underscore stands, so a schema search that
    // treats the underscore as a wildcard finds both.
    Exec(*s, u"CREATE TABLE sales.orderxx (id integer)");
    Exec(*s, u"CREATE INDEX order_customer ON sales.order_x(customer_id)");
    Exec(*s, u"CREATE FUNCTION sales.add_tax(amount numeric, rate integer) RETURNS numeric "
             u"AS 'SELECT amount * (100 + rate) / 100' LANGUAGE sql");
    // The first row fills each column, with text beyond ASCII and a leap day; the second has nulls
    // wherever the table allows them. The doubled backslash reaches the server as \x00ff, a
    // two-byte bytea value.
    Exec(*s, u"INSERT INTO sales.customer VALUES (1, 'é ß 顧客', 1234.50, '2024-02-29', '2024-02-29 12:30:00', "
             u"true, '\\x00ff', '00000556-0000-0010-8000-00aa006d2ea4', 'n'), "
             u"(2, 'plain', NULL, NULL, NULL, NULL, NULL, NULL, NULL)");
    return database;
}

inline void DropPgTestDatabase(const std::string& database)
{
    auto admin = OpenSource(PgConnect("postgres"));
    // FORCE ends sessions still connected to the database, which would otherwise make the drop
    // fail.
    Exec(*admin, u"DROP DATABASE IF EXISTS " + U(database) + u" WITH (FORCE)");
}

// Tests against the test server, sharing one database per test program; they
// skip when the test script started no server.
class PgTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Does nothing without a server or when a database already exists. TearDownTestSuite
        // clears the name, so the next suite in the same program creates its database anew, under
        // the same name.
        if (!Env("VXDB_PG_PORT").empty() && database_.empty()) database_ = CreatePgTestDatabase();
    }
    static void TearDownTestSuite()
    {
        if (!database_.empty()) DropPgTestDatabase(database_);
        database_.clear();
    }
    void SetUp() override
    {
        // The skip returns from this function alone. A derived SetUp that calls it has to check
        // IsSkipped before it connects.
        if (Env("VXDB_PG_PORT").empty()) GTEST_SKIP() << "no PostgreSQL server (VXDB_PG_PORT unset)";
    }
    static inline std::string database_;
};

}  // namespace odbctest
