// The engines the generated SQL runs on: SQLite through its provider, SQLite
// through ODBC and PostgreSQL through ODBC, each with the same data.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "adodb/ado.h"
#include "adodb/provider.h"
#include "com/numcore.h"
#include "qbtest.h"
#include "support/scratch.h"

namespace qbtest {

// Opens a database, fills it with a small fixed data set and returns query results as plain text,
// so that one set of expected rows can serve different engines. An Engine is built from a kind and
// a scratch directory; open() has to succeed before exec(), rows(), firstDouble() or createData(),
// which go through the data source it stores. A row becomes its cells joined by "|", with CellText
// evening out the engines' differing cell types. filtered() takes another way, through ADO on the
// native SQLite file.
enum class EngineKind { SQLite, SQLiteOdbc, PostgreSQL };

inline std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Numbers of different kinds have to give the same text: 10.50 reads "10.5" whether it arrives as
// Double, as Currency (105000, divided by 10000) or as Decimal. Six significant digits hide small
// rounding differences, but also turn 1234567.0 into "1.23457e+06", so exact checks go through
// firstDouble().
inline std::string CellText(const dbprov::Cell& c)
{
    auto number = [](double d) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.6g", d);
        return std::string(buffer);
    };
    switch (c.kind) {
    case dbprov::Cell::Kind::Null: return "NULL";
    case dbprov::Cell::Kind::Int:
    case dbprov::Cell::Kind::Bool: return std::to_string(c.i);
    case dbprov::Cell::Kind::Double: return number(c.d);
    case dbprov::Cell::Kind::Currency: return number(static_cast<double>(c.i) / 10000);
    case dbprov::Cell::Kind::Decimal: {
        ComNumbers::DecimalParts parts;
        ComNumbers::PartsFromDecimal(c.dec, parts);
        return number(ComNumbers::PartsToDouble(parts));
    }
    // Text comes as a pointer and a length, so the length is passed on rather than relying on a
    // closing zero; for Text16 it counts UTF-16 units, not bytes.
    case dbprov::Cell::Kind::Text8: return std::string(static_cast<const char*>(c.s.p), c.s.n);
    case dbprov::Cell::Kind::Text16:
        return Utf8(std::u16string(static_cast<const char16_t*>(c.s.p), c.s.n));
    default: return "?";
    }
}

using Rows = std::vector<std::string>;

class Engine {
public:
    // Keeps just a reference to the directory, which must outlive the engine. Nothing is opened
    // yet.
    Engine(EngineKind kind, const vxtest::ScratchDir& dir) : kind_(kind), dir_(dir) {}

    EngineKind kind() const { return kind_; }

    Target target() const
    {
        switch (kind_) {
        case EngineKind::SQLite: return {u"SQLite.1", u"ADODefault"};
        case EngineKind::SQLiteOdbc: return {u"libsqlite3odbc", u"ODBC3Default"};
        case EngineKind::PostgreSQL: return {u"psqlodbcw", u"ODBC3Default"};
        }
        return {};
    }

    // False when the engine is not available (no PostgreSQL server).
    bool open()
    {
        auto keysFrom = [](std::initializer_list<std::pair<std::u16string, std::u16string>> items) {
            dbprov::ConnectionKeys keys;
            for (const auto& [k, v] : items) keys.set(k, v);
            return keys;
        };
        if (kind_ == EngineKind::SQLite) {
            source_ = dbprov::FindProvider(u"SQLite")->create();
            // native.db here and odbc.db below are separate files, so both SQLite engines can
            // create the same tables in one directory.
            source_->open(keysFrom({{u"Data Source", SWCharString::fromMBCS(dir_.file("native.db")).str()}}));
        } else if (kind_ == EngineKind::SQLiteOdbc) {
            source_ = dbprov::FindProvider(u"MSDASQL")->create();
            source_->open(keysFrom({{u"Extended Properties",
                                     u"Driver=SQLite3 Test;Database=" + SWCharString::fromMBCS(dir_.file("odbc.db")).str()}}));
        } else {
            // The port alone decides whether PostgreSQL is used. Leaving here keeps source_ null,
            // so after false the caller must not run any statement.
            if (Env("VXDB_PG_PORT").empty()) return false;
            source_ = dbprov::FindProvider(u"MSDASQL")->create();
            source_->open(keysFrom({{u"Extended Properties", PgConnect(Database())}}));
        }
        return true;
    }

