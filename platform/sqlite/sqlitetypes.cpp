/*
 * Describes SQLite columns as ADO column types and converts date and time values between ISO text,
 * OLE dates, Julian days and broken-down fields. A column type comes from the declared type text,
 * which is split into a name and numeric arguments and then matched by name, or from the storage
 * class of a value. The date conversions share one pair of routines that turn a civil date into a
 * Julian day number and back, so shifting a zone or changing epoch is plain integer arithmetic.
 * Parsers and converters that can fail return false and write their result only on success. No
 * state is kept between calls.
 */
#include "sqlite/sqlitetypes.h"

#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <string>

namespace VxSqlite {

namespace {

// Precision of an unqualified NUMERIC, as the SQL standard's default scale 0 goes with.
constexpr uint8_t DEFAULT_NUMERIC_PRECISION = 18;
constexpr uint8_t MAX_NUMERIC_PRECISION = 38;

constexpr SqliteColumnType BIGINT_TYPE{adBigInt, 8, 19, 0, false};
constexpr SqliteColumnType DOUBLE_TYPE{adDouble, 8, 15, 0, false};
constexpr SqliteColumnType LONG_TEXT_TYPE{adLongVarWChar, SQLITE_LONG_TEXT_SIZE, 0, 0, true};
constexpr SqliteColumnType LONG_BINARY_TYPE{adLongVarBinary, SQLITE_LONG_BINARY_SIZE, 0, 0, true};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Changes a to z alone and ignores the locale, so bytes of UTF-8 sequences pass through untouched.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The declaration split into its upper-cased name (blanks collapsed) and up to
// two numeric arguments.
struct Declaration {
    std::string name;
    // Check this before reading args: for "VARCHAR(10 CHAR)" the count is reset to 0 while args[0]
    // still holds 10.
    int argCount = 0;
    uint64_t args[2] = {0, 0};
};

// "decimal ( 10, 2 )" gives the name "DECIMAL" with arguments 10 and 2. Text after the closing
// parenthesis is ignored, so "INT(11) UNSIGNED" has the name "INT".
Declaration Split(std::string_view text)
{
    Declaration decl;
    size_t open = text.find('(');
    std::string_view name = text.substr(0, open);
    for (char c : name) {
        if (IsBlank(c)) {
            // Leading blanks are dropped and a run of blanks becomes one space, which lets later
            // code compare names exactly and look for a single space after a word.
            if (!decl.name.empty() && decl.name.back() != ' ') decl.name += ' ';
        } else {
            decl.name += Upper(c);
        }
    }
    if (!decl.name.empty() && decl.name.back() == ' ') decl.name.pop_back();
    if (open == std::string_view::npos) return decl;
    size_t close = text.find(')', open);
    // With no closing parenthesis the arguments run to the end of the text.
    std::string_view args = text.substr(open + 1, close == std::string_view::npos ? std::string_view::npos
                                                                                    : close - open - 1);
    // Arguments that are not plain numbers (SQLite accepts signed numbers and
    // names there) are treated as absent.
    while (decl.argCount < 2) {
        size_t i = 0;
        while (i < args.size() && IsBlank(args[i])) ++i;
        uint64_t value = 0;
        auto [end, ec] = std::from_chars(args.data() + i, args.data() + args.size(), value);
        // A sign, a letter, an empty list or a number too large for 64 bits ends the scan here.
        // Arguments read earlier stay, so "(10,-2)" yields just 10.
        if (ec != std::errc()) break;
        decl.args[decl.argCount++] = value;
        i = static_cast<size_t>(end - args.data());
        while (i < args.size() && IsBlank(args[i])) ++i;
        if (i == args.size()) break;
        // Anything but a comma after a number discards the earlier arguments too.
        if (args[i] != ',') {
            decl.argCount = 0;
            break;
        }
        args = args.substr(i + 1);
    }
    return decl;
}

bool Contains(const std::string& s, std::string_view part) { return s.find(part) != std::string::npos; }

// Matches a whole leading word: "TIME" fits "TIME" and "TIME WITH TIME ZONE" but not "TIMESTAMP",
// where the next character is not a space.
bool StartsWithWord(const std::string& s, std::string_view word)
{
    return s.rfind(word, 0) == 0 && (s.size() == word.size() || s[word.size()] == ' ');
}

uint32_t ClampSize(uint64_t n, uint32_t max) { return n > max ? max : static_cast<uint32_t>(n); }

// Clamping happens before the narrowing casts, so large arguments cannot wrap. DECIMAL(50,45)
// becomes precision 38, scale 38, and DECIMAL(0,2) keeps the default precision 18 with scale 2.
SqliteColumnType NumericType(const Declaration& decl)
{
    SqliteColumnType type{adNumeric, 19, DEFAULT_NUMERIC_PRECISION, 0, false};
    if (decl.argCount >= 1 && decl.args[0] > 0)
        type.precision = static_cast<uint8_t>(decl.args[0] > MAX_NUMERIC_PRECISION ? MAX_NUMERIC_PRECISION : decl.args[0]);
    // Runs after the precision is settled, because the scale is capped by the final precision
    // rather than the declared one.
    if (decl.argCount == 2) type.scale = static_cast<uint8_t>(decl.args[1] > type.precision ? type.precision : decl.args[1]);
    return type;
}

}  // namespace

bool EqualsAsciiNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i])) return false;
    return true;
}

