// The host's road through the driver's exports on real engines, and the same
// SQL run by the engine's own shell (sqlite3, psql) as a child process.
//
// Both sides are brought to one canonical text per value kind before they are
// compared row by row:
//   NULL       "<null>"
//   Int        decimal digits with a sign
//   Dec        the exact decimal without trailing fraction zeros ("1234.5",
//              "0"); a value held as a binary double (SQLite keeps NUMERIC
//              as REAL) is first rounded to 15 significant digits
//   Dbl        printf "%.15g" of the double (the precision a double keeps
//              through any decimal text)
//   Bool       "true" / "false"
//   Date       "YYYY-MM-DD"; Time "HH:MM:SS"; Stamp "YYYY-MM-DD HH:MM:SS"; a
//              time with a fraction of a second adds it to the microsecond
//              (".707316", without trailing zeros), which a DATE keeps
//              before 2079
//   Text       UTF-8
//   Blob       lower-case hex, "" for an empty one
//
// One SQLite file and one PostgreSQL database per process hold the data: a
// table of every value kind and a small sales schema with keys (and, on
// PostgreSQL, a procedure over it).
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ado/query/rowseth.h"
#include "childprocess.h"
#include "com/oleauto.h"
#include "logon/hostlogon.h"
#include "querybuilder/qbtest.h"
#include "server_fixture.h"
#include "vxdb_shared/dbrowset.h"