    static std::u16string PgConnect(const std::string& database)
    {
        return SWCharString::fromMBCS("Driver=PostgreSQL Unicode;Server=" + Env("VXDB_PG_HOST") + ";Port=" +
                                      Env("VXDB_PG_PORT") + ";Database=" + database + ";UID=" + Env("VXDB_PG_USER"))
            .str();
    }
    // The process id keeps test runs side by side apart: process 4242 uses vxqb_4242. open()
    // connects to this name without creating it, so the database has to exist by then.
    static std::string Database() { return "vxqb_" + std::to_string(getpid()); }

    void exec(const std::u16string& sql)
    {
        auto command = source_->createCommand();
        command->setText(dbprov::CommandKind::Text, sql);
        auto stream = command->execute({});
        // The rows are thrown away, but the stream is read to its end so that a statement that
        // yields rows is run through.
        while (stream->next()) {
        }
    }

    // Gives one string for each row, such as "1|Ann|Oslo", in the order the engine delivers them;
    // without an ORDER BY, compare through Sorted(). No rows give an empty vector.
    Rows rows(const std::u16string& sql)
    {
        auto command = source_->createCommand();
        command->setText(dbprov::CommandKind::Text, sql);
        auto stream = command->execute({});
        Rows out;
        while (stream->next()) {
            std::string row;
            for (uint32_t c = 0; c < stream->columns().size(); ++c) {
                dbprov::Cell cell;
                stream->cell(c, cell);
                row += (c ? "|" : "") + CellText(cell);
            }
            out.push_back(row);
        }
        return out;
    }

    // The first cell of the first row as a double, exactly: a double cell as
    // it is, a text as the double it spells; false for any other kind.
    bool firstDouble(const std::u16string& sql, double& out)
    {
        auto command = source_->createCommand();
        command->setText(dbprov::CommandKind::Text, sql);
        auto stream = command->execute({});
        if (!stream->next()) return false;
        dbprov::Cell cell;
        stream->cell(0, cell);
        if (cell.kind == dbprov::Cell::Kind::Double) {
            out = cell.d;
            return true;
        }
        if (cell.kind != dbprov::Cell::Kind::Text8 && cell.kind != dbprov::Cell::Kind::Text16) return false;
        const std::string text = CellText(cell);
        char* end = nullptr;
        // out is written before the text is judged, so "12abc" returns false yet leaves 12 in out.
        // The empty check below is needed because strtod stops at once on "", where *end is
        // already 0.
        out = std::strtod(text.c_str(), &end);
        return !text.empty() && *end == 0;
    }

    // The first column of the rows that an ADO Recordset over the whole table
    // keeps under the filter (the SQLite engine's file).
    Rows filtered(const std::u16string& table, const std::u16string& filter)
    {
        _ConnectionPtr connection;
        EXPECT_EQ(connection.CreateInstance(u"ADODB.Connection"), S_OK);
        const std::u16string connect = u"Provider=SQLite;Data Source=" + SWCharString::fromMBCS(dir_.file("native.db")).str();
        connection->Open(_bstr_t(connect.c_str()), _bstr_t(), _bstr_t(), adConnectUnspecified);
        _RecordsetPtr records;
        EXPECT_EQ(records.CreateInstance(u"ADODB.Recordset"), S_OK);
        // The table name goes into the SQL as it stands, so a name that needs quotes must arrive
        // quoted.
        const std::u16string sql = u"SELECT * FROM " + table;
        // Passing the connection object, not its string, makes the Recordset use the connection
        // opened above.
        records->Open(_variant_t(sql.c_str()), _variant_t(static_cast<IDispatch*>(connection.GetInterfacePtr())),
                      adOpenStatic, adLockReadOnly, adCmdText);
        records->PutFilter(_variant_t(filter.c_str()));
        Rows out;
        // One Field object is enough for the loop, because an ADO Field shows the value of the
        // current record. The column must convert to an integer.
        FieldPtr first = records->GetFields()->GetItem(_variant_t(int32_t{0}));
        for (; !records->GetEOF(); records->MoveNext())
            out.push_back(std::to_string(static_cast<int64_t>(first->GetValue())));
        return out;
    }