// Two names that EqualsAsciiNoCase treats as equal fold to the same string, so the result can
// serve as a lookup key.
std::string FoldedName(std::string_view name)
{
    std::string out(name);
    for (char& c : out) c = Upper(c);
    return out;
}

// The order of the tests decides the result, since several match on substrings. An empty
// declaration gives a default-constructed type.
SqliteColumnType TypeFromDeclaration(std::string_view declaration)
{
    Declaration decl = Split(declaration);
    const std::string& name = decl.name;
    if (name.empty()) return {};

    // Names with a meaning of their own come first; the rest follows SQLite's
    // affinity rules, so that a column is described as the engine stores it.
    if (name == "BOOLEAN" || name == "BOOL" || name == "BIT") return {adBoolean, 2, 1, 0, false};
    if (name == "DATE") return {adDBDate, 6, 10, 0, false};
    if (name == "DATETIME" || name == "SMALLDATETIME" || StartsWithWord(name, "TIMESTAMP"))
        return {adDBTimeStamp, 16, 23, 3, false};
    if (StartsWithWord(name, "TIME")) return {adDBTime, 6, 8, 0, false};
    if (name == "NUMERIC" || name == "DECIMAL" || name == "DEC") return NumericType(decl);

    // Must stay ahead of the later substring tests, as in SQLite's own rules: "FLOATING POINT"
    // contains "INT" and so counts as an integer column. All integer widths map to 64 bits because
    // SQLite does not limit a value to the declared width.
    if (Contains(name, "INT")) return BIGINT_TYPE;
    if (Contains(name, "CHAR") || Contains(name, "CLOB") || Contains(name, "TEXT")) {
        // VARCHAR(255) becomes a sized text type. A length that is missing, zero or at least the
        // long-text size falls through to the long type. SQLite itself does not enforce the
        // declared length.
        if (decl.argCount >= 1 && decl.args[0] > 0 && decl.args[0] < SQLITE_LONG_TEXT_SIZE)
            return {adVarWChar, static_cast<uint32_t>(decl.args[0]), 0, 0, false};
        return LONG_TEXT_TYPE;
    }
    if (Contains(name, "BLOB") || Contains(name, "BINARY")) {
        if (decl.argCount >= 1 && decl.args[0] > 0 && decl.args[0] < SQLITE_LONG_BINARY_SIZE)
            return {adVarBinary, ClampSize(decl.args[0], SQLITE_LONG_BINARY_SIZE), 0, 0, false};
        return LONG_BINARY_TYPE;
    }
    if (Contains(name, "REAL") || Contains(name, "FLOA") || Contains(name, "DOUB")) return DOUBLE_TYPE;
    // Numeric affinity: integers and reals both fit a decimal.
    return NumericType(decl);
}