namespace roadtest {

using querytest::Engine;
using querytest::EngineName;
using querytest::Env;
using querytest::ErrorChain;
using querytest::ProgramRun;
using querytest::RunProgram;
using TamLib500::FromUtf8;
using TamLib500::ToUtf8;

// The kind belongs to a result column and picks the branch in both Canonical overloads, one for
// the driver's VARIANT and one for the shell's cell. A new kind needs a case in both: they
// otherwise each fall through to "?", and two such cells would compare as equal.
enum class Kind { Int, Dec, Dbl, Bool, Date, Time, Stamp, Text, Blob };
using Kinds = std::vector<Kind>;
using Row = std::vector<std::string>;
using Rows = std::vector<Row>;

// Differs from "", so a NULL and an empty text or blob stay apart in the comparison.
inline const std::string NULL_TEXT = "<null>";

// ---- canonical texts

inline std::string Hex(const uint8_t* bytes, size_t count)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        // High half first, so byte 0x1f gives "1f".
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

inline std::string Fifteen(double value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

// "-001.2300" -> "-1.23", "-0.000" -> "0"; exponent forms go through a double.
inline std::string DecimalText(std::string text)
{
    // "1e3" becomes "1000" here, since %.15g writes an exponent only for very large or very small
    // values.
    if (text.find_first_of("eE") != std::string::npos) text = Fifteen(std::strtod(text.c_str(), nullptr));
    // A text that still has an exponent must leave before the zeros are stripped: "1.5e+20" holds
    // a point and would lose its last zero and become "1.5e+2".
    if (text.find_first_of("eE") != std::string::npos) return text;
    bool negative = !text.empty() && text[0] == '-';
    // The sign comes off first so that the leading zeros are at the front, and goes back on in the
    // last line.
    if (negative || (!text.empty() && text[0] == '+')) text.erase(0, 1);
    // Zeros are stripped only behind a point, so "100" keeps its own; the point also stops the
    // loop.
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    while (text.size() > 1 && text[0] == '0' && text[1] != '.') text.erase(0, 1);
    // A zero loses its sign here: "-0.000" has become "0" by now. An empty text also counts as
    // zero.
    if (text.empty() || text == "0") return "0";
    return (negative ? "-" : "") + text;
}

// The widest NUMERIC(18,4) values in the data, such as 99999999999.9999, have exactly 15
// significant digits, so they come through this rounding unchanged.
inline std::string DecimalFromDouble(double value) { return DecimalText(Fifteen(value)); }

inline std::string BoolText(const std::string& text)
{
    // psql prints "t" and "f", while SQLite stores 1 and 0, which reach the numeric test at the
    // end. Text that is no number reads as 0 there and gives "false".
    if (text == "t" || text == "true" || text == "TRUE" || text == "True") return "true";
    if (text == "f" || text == "false" || text == "FALSE" || text == "False") return "false";
    return std::strtod(text.c_str(), nullptr) != 0 ? "true" : "false";
}

// Six digits of microseconds as a fraction's text: "" for none, else the
// point and the digits without trailing zeros.
inline std::string FractionText(std::string digits)
{
    digits = (digits + "000000").substr(0, 6);
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    return digits.empty() ? "" : "." + digits;
}

// An automation date as the kind's text, to the nearest microsecond.
inline std::string AutomationDate(DATE value, Kind kind)
{
    // The day as DATE counts it, and the time of day counted up within it.
    double day = value < 0 ? std::ceil(value) : std::floor(value);
    int64_t micro = std::llround(std::fabs(value - day) * 86400e6);
    if (micro >= int64_t{86400000000}) {
        micro -= int64_t{86400000000};
        day += value < 0 ? -1 : 1;
    }
    SYSTEMTIME t{};
    if (!VariantTimeToSystemTime(day, &t)) return "<date " + std::to_string(value) + ">";
    const int64_t seconds = micro / 1000000;
    char date[32];
    char clock[32];
    char fraction[16];
    std::snprintf(date, sizeof date, "%04u-%02u-%02u", t.wYear, t.wMonth, t.wDay);
    std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", static_cast<int>(seconds / 3600),
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
    std::snprintf(fraction, sizeof fraction, "%06d", static_cast<int>(micro % 1000000));
    const std::string time = clock + FractionText(fraction);
    if (kind == Kind::Date) return date;
    if (kind == Kind::Time) return time;
    return std::string(date) + " " + time;
}

// A date, time or timestamp text with a space between date and time and its
// fraction of a second cut to the microsecond.
inline std::string MomentText(std::string text)
{
    if (text.size() > 10 && text[10] == 'T') text[10] = ' ';
    const size_t point = text.find('.', text.find(':') == std::string::npos ? text.size() : text.find(':'));
    if (point == std::string::npos) return text;
    const std::string digits = text.substr(point + 1);
    text.erase(point);
    return text + FractionText(digits);
}

inline std::string ExactDecimal(const DECIMAL& value)
{
    // A DECIMAL is a 96-bit whole number, with Hi32 above Lo64, and a count of digits behind the
    // point; a 128-bit integer holds it exactly.
    unsigned __int128 magnitude = (static_cast<unsigned __int128>(value.Hi32) << 64) | value.Lo64;
    std::string digits;
    // The test comes after the first digit, so zero still yields "0" and not an empty text.
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
        magnitude /= 10;
    } while (magnitude != 0);
    if (value.scale > 0) {
        // Pads so that one digit is left before the point: magnitude 5 with scale 4 becomes
        // "00005", and the point then makes it "0.0005".
        if (digits.size() <= value.scale) digits.insert(0, value.scale - digits.size() + 1, '0');
        digits.insert(digits.size() - value.scale, ".");
    }
    return DecimalText((value.sign ? "-" : "") + digits);
}

// The length comes from the BSTR itself, so a zero character inside the text does not end it. A
// null BSTR reads as an empty text.
inline std::string Utf8(BSTR text) { return text ? ToUtf8(std::u16string(text, SysStringLen(text))) : ""; }

// The driver's value as the kind's canonical text.
inline std::string Canonical(const VARIANT& value, Kind kind)
{
    // The field's kind decides the form of the text, and the VARIANT's type only how the value is
    // fetched, so one kind may arrive as several types. A type that a kind cannot take mostly ends
    // as "<vt N>", which names it in the comparison.
    const VARTYPE vt = value.vt;
    if (vt == VT_NULL || vt == VT_EMPTY) return NULL_TEXT;
    // Returns false for a type that is no integer and leaves `out` as it was, so that the caller
    // can go on to the other types.
    auto integer = [&](int64_t& out) {
        switch (vt) {
        case VT_I1: out = value.cVal; return true;
        case VT_UI1: out = value.bVal; return true;
        case VT_I2: out = value.iVal; return true;
        case VT_UI2: out = value.uiVal; return true;
        case VT_I4: case VT_INT: out = value.lVal; return true;
        case VT_UI4: case VT_UINT: out = value.ulVal; return true;
        case VT_I8: out = value.llVal; return true;
        case VT_UI8: out = static_cast<int64_t>(value.ullVal); return true;
        // VARIANT_TRUE is -1; it is brought to 1, the value the SQLite data uses for true.
        case VT_BOOL: out = value.boolVal ? 1 : 0; return true;
        default: return false;
        }
    };
    auto number = [&]() -> std::string {  // any numeric VARIANT as decimal text
        int64_t whole = 0;
        if (integer(whole)) return std::to_string(whole);
        if (vt == VT_DECIMAL) return ExactDecimal(value.decVal);
        if (vt == VT_R8) return DecimalFromDouble(value.dblVal);
        if (vt == VT_R4) return DecimalFromDouble(value.fltVal);
        // Currency is a 64-bit count of ten-thousandths, hence scale 4: 125000 becomes "12.5000"
        // and then "12.5".
        if (vt == VT_CY) {
            DECIMAL d{};
            d.scale = 4;
            d.sign = value.cyVal.int64 < 0 ? DECIMAL_NEG : 0;
            // The sign is turned in unsigned arithmetic, because negating the smallest int64 as a
            // signed value would overflow.
            d.Lo64 = value.cyVal.int64 < 0 ? 0 - static_cast<uint64_t>(value.cyVal.int64)
                                           : static_cast<uint64_t>(value.cyVal.int64);
            return ExactDecimal(d);
        }
        if (vt == VT_BSTR) return Utf8(value.bstrVal);
        return "<vt " + std::to_string(vt) + ">";
    };
    switch (kind) {
    case Kind::Int: return DecimalText(number());
    case Kind::Dec: return DecimalText(number());
    case Kind::Dbl:
        // Formatted straight from the double; other types go through decimal text and back.
        if (vt == VT_R8) return Fifteen(value.dblVal);
        if (vt == VT_R4) return Fifteen(value.fltVal);
        return Fifteen(std::strtod(number().c_str(), nullptr));
    case Kind::Bool: {
        int64_t whole = 0;
        // Integers and VT_BOOL are decided here; a decimal, double or string goes on to BoolText
        // as text.
        if (integer(whole)) return whole ? "true" : "false";
        return BoolText(number());
    }
    case Kind::Date:
    case Kind::Time:
    case Kind::Stamp:
        if (vt == VT_DATE) return AutomationDate(value.date, kind);
        if (vt == VT_BSTR) return MomentText(Utf8(value.bstrVal));
        return "<vt " + std::to_string(vt) + ">";
    case Kind::Text:
        if (vt == VT_BSTR) return Utf8(value.bstrVal);
        // A text column may also arrive as a number, which is then compared by its decimal digits.
        return number();
    case Kind::Blob:
        if (vt == (VT_ARRAY | VT_UI1)) {
            LONG low = 0;
            // These start values describe an empty array. An empty one has its upper bound one
            // below the lower, so the count high - low + 1 is 0 and the result "".
            LONG high = -1;
            SafeArrayGetLBound(value.parray, 1, &low);
            SafeArrayGetUBound(value.parray, 1, &high);
            void* data = nullptr;
            if (SafeArrayAccessData(value.parray, &data) != S_OK) return "<array>";
            std::string hex = Hex(static_cast<const uint8_t*>(data), static_cast<size_t>(high - low + 1));
            // Hex has copied the bytes by now, so the lock on the array can end before the return.
            SafeArrayUnaccessData(value.parray);
            return hex;
        }
        return "<vt " + std::to_string(vt) + ">";
    }
    return "?";
}

// One cell as the shell printed it.
struct ShellCell {
    bool null = false;
    bool blob = false;    // sqlite3 X'..': `text` holds the hex digits
    bool quoted = false;  // sqlite3 '..': a text value
    bool real = false;    // sqlite3 printed a REAL, with 20 significant digits
    std::string text;
};

inline std::string Canonical(const ShellCell& cell, Kind kind)
{
    if (cell.null) return NULL_TEXT;
    std::string hex = cell.text;
    switch (kind) {
    case Kind::Int: return DecimalText(cell.text);
    case Kind::Dec:
        // Twenty digits show the binary remainder of a REAL: 0.1 is printed as
        // 0.10000000000000000555, and rounding to 15 digits makes it "0.1" again. Cells from psql
        // never have `real` set and keep all their digits.
        return cell.real ? DecimalFromDouble(std::strtod(cell.text.c_str(), nullptr)) : DecimalText(cell.text);
    case Kind::Dbl: return Fifteen(std::strtod(cell.text.c_str(), nullptr));
    case Kind::Bool: return BoolText(cell.text);
    case Kind::Date:
    case Kind::Time:
    case Kind::Stamp: return MomentText(cell.text);
    case Kind::Text: return cell.text;
    case Kind::Blob:
        // psql writes bytea as "\x00ff"; sqlite3's digits come without a prefix.
        if (hex.rfind("\\x", 0) == 0) hex.erase(0, 2);
        // Lower case to match what Hex makes from the driver's bytes. The cast to unsigned char is
        // needed because tolower is undefined for negative values.
        for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return hex;
    }
    return "?";
}

// ShellRows hands this marker to psql and ParseShellOutput looks for it, so both must use the same
// constant. By default psql prints NULL as nothing, just like an empty text.
inline const std::string PSQL_NULL = "\\N";

// The cells of a shell's output: rows end at a line break, cells at a comma,
// outside quotes. sqlite3 -quote writes NULL, numbers, 'text' with doubled
// quotes and X'hex'; psql --csv writes "text" with doubled quotes where
// needed and the null marker above.
inline std::vector<std::vector<ShellCell>> ParseShellOutput(const std::string& text, bool sqlite)
{
    // One pass over the text: each turn of the outer loop reads one cell and leaves `i` on the
    // separator behind it, which is then stepped over. A line break inside quotes belongs to the
    // cell, so the output cannot be split into lines beforehand.
    const char quote = sqlite ? '\'' : '"';
    std::vector<std::vector<ShellCell>> rows;
    std::vector<ShellCell> row;
    size_t i = 0;
    while (i < text.size()) {
        ShellCell cell;
        // Only an X directly followed by a quote opens a blob.
        const bool blob = sqlite && (text[i] == 'X' || text[i] == 'x') && i + 1 < text.size() && text[i + 1] == quote;
        if (text[i] == quote || blob) {
            cell.blob = blob;
            cell.quoted = !blob;
            for (i += blob ? 2 : 1; i < text.size(); ++i) {
                if (text[i] == quote) {
                    // Two quotes in a row stand for one character of the text: 'O''Neil' gives
                    // O'Neil.
                    if (i + 1 < text.size() && text[i + 1] == quote) {
                        cell.text += quote;
                        ++i;
                        continue;
                    }
                    // Steps past the closing quote, onto the comma or line break that ends the
                    // cell.
                    ++i;
                    break;
                }
                cell.text += text[i];
            }
        } else {
            // Without a further separator the cell runs to the end of the text.
            const size_t end = std::min(text.find_first_of(",\n", i), text.size());
            cell.text = text.substr(i, end - i);
            i = end;
            // Only an unquoted cell can be NULL, so the quoted text 'NULL' from sqlite3 stays a
            // text.
            cell.null = cell.text == (sqlite ? "NULL" : PSQL_NULL);
            cell.real = sqlite && !cell.null && cell.text.find_first_of(".eE") != std::string::npos;
        }
        row.push_back(cell);
        // The end of the text closes a row too, so the last one is kept without a final line
        // break. With one, the loop ends right behind it and no empty row is added.
        if (i >= text.size() || text[i] == '\n') {
            rows.push_back(std::move(row));
            row.clear();
        }
        ++i;
    }
    return rows;
}

// ---- the data

inline std::string Repeat(const std::string& piece, size_t count)
{
    std::string out;
    out.reserve(piece.size() * count);
    for (size_t i = 0; i < count; ++i) out += piece;
    return out;
}

// Long texts, beyond 64 KiB each, and a blob of 255 different bytes, zero among
// them.
inline std::string LongText() { return Repeat("Long text line with ß, € and 顧客. ", 2400); }
// Both characters lie beyond 16 bits, so each takes four bytes in UTF-8 and a surrogate pair in
// UTF-16: 80,000 bytes or 40,000 UTF-16 units in all.
inline std::string LongEmoji() { return Repeat("😀𝄞", 10000); }
inline std::string BlobHex()
{
    std::string hex;
    for (int i = 0; i < 255; ++i) {
        // The cast keeps the value modulo 256. As 7 is odd, no value repeats within 256 steps: the
        // blob starts 01 08 0f, reaches 00 at i = 73 (512) and lacks only fa, which i = 255 would
        // give.
        const uint8_t byte = static_cast<uint8_t>(i * 7 + 1);
        hex += Hex(&byte, 1);
    }
    return hex;
}

inline std::string SqlText(const std::string& text)
{
    std::string out = "'";
    // Doubles each single quote, so O'Neil becomes 'O''Neil'.
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

// The statements that make the data on one engine.
inline std::vector<std::string> DataStatements(bool pg)
{
    const std::string blob = pg ? "BYTEA" : "BLOB";
    auto bin = [pg](const std::string& hex) { return pg ? "'\\x" + hex + "'::bytea" : "X'" + hex + "'"; };
    auto flag = [pg](bool value) { return pg ? (value ? "true" : "false") : (value ? "1" : "0"); };
    std::vector<std::string> sql = {
        "CREATE TABLE allvalues (id INTEGER PRIMARY KEY, i16 SMALLINT, i32 INTEGER, i64 BIGINT, dec NUMERIC(18,4), "
        "dbl DOUBLE PRECISION, flag BOOLEAN, day DATE, clock TIME, stamp TIMESTAMP, txt VARCHAR(200), longtxt TEXT, "
        "bin " + blob + ")",
        "INSERT INTO allvalues (id) VALUES (1)",
        "INSERT INTO allvalues VALUES (2, -32768, -2147483648, -9223372036854775808, -99999999999.9999, -1.5e300, " +
            std::string(flag(false)) + ", '1900-01-01', '00:00:00', '1970-01-01 00:00:00', '', '', " + bin("") + ")",
        "INSERT INTO allvalues VALUES (3, 32767, 2147483647, 9223372036854775807, 99999999999.9999, "
        "1.7976931348623e308, " + std::string(flag(true)) + ", '2024-02-29', '23:59:59', '2099-12-31 23:59:59', " +
            SqlText("Zoë 顧客 😀 𝄞") + ", " + SqlText(LongText()) + ", " + bin(BlobHex()) + ")",
        "INSERT INTO allvalues VALUES (4, 0, 0, 0, 0, 0.1, " + std::string(flag(true)) +
            ", '2000-01-01', '12:00:00.25', '2024-02-29 13:45:30.707316', " + SqlText("O'Neil, \"quoted\"\nsecond line") +
            ", 'short', " + bin("00") + ")",
        "INSERT INTO allvalues VALUES (5, 1, -1, 42, 1234.5, 3.25, " + std::string(flag(false)) +
            ", '1999-12-31', '08:30:05.000001', '1999-12-31 23:59:59.999999', " + SqlText("tab\there") + ", " +
            SqlText(LongEmoji()) + ", " + bin("00000000") + ")",
        "CREATE TABLE customers (id INTEGER PRIMARY KEY, name VARCHAR(40) NOT NULL, city VARCHAR(40))",
        "CREATE TABLE products (id INTEGER PRIMARY KEY, name VARCHAR(40) NOT NULL, price NUMERIC(10,2) NOT NULL)",
        "CREATE TABLE orders (id INTEGER PRIMARY KEY, customer_id INTEGER NOT NULL REFERENCES customers (id), "
        "order_date DATE NOT NULL)",
        "CREATE TABLE order_lines (order_id INTEGER NOT NULL REFERENCES orders (id), line_no INTEGER NOT NULL, "
        "product_id INTEGER NOT NULL REFERENCES products (id), quantity INTEGER NOT NULL, "
        "PRIMARY KEY (order_id, line_no))",
    };
    if (pg) {
        sql.push_back("CREATE FUNCTION \"lines from\"(minimum integer, label text) "
                      "RETURNS TABLE(ord integer, line integer, tag text) AS $$ SELECT l.order_id, l.line_no, "
                      "label || l.quantity FROM order_lines l WHERE l.quantity >= minimum ORDER BY 1, 2 $$ LANGUAGE sql");
        sql.push_back("CREATE FUNCTION \"lines out\"(IN minimum integer, OUT line integer, INOUT label text) "
                      "RETURNS SETOF record AS $$ SELECT l.line_no, label || l.quantity FROM order_lines l "
                      "WHERE l.quantity >= minimum ORDER BY 1, 2 $$ LANGUAGE sql");
    }
    const char* names[] = {"Ann", "Bob", "Cid", "O'Neil", "Zoë", "顧客", "Eve", "Finn", "Gus", "Hal", "Ida", "Jo"};
    const char* cities[] = {"Oslo", "Rome", "Lima", nullptr};
    for (int i = 0; i < 12; ++i)
        sql.push_back("INSERT INTO customers VALUES (" + std::to_string(i + 1) + ", " + SqlText(names[i]) + ", " +
                      (cities[i % 4] ? SqlText(cities[i % 4]) : "NULL") + ")");
    const char* products[] = {"Bolt", "Nut", "Gear", "Spring", "Valve", "Pump"};
    const char* prices[] = {"0.25", "0.10", "12.50", "3.99", "45.00", "199.95"};
    for (int i = 0; i < 6; ++i)
        sql.push_back("INSERT INTO products VALUES (" + std::to_string(i + 1) + ", " + SqlText(products[i]) + ", " +
                      prices[i] + ")");
    for (int order = 1; order <= 40; ++order) {
        char date[16];
        std::snprintf(date, sizeof date, "2024-%02d-%02d", order % 12 + 1, order % 28 + 1);
        sql.push_back("INSERT INTO orders VALUES (" + std::to_string(order) + ", " + std::to_string(order % 11 + 1) +
                      ", '" + date + "')");
        for (int line = 1; line <= order % 4 + 1; ++line)
            sql.push_back("INSERT INTO order_lines VALUES (" + std::to_string(order) + ", " + std::to_string(line) +
                          ", " + std::to_string((order + line) % 6 + 1) + ", " +
                          std::to_string((order * 7 + line * 3) % 10 + 1) + ")");
    }
    return sql;
}

// The data of the process: made once, removed at exit.
class RoadData {
public:
    // The first call makes the data for both engines, and later calls share it. Nothing is thrown
    // when that fails, so a caller has to look at failure() before relying on the data.
    static RoadData& Get()
    {
        static RoadData data;
        return data;
    }

    std::string sqlitePath() const { return dir_.file("road.db"); }
    const std::string& pgDatabase() const { return pgDatabase_; }
    // The port variable alone decides; the host and user variables are read as they are.
    bool pgAvailable() const { return !Env("VXDB_PG_PORT").empty(); }
    // Empty when all went well. Problems with SQLite and with PostgreSQL are gathered in the same
    // text.
    const std::string& failure() const { return failure_; }

    // The common start of each psql call; the caller adds "-d" and a database. -X keeps a user's
    // psqlrc from changing the output, and ON_ERROR_STOP makes a failed statement end psql with a
    // non-zero exit code, which the callers test.
    std::vector<std::string> psqlArguments() const
    {
        return {"psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", Env("VXDB_PG_HOST"), "-p", Env("VXDB_PG_PORT"),
                "-U", Env("VXDB_PG_USER")};
    }

    ~RoadData()
    {
        // Drops only a database that this process created itself. The command goes through
        // "postgres", because a session cannot drop the database it is connected to, and FORCE
        // ends connections that are still open.
        if (pgMade_) {
            auto args = psqlArguments();
            args.insert(args.end(), {"-d", "postgres"});
            RunProgram(args, "DROP DATABASE IF EXISTS " + pgDatabase_ + " WITH (FORCE);\n");
        }
    }

private:
    RoadData()
    {
        sqlite3* db = nullptr;
        if (sqlite3_open(sqlitePath().c_str(), &db) != SQLITE_OK) failure_ = "cannot make " + sqlitePath();
        for (const auto& sql : DataStatements(false)) {
            char* message = nullptr;
            // After the first failure the remaining statements are skipped, so the message names
            // the statement that caused it.
            if (failure_.empty() && sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK)
                failure_ = sql.substr(0, 200) + ": " + (message ? message : "");
            sqlite3_free(message);
        }
        // Also called after a failed open, since sqlite3_open normally hands out a handle even
        // then, and it has to be released.
        sqlite3_close(db);
        if (!pgAvailable()) return;
        auto admin = psqlArguments();
        admin.insert(admin.end(), {"-d", "postgres"});
        // template0 is needed to choose an encoding that may differ from the one of the default
        // template.
        ProgramRun made = RunProgram(admin, "CREATE DATABASE " + pgDatabase_ + " ENCODING 'UTF8' TEMPLATE template0;\n");
        // Set before the tables are filled, so that the destructor removes the database even when
        // the data script fails.
        pgMade_ = made.exitCode == 0;
        if (!pgMade_) {
            failure_ += "CREATE DATABASE: " + made.err;
            return;
        }
        std::string script;
        for (const auto& sql : DataStatements(true)) script += sql + ";\n";
        auto args = psqlArguments();
        args.insert(args.end(), {"-d", pgDatabase_});
        ProgramRun filled = RunProgram(args, script);
        if (filled.exitCode != 0) failure_ += "PostgreSQL data: " + filled.err;
    }

    vxtest::ScratchDir dir_;
    // The process id keeps test processes that run at the same time on one server out of each
    // other's database.
    std::string pgDatabase_ = "e2e_road_" + std::to_string(getpid());
    bool pgMade_ = false;
    std::string failure_;
};

// The statement as the engine's shell takes it: the ODBC escapes of date,
// time and timestamp literals ({d '...'}, {t '...'}, {ts '...'}) become the
// engine's own literals, and a procedure call ({CALL name(...)}) the query of
// its rows, as the ODBC drivers turn them.
inline std::string NativeSql(Engine engine, const std::u16string& sql)
{
    std::string text = ToUtf8(sql);
    const std::pair<const char*, const char*> escapes[] = {{"{d '", "DATE "}, {"{t '", "TIME "}, {"{ts '", "TIMESTAMP "}};
    for (const auto& [escape, type] : escapes)
        for (size_t at; (at = text.find(escape)) != std::string::npos;) {
            // `open` is the quote that ends the escape's prefix. In {d '2024-02-29'} the quotes
            // are at 3 and 14, so 16 characters are replaced: PostgreSQL gets DATE '2024-02-29',
            // SQLite the bare '2024-02-29'.
            const size_t open = at + std::strlen(escape) - 1;
            const size_t close = text.find('\'', open + 1);
            // An escape without its closing quote and brace stays as it is. The loop must end
            // here, because the search starts from the front and would find the same place again.
            if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != '}') break;
            const std::string literal = text.substr(open, close - open + 1);
            text.replace(at, close + 2 - at, (engine == Engine::PostgreSQL ? type : "") + literal);
        }
    // Drops the six characters of the prefix and the final brace: {CALL "lines from"(3, 'x')}
    // becomes SELECT * FROM "lines from"(3, 'x').
    const size_t call = text.find("{CALL ");
    if (call != std::string::npos && text.back() == '}')
        text = text.substr(0, call) + "SELECT * FROM " + text.substr(call + 6, text.size() - call - 7);
    return text;
}

// The rows the engine's shell gives for the SQL, as canonical texts.
inline Rows ShellRows(Engine engine, const std::u16string& sql, const Kinds& kinds, std::string& error)
{
    RoadData& data = RoadData::Get();
    std::vector<std::vector<ShellCell>> cells;
    if (engine == Engine::PostgreSQL) {
        auto args = data.psqlArguments();
        // --csv gives the quoting that ParseShellOutput expects, and -t leaves out the header,
        // which would otherwise be read as a row.
        args.insert(args.end(), {"-d", data.pgDatabase(), "--csv", "-t", "-P", "null=" + PSQL_NULL});
        ProgramRun run = RunProgram(args, NativeSql(engine, sql) + ";\n");
        // `error` is written only on failure, so the caller should pass it in empty. Output
        // printed before the failure is still turned into rows.
        if (run.exitCode != 0) error = run.err;
        cells = ParseShellOutput(run.out, false);
    } else {
        ProgramRun run = RunProgram({"sqlite3", "-batch", "-bail", "-quote", data.sqlitePath()}, NativeSql(engine, sql) + ";\n");
        // Text on the error stream counts as a failure here even when the exit code is 0.
        if (run.exitCode != 0 || !run.err.empty()) error = run.err;
        cells = ParseShellOutput(run.out, true);
    }
    Rows rows;
    for (const auto& line : cells) {
        Row row;
        // Cells beyond the given kinds are read as Text, so a row that is too wide is kept whole
        // and differs in the comparison.
        for (size_t i = 0; i < line.size(); ++i) row.push_back(Canonical(line[i], i < kinds.size() ? kinds[i] : Kind::Text));
        rows.push_back(std::move(row));
    }
    return rows;
}

// ---- the host's side

inline std::string Messages(const DbErrorInfo* errors)
{
    // Follows the chain from its first entry and gives "[code] message " for each; a null chain
    // gives "".
    std::string text;
    for (const DbErrorInfo* e = errors; e; e = e->next)
        text += "[" + std::to_string(e->code) + "] " + (e->message ? ToUtf8(e->message) : "") + " ";
    return text;
}

// The host's logon properties for the engine's copy of the data.
inline DbLogonInfo* NewLogonInfo(Engine engine)
{
    // The result belongs to the caller, who releases it with DbFreeLogonInfo as LogOnTo does. Both
    // SQLite engines open the same file, and the two ODBC engines go through MSDASQL with a driver
    // connection string.
    RoadData& data = RoadData::Get();
    const std::u16string file = FromUtf8(data.sqlitePath());
    switch (engine) {
    case Engine::SQLite: return vxtest::NewLogon({{u"Provider", u"SQLite"}, {u"Data Source", file.c_str()}});
    case Engine::SQLiteOdbc: {
        const std::u16string driver = FromUtf8("Driver=" + std::string(querytest::SQLITE_ODBC_DRIVER) + ";Database=") + file;
        return vxtest::NewLogon({{u"Provider", u"MSDASQL"}, {u"Extended Properties", driver.c_str()}});
    }
    case Engine::PostgreSQL: {
        const std::u16string driver =
            FromUtf8("Driver=" + std::string(querytest::PG_ODBC_DRIVER) + ";Server=" + Env("VXDB_PG_HOST") +
                     ";Port=" + Env("VXDB_PG_PORT") + ";Database=" + data.pgDatabase() + ";UID=" + Env("VXDB_PG_USER"));
        return vxtest::NewLogon({{u"Provider", u"MSDASQL"}, {u"Extended Properties", driver.c_str()}});
    }
    }
    return nullptr;
}

// A logon through DbLogonServer; `status` tells whether it worked.
inline std::unique_ptr<vxtest::HostLogon> LogOnTo(Engine engine, const std::string& startDirectory)
{
    auto logon = std::make_unique<vxtest::HostLogon>();
    DbLogonInfo* info = NewLogonInfo(engine);
    vxtest::LogOn(*logon, info, false, FromUtf8(startDirectory), u"");
    // Released whether or not the logon worked; the outcome stays in the returned object.
    DbFreeLogonInfo(info);
    return logon;
}

// DbBuildCommand's text, "" with the failure in `error`.
inline std::u16string BuildCommand(DbServerHandle* server, const DbQueryDefinition* definition, std::string& error)
{
    DbQueryOptions options;
    WCHAR* text = nullptr;
    ErrorChain errors;
    const uint32_t status = DbBuildCommand(server, definition, &options, 0, &text, &errors.info);
    if (status != 0) error = "DbBuildCommand " + std::to_string(status) + ": " + Messages(errors.info);
    // Copied before DbFreeString releases the driver's buffer.
    std::u16string out = text ? text : u"";
    DbFreeString(text);
    return out;
}

// A rowset handle that closes itself.
struct Rowset {
    Rowset() = default;
    Rowset(const Rowset&) = delete;
    Rowset& operator=(const Rowset&) = delete;
    ~Rowset() { DbCloseRowset(handle, nullptr); }
    DbRowsetHandle* handle = nullptr;
};

// A field binding that frees itself.
struct Binding {
    Binding() = default;
    Binding(const Binding&) = delete;
    Binding& operator=(const Binding&) = delete;
    ~Binding() { DbFreeFieldBinding(binding); }
    DbFieldBinding* binding = nullptr;
};

// The shape (value type, byte size, flags, fourth word) of each field that
// DbFetchRowsetFields lists for the text's rowset.
inline std::vector<std::vector<uint32_t>> RowsetFieldShapes(DbServerHandle* server, const std::u16string& sql)
{
    Rowset rowset;
    ErrorChain errors;
    DbQueryOptions options;
    EXPECT_EQ(DbExecuteQuery(server, DbQueryKind_CommandText, nullptr, &options, sql.c_str(), nullptr, &rowset.handle,
                             nullptr, &errors.info),
              0u)
        << TamLib500::ToUtf8(sql) << ": " << Messages(errors.info);
    std::vector<std::vector<uint32_t>> out;
    if (!rowset.handle) return out;
    uint32_t count = 0;
    DbFieldInfo** fields = nullptr;
    EXPECT_EQ(DbFetchRowsetFields(rowset.handle, &count, &fields, &errors.info), 0u);
    for (uint32_t i = 0; i < count; ++i)
        out.push_back({fields[i]->valueType, fields[i]->nBytesInField, fields[i]->flags, fields[i]->word4});
    DbFreeFieldList(count, fields);
    return out;
}

// Every record of an open rowset as the host reads it: the field list, one
// binding per field by ordinal, DbReadRecord from the first record to 500 and
// DbReadVariantColumnValue per field. Failures go to `error`.
inline Rows ReadAll(DbRowsetHandle* rowset, const Kinds& kinds, std::string& error)
{
    uint32_t count = 0;
    DbFieldInfo** fields = nullptr;
    ErrorChain listed;
    uint32_t status = DbFetchRowsetFields(rowset, &count, &fields, &listed.info);
    // Only the count is needed, so the list is released before the status is looked at, on failure
    // as well.
    DbFreeFieldList(count, fields);
    if (status != 0) {
        error = "DbFetchRowsetFields " + std::to_string(status) + ": " + Messages(listed.info);
        return {};
    }
    // The counts must agree, because kinds[i] is read for each field below.
    if (count != kinds.size()) {
        error = "the rowset has " + std::to_string(count) + " fields";
        return {};
    }
    // Made at full size at once, as a Binding can be neither copied nor moved. Being local, the
    // bindings are freed before the caller's Rowset closes the handle they belong to.
    std::vector<Binding> bindings(count);
    for (uint32_t i = 0; i < count; ++i) {
        DbFieldBindingInfo info;
        info.kind = DbFieldBindingKind_ByOrdinal;
        // Field ordinals count from 1, the vector from 0.
        info.fieldOrdinal = static_cast<int32_t>(i + 1);
        ErrorChain errors;
        status = DbBindToField(rowset, &info, &bindings[i].binding, &errors.info);
        if (status != 0) {
            error = "DbBindToField " + std::to_string(i + 1) + ": " + std::to_string(status) + " " + Messages(errors.info);
            return {};
        }
    }
    Rows rows;
    DbReadRecordState state;
    for (uint32_t mode = DbReadMode_First;; mode = DbReadMode_Next) {
        ErrorChain moved;
        status = DbReadRecord(rowset, mode, nullptr, &state, &moved.info);
        // 500 marks the end of the records and is no failure, so it has to be tested before the
        // general check for a non-zero status.
        if (status == 500) break;
        if (status != 0) {
            error = "DbReadRecord " + std::to_string(status) + ": " + Messages(moved.info);
            break;
        }
        Row row;
        for (uint32_t i = 0; i < count; ++i) {
            // A new variant for each field: its destructor frees the string or array of the value
            // once the text has been made.
            _variant_t value;
            ErrorChain errors;
            status = DbReadVariantColumnValue(rowset, bindings[i].binding, 0, 0, &value, &errors.info);
            if (status != 0) {
                error = "DbReadVariantColumnValue " + std::to_string(status) + ": " + Messages(errors.info);
                // The records read completely so far are returned along with the error; the one in
                // progress is dropped.
                return rows;
            }
            row.push_back(Canonical(value, kinds[i]));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Executes the text (with the definition, when given) and reads every record.
inline Rows ExecuteAndRead(DbServerHandle* server, uint32_t kind, const DbQueryDefinition* definition,
                           const std::u16string& sql, const Kinds& kinds, std::string& error)
{
    DbQueryOptions options;
    // Closed on every way out, and on success only after ReadAll has returned and freed its
    // bindings.
    Rowset rowset;
    ErrorChain errors;
    const uint32_t status =
        DbExecuteQuery(server, kind, definition, &options, sql.c_str(), nullptr, &rowset.handle, nullptr, &errors.info);
    if (status != 0) {
        error = "DbExecuteQuery " + std::to_string(status) + ": " + Messages(errors.info);
        return {};
    }
    return ReadAll(rowset.handle, kinds, error);
}

// A logon through DbLogonServer to the process's data on the parameter's
// engine; PostgreSQL is skipped without a server.
class RoadFixture : public vxtest::Started, public ::testing::WithParamInterface<Engine> {
protected:
    void SetUp() override
    {
        vxtest::Started::SetUp();
        if (GetParam() == Engine::PostgreSQL && !RoadData::Get().pgAvailable())
            GTEST_SKIP() << "VXDB_PG_PORT is not set";
        ASSERT_EQ(RoadData::Get().failure(), "");
        logon_ = LogOnTo(GetParam(), settings_.dir().path().string());
        ASSERT_EQ(logon_->status, 0u) << Messages(logon_->errors);
        server_ = logon_->handle;
    }
    void TearDown() override
    {
        logon_.reset();
        vxtest::Started::TearDown();
    }

    std::unique_ptr<vxtest::HostLogon> logon_;
    DbServerHandle* server_ = nullptr;
};

inline std::string Show(const Row& row)
{
    std::string out;
    // A cell over 80 bytes is shown by its first 60 and its full size, which keeps the long texts
    // from flooding a failure message: the emoji text ends in "...(80000)".
    for (const auto& cell : row) out += (out.empty() ? "" : " | ") + (cell.size() > 80 ? cell.substr(0, 60) + "...(" + std::to_string(cell.size()) + ")" : cell);
    return out;
}

}  // namespace roadtest