    // Call once on an empty database after open(); a second call fails at the first CREATE TABLE.
    void createData()
    {
        exec(u"CREATE TABLE customers (id INTEGER, name VARCHAR(40), city VARCHAR(40), born DATE, "
             u"balance DECIMAL(10,2), vip BOOLEAN, score DOUBLE PRECISION, photo " +
             std::u16string(kind_ == EngineKind::PostgreSQL ? u"BYTEA" : u"BLOB") + u")");
        // Booleans are written as quoted text because PostgreSQL takes '1' but not a bare 1 for
        // them, while SQLite's column affinity stores '1' as the integer 1.
        exec(u"INSERT INTO customers VALUES (1, 'Ann', 'Oslo', '1980-05-01', 10.50, '1', 1.5, NULL)");
        exec(u"INSERT INTO customers VALUES (2, 'Bob', 'Rome', '1975-12-31', 200.00, '0', 2.25, NULL)");
        exec(u"INSERT INTO customers VALUES (3, 'Cid', NULL, NULL, NULL, NULL, NULL, NULL)");
        exec(u"INSERT INTO customers VALUES (4, 'O''Neil', 'Oslo', '1990-01-15', 55.25, '1', -3, NULL)");
        exec(u"INSERT INTO customers VALUES (5, 'Zoë 顧客', 'Paris', '2000-02-29', 0, '0', 0, NULL)");
        exec(kind_ == EngineKind::PostgreSQL ? u"UPDATE customers SET photo = '\\x00ff27' WHERE id = 2"
                                             : u"UPDATE customers SET photo = X'00FF27' WHERE id = 2");
        exec(u"CREATE TABLE orders (id INTEGER, customer_id INTEGER, amount INTEGER, placed TIMESTAMP)");
        // Amounts add up to 150 for customer 1 and 350 for both 2 and 4, a tie for top-N rules.
        // Order 14 names customer 99, who does not exist, and customers 3 and 5 have no orders, so
        // inner and outer joins differ.
        exec(u"INSERT INTO orders VALUES (10, 1, 100, '2024-01-01 10:00:00')");
        exec(u"INSERT INTO orders VALUES (11, 1, 50, '2024-01-02 11:30:00')");
        exec(u"INSERT INTO orders VALUES (12, 2, 350, '2024-02-01 09:00:00')");
        exec(u"INSERT INTO orders VALUES (13, 4, 50, '2024-03-01 00:00:00')");
        exec(u"INSERT INTO orders VALUES (14, 99, 20, '2024-03-05 12:00:00')");
        exec(u"INSERT INTO orders VALUES (15, 4, 300, '2024-03-06 08:15:00')");
        // SQLite has no CREATE FUNCTION. A minimum of 100 returns orders 10, 12 and 15, each with
        // the label as its tag.
        if (kind_ == EngineKind::PostgreSQL)
            exec(u"CREATE FUNCTION \"big orders\"(minimum integer, label text) RETURNS TABLE(id integer, tag text) "
                 u"AS 'SELECT id, label FROM orders WHERE amount >= minimum' LANGUAGE sql");
        exec(u"CREATE TABLE shifts (id INTEGER, starts TIME, note TEXT)");
        exec(u"INSERT INTO shifts VALUES (1, '08:00:00', 'early'), (2, '13:30:00', 'late'), (3, NULL, NULL)");
        // The names hold a double quote, a closing bracket, a semicolon and a comment mark, so a
        // statement works only if identifiers are quoted and inner quotes doubled.
        exec(u"CREATE TABLE \"we\"\"ird]tab;le --\" (\"co\"\"l]\" INTEGER, \"Größe\" VARCHAR(40))");
        exec(u"INSERT INTO \"we\"\"ird]tab;le --\" VALUES (1, 'x''; DROP TABLE customers; --')");
        exec(u"INSERT INTO \"we\"\"ird]tab;le --\" VALUES (2, 'plain /* c */')");
    }

private:
    EngineKind kind_;
    const vxtest::ScratchDir& dir_;
    // Null until open() has succeeded.
    std::unique_ptr<dbprov::DataSource> source_;
};

// Sorts a copy, by text and not by number: "10" comes before "9".
inline Rows Sorted(Rows rows)
{
    std::sort(rows.begin(), rows.end());
    return rows;
}

}  // namespace qbtest