SqliteColumnType TypeFromStorage(int storageClass)
{
    switch (storageClass) {
    case SQLITE_INTEGER: return BIGINT_TYPE;
    case SQLITE_FLOAT: return DOUBLE_TYPE;
    case SQLITE_BLOB: return LONG_BINARY_TYPE;
    // Text and NULL both end up here.
    default: return LONG_TEXT_TYPE;
    }
}

namespace {

bool IsLeap(int32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int32_t y, int m)
{
    static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : DAYS[m - 1];
}

// Reads exactly `n` digits at `pos`.
bool Digits(std::string_view s, size_t& pos, size_t n, int& value)
{
    if (pos + n > s.size()) return false;
    value = 0;
    for (size_t i = 0; i < n; ++i) {
        char c = s[pos + i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    pos += n;
    return true;
}

// Accepts HH:MM, HH:MM:SS and HH:MM:SS.fff, starting at pos. The time fields of out are set once
// all of it has passed the checks; text after the time is left for the caller.
bool ParseTime(std::string_view s, size_t& pos, SqliteDateTime& out)
{
    int h = 0, m = 0, sec = 0;
    if (!Digits(s, pos, 2, h) || pos >= s.size() || s[pos++] != ':' || !Digits(s, pos, 2, m)) return false;
    uint32_t fraction = 0;
    if (pos < s.size() && s[pos] == ':') {
        ++pos;
        if (!Digits(s, pos, 2, sec)) return false;
        if (pos < s.size() && s[pos] == '.') {
            ++pos;
            size_t start = pos;
            // Weight of the first decimal in nanoseconds, so ".5" gives 500000000. After nine
            // digits the weight reaches 0, and further digits are consumed without effect, which
            // keeps the sum below one second.
            uint32_t scale = 100000000;
            while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
                fraction += static_cast<uint32_t>(s[pos] - '0') * scale;
                scale /= 10;
                ++pos;
            }
            if (pos == start) return false;
        }
    }
    if (h > 23 || m > 59 || sec > 59) return false;
    out.hour = static_cast<uint16_t>(h);
    out.minute = static_cast<uint16_t>(m);
    out.second = static_cast<uint16_t>(sec);
    out.fraction = fraction;
    return true;
}

// The zone suffix as minutes east of UTC.
bool ParseZone(std::string_view s, size_t& pos, int& offsetMinutes)
{
    offsetMinutes = 0;
    while (pos < s.size() && s[pos] == ' ') ++pos;
    if (pos == s.size()) return true;
    if (s[pos] == 'Z' || s[pos] == 'z') return ++pos == s.size();
    if (s[pos] != '+' && s[pos] != '-') return false;
    bool west = s[pos] == '-';
    ++pos;
    int h = 0, m = 0;
    if (!Digits(s, pos, 2, h) || pos >= s.size() || s[pos++] != ':' || !Digits(s, pos, 2, m)) return false;
    if (pos != s.size() || h > 14 || m > 59) return false;
    offsetMinutes = (west ? -1 : 1) * (h * 60 + m);
    return true;
}

// Julian day number of 30 Dec 1899, day 0 of OLE dates.
constexpr int64_t OLE_EPOCH_JDN = 2415019;

// Proleptic Gregorian calendar. For January and February a is 1, which counts them as months 10
// and 11 of the previous year, so the leap day falls at the end of the counted year. 1899-12-30
// gives 2415019.
int64_t JulianDayNumber(int64_t y, int64_t m, int64_t d)
{
    int64_t a = (14 - m) / 12;
    int64_t yy = y + 4800 - a;
    int64_t mm = m + 12 * a - 3;
    return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

// Civil date from a Julian day number (Richards' algorithm).
void CivilFromJulianDayNumber(int64_t jdn, SqliteDateTime& out)
{
    int64_t f = jdn + 1401 + (((4 * jdn + 274277) / 146097) * 3) / 4 - 38;
    int64_t e = 4 * f + 3;
    int64_t g = (e % 1461) / 4;
    int64_t h = 5 * g + 2;
    out.day = static_cast<uint16_t>((h % 153) / 5 + 1);
    out.month = static_cast<uint16_t>((h / 153 + 2) % 12 + 1);
    // Uses out.month, so the month has to be assigned first. The time fields are not touched, and
    // callers rely on that.
    out.year = static_cast<int32_t>(e / 1461 - 4716 + (12 + 2 - out.month) / 12);
}

// Expects a value from 0 to 86399999; a larger one would give an hour above 23. For example,
// 45296789 becomes 12:34:56 with a fraction of 789000000 nanoseconds.
void SetTimeOfDay(int64_t msOfDay, SqliteDateTime& out)
{
    out.hour = static_cast<uint16_t>(msOfDay / 3600000);
    out.minute = static_cast<uint16_t>(msOfDay / 60000 % 60);
    out.second = static_cast<uint16_t>(msOfDay / 1000 % 60);
    out.fraction = static_cast<uint32_t>(msOfDay % 1000) * 1000000u;
}


}  // namespace

namespace {

// The plain 'YYYY-MM-DD' that date columns mostly hold, read without the
// general parser's scanning; false for any other form.
bool ParsePlainDate(std::string_view s, SqliteDateTime& out)
{
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
    const auto digit = [&s](size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(s[i]) - '0'); };
    const unsigned y0 = digit(0), y1 = digit(1), y2 = digit(2), y3 = digit(3);
    const unsigned m0 = digit(5), m1 = digit(6), d0 = digit(8), d1 = digit(9);
    // Anything but a digit wraps past 9.
    if ((y0 > 9) | (y1 > 9) | (y2 > 9) | (y3 > 9) | (m0 > 9) | (m1 > 9) | (d0 > 9) | (d1 > 9)) return false;
    const int y = static_cast<int>(y0 * 1000 + y1 * 100 + y2 * 10 + y3);
    const int mo = static_cast<int>(m0 * 10 + m1);
    const int d = static_cast<int>(d0 * 10 + d1);
    if (mo < 1 || mo > 12 || d < 1 || d > DaysInMonth(y, mo)) return false;
    // Clears time fields that an earlier use of out may have left behind.
    out = SqliteDateTime{};
    out.year = y;
    out.month = static_cast<uint16_t>(mo);
    out.day = static_cast<uint16_t>(d);
    return true;
}

}  // namespace

// Takes a date, a time, or a date followed by a time, with an optional zone after a time. A value
// with a zone is converted to UTC. The flags tell the caller which parts were present, and either
// pointer may be null.
bool ParseIsoDateTime(std::string_view s, SqliteDateTime& out, bool* hasDate, bool* hasTime)
{
    if (ParsePlainDate(s, out)) {
        if (hasDate) *hasDate = true;
        if (hasTime) *hasTime = false;
        return true;
    }
    SqliteDateTime value;
    size_t pos = 0;
    while (pos < s.size() && s[pos] == ' ') ++pos;
    bool date = false, time = false;
    int y = 0, mo = 0, d = 0;
    size_t start = pos;
    if (Digits(s, pos, 4, y) && pos < s.size() && s[pos] == '-') {
        ++pos;
        if (!Digits(s, pos, 2, mo) || pos >= s.size() || s[pos++] != '-' || !Digits(s, pos, 2, d)) return false;
        if (mo < 1 || mo > 12 || d < 1 || d > DaysInMonth(y, mo)) return false;
        value.year = y;
        value.month = static_cast<uint16_t>(mo);
        value.day = static_cast<uint16_t>(d);
        date = true;
        if (pos < s.size() && (s[pos] == ' ' || s[pos] == 'T')) {
            size_t save = pos;
            ++pos;
            while (pos < s.size() && s[pos] == ' ') ++pos;
            if (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
                if (!ParseTime(s, pos, value)) return false;
                time = true;
            } else {
                // No time follows, so step back to the separator. Trailing spaces are then skipped
                // below, while a bare "T" makes the parse fail.
                pos = save;
            }
        }
    } else {
        // Digits may already have moved past four digits before the missing '-' showed up, so the
        // time is read again from the start.
        pos = start;
        if (!ParseTime(s, pos, value)) return false;
        time = true;
    }
    int offset = 0;
    if (time) {
        if (!ParseZone(s, pos, offset)) return false;
    } else {
        while (pos < s.size() && s[pos] == ' ') ++pos;
        if (pos != s.size()) return false;
    }
    if (offset != 0) {
        constexpr int64_t DAY = 24 * 60;
        // Local time minus the offset gives UTC: 2024-01-01 01:00+02:00 becomes 2023-12-31 23:00.
        // A time without a date starts from one whole day, which keeps the sum positive for
        // offsets below 15 hours, so 01:00+02:00 wraps to 23:00. Seconds and fraction are
        // unaffected.
        int64_t minutes = (date ? JulianDayNumber(value.year, value.month, value.day) * DAY : DAY) + value.hour * 60 +
                          value.minute - offset;
        if (date) CivilFromJulianDayNumber(minutes / DAY, value);
        value.hour = static_cast<uint16_t>(minutes % DAY / 60);
        value.minute = static_cast<uint16_t>(minutes % 60);
    }
    out = value;
    if (hasDate) *hasDate = date;
    if (hasTime) *hasTime = time;
    return true;
}


// A month of 0 marks a value without a date and yields day 0 plus the time.
double ToOleDate(const SqliteDateTime& v)
{
    int64_t days = v.month == 0 ? 0 : JulianDayNumber(v.year, v.month, v.day) - OLE_EPOCH_JDN;
    double time = (v.hour * 3600.0 + v.minute * 60.0 + v.second + v.fraction / 1e9) / 86400.0;
    // In OLE dates the fraction is a magnitude even before the epoch, so the time is subtracted
    // from negative days: 1899-12-29 06:00 is -1.25, not -0.75.
    return days < 0 ? static_cast<double>(days) - time : static_cast<double>(days) + time;
}

bool FromOleDate(double date, SqliteDateTime& out)
{
    // 0001-01-01 and 9999-12-31 as OLE dates.
    if (!(date >= -657434.0 && date < 2958466.0)) return false;
    // Rounds towards zero to undo the sign convention of ToOleDate: -1.25 splits into day -1 and
    // 0.25 of a day, 06:00.
    double whole = date < 0 ? std::ceil(date) : std::floor(date);
    int64_t days = static_cast<int64_t>(whole);
    int64_t ms = std::llround(std::fabs(date - whole) * 86400000.0);
    if (ms >= 86400000) {  // rounding reached the next day
        ms = 0;
        days += date < 0 ? -1 : 1;
    }
    SqliteDateTime value;
    CivilFromJulianDayNumber(days + OLE_EPOCH_JDN, value);
    SetTimeOfDay(ms, value);
    out = value;
    return true;
}

bool JulianDayToDateTime(double julianDay, SqliteDateTime& out)
{
    // The range SQLite's date functions accept: 0000-01-01 to 9999-12-31.
    if (!(julianDay >= 1721059.5 && julianDay < 5373484.5)) return false;
    // Milliseconds since the Julian epoch, as SQLite's own conversion counts.
    int64_t ms = static_cast<int64_t>(std::llround(julianDay * 86400000.0));
    // Julian days begin at noon, so half a day is added to make the division break at midnight.
    // 2451545.0 gives day 2451545 with 43200000 ms left over, which is 2000-01-01 12:00.
    int64_t days = (ms + 43200000) / 86400000;
    int64_t msOfDay = (ms + 43200000) % 86400000;
    SqliteDateTime value;
    CivilFromJulianDayNumber(days, value);
    SetTimeOfDay(msOfDay, value);
    out = value;
    return true;
}

}  // namespace VxSqlite
