// Dialects, identifiers and literals.
#include <charconv>
#include <cstdint>
#include <cstring>

#include "com/numcore.h"
#include "dbcommon/dbdatetime.h"
#include "qbsql.h"
#include "tamlib/SWCharStringConv.h"
#include "tamlib/strconv.h"
#include "win32/globalmem.h"

namespace qb {

namespace {

// A position that isAtEnd means that part was not found, hence the negation.
bool Contains(std::u16string_view text, std::u16string_view part)
{
    return !TamLib500::SWCharString::isAtEnd(TamLib500::SWCharStringCI(text).find(part));
}

bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix)
{
    return text.size() >= prefix.size() && TamLib500::EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// Matches by prefix, so a name with a version behind it, such as "Oracle9", still gives Oracle.
// known tells an unrecognised name from a real answer, because both would otherwise look like
// Generic.
Family FamilyFromTypeName(std::u16string_view name, bool& known)
{
    known = true;
    if (StartsWithNoCase(name, u"SQLServer")) return Family::SQLServer;
    if (StartsWithNoCase(name, u"Oracle")) return Family::Oracle;
    if (StartsWithNoCase(name, u"Access")) return Family::Access;
    if (StartsWithNoCase(name, u"DB2")) return Family::DB2;
    if (StartsWithNoCase(name, u"Informix")) return Family::Informix;
    if (StartsWithNoCase(name, u"Sybase")) return Family::Sybase;
    known = false;
    return Family::Generic;
}

// The only way to SQLite and PostgreSQL, which FamilyFromTypeName does not know. The name may
// appear anywhere in the driver text, so a path or a library file name matches as well.
Family FamilyFromDriverName(std::u16string_view driver)
{
    if (Contains(driver, u"sqlite")) return Family::SQLite;
    if (Contains(driver, u"postgres") || Contains(driver, u"psqlodbc")) return Family::PostgreSQL;
    return Family::Generic;
}

// Widens char by char without decoding, so the text must be pure ASCII. The callers pass formatted
// numbers.
std::u16string Ascii(std::string_view text)
{
    return std::u16string(text.begin(), text.end());
}

// Pads with leading zeros up to width; a width of 0 pads nothing, and a longer number is not cut.
// Zeros go in front of a minus sign too, so a padded value must not be negative.
std::u16string Digits(int64_t value, int width)
{
    std::u16string text = TamLib500::SWCharStringConv::ToString(value, 10).str();
    while (static_cast<int>(text.size()) < width) text.insert(text.begin(), u'0');
    return text;
}

// Accepts ASCII letters, digits and underscores, with no digit in first place: "orders_2" passes,
// while "2orders", "Order Details" and the empty name do not. QuoteIdentifier relies on this when
// it has to write a name bare.
bool IsPlainIdentifier(std::u16string_view name)
{
    if (name.empty()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const char16_t c = name[i];
        const bool letter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
        const bool digit = c >= u'0' && c <= u'9';
        if (!letter && !(digit && i > 0)) return false;
    }
    return true;
}

}  // namespace

// Compares so that two nulls count as equal, which a plain = never does. The default form writes
// each operand twice, so an operand must be a text that can be repeated. With just one side null
// that form gives unknown instead of false; a WHERE or ON condition drops the row either way.
std::u16string NullSafeEqual(const Dialect& dialect, const std::u16string& left, const std::u16string& right)
{
    switch (dialect.family) {
    case Family::SQLite: return left + u" IS " + right;
    case Family::PostgreSQL: return left + u" IS NOT DISTINCT FROM " + right;
    default: return u"(" + left + u" = " + right + u" OR (" + left + u" IS NULL AND " + right + u" IS NULL))";
    }
}

std::u16string TextLiteral(const Dialect& dialect, std::u16string_view text)
{
    std::u16string out;
    bool backslash = false;
    for (char16_t c : text) {
        // A quote inside the text is doubled so that it does not end the literal: O'Neil becomes
        // 'O''Neil'.
        if (c == u'\'') out += u'\'';
        if (c == u'\\') backslash = true;
        out += c;
    }
    // A server whose strings still treat backslashes as escapes reads an E''
    // text the same way as one that does not: doubled backslashes are safe in
    // both.
    if (dialect.family == Family::PostgreSQL && backslash) {
        // Quotes were already doubled in out, so this pass touches backslashes only: C:\x becomes
        // E'C:\\x'.
        std::u16string escaped;
        for (char16_t c : out) {
            if (c == u'\\') escaped += u'\\';
            escaped += c;
        }
        return u"E'" + escaped + u"'";
    }
    // Without the N prefix these servers read the literal in the database's code page and lose
    // characters outside it.
    const bool national = dialect.family == Family::SQLServer || dialect.family == Family::Sybase;
    return (national ? u"N'" : u"'") + out + u"'";
}

namespace {

// Writes year-month-day with fixed widths, such as 2021-07-04. The day is checked against the
// Julian range before it is split, and years below 1 are refused, so the year that is padded is
// never negative.
std::u16string DateText(const DbDateTime& value)
{
    int16_t year = 0;
    uint16_t month = 0, day = 0;
    if (value.julianDay < MIN_JULIAN_DAY || value.julianDay > MAX_JULIAN_DAY)
        Refuse(DbErr_ConversionFailed, u"A date value holds no valid date.");
    SplitJulianDay(value, year, month, day);
    if (year < 1) Refuse(DbErr_ConversionFailed, u"A date before the year 1 cannot be written as an SQL literal.");
    return Digits(year, 4) + u"-" + Digits(month, 2) + u"-" + Digits(day, 2);
}

// The fraction digits of a second that the dialect's date and time types
// keep: more would be rounded by the engine, into the next second, day or
// year, where cutting them off keeps the moment within its second.
int FractionDigits(const Dialect& dialect) { return dialect.family == Family::PostgreSQL ? 6 : 9; }

// Writes HH:MM:SS plus a fraction when one remains. A secondsOfDay of -1, meaning no time, is
// refused here; DateLiteral replaces it beforehand for a date-time only. digits is at most 9.
std::u16string TimeText(const DbDateTime& value, int digits)
{
    if (value.secondsOfDay < 0 || value.secondsOfDay >= SECONDS_PER_DAY || value.nanoseconds > 999999999)
        Refuse(DbErr_ConversionFailed, u"A time value holds no valid time of day.");
    uint16_t hours = 0, minutes = 0, seconds = 0;
    SplitSecondsOfDay(value, hours, minutes, seconds);
    std::u16string text = Digits(hours, 2) + u":" + Digits(minutes, 2) + u":" + Digits(seconds, 2);
    // The nanoseconds are padded to nine places before the cut, so that leading zeros survive:
    // 1234567 becomes "001234567" and, with 6 digits, .001234. Trailing zeros then go, and
    // 120000000 ends as .12.
    std::u16string fraction = Digits(value.nanoseconds, 9).substr(0, static_cast<size_t>(digits));
    while (!fraction.empty() && fraction.back() == u'0') fraction.pop_back();
    if (!fraction.empty()) text += u"." + fraction;
    return text;
}

// Which part of a DbDateTime is written; the other part is neither checked nor used.
enum class Moment : uint8_t { Date, Time, DateTime };

// Builds the plain date and time text first, then wraps it in the form the family understands. The
// fixed widths from DateText and TimeText are what the cuts at 8 and 19 characters below depend
// on.
std::u16string DateLiteral(const Dialect& dialect, const DbDateTime& value, Moment moment)
{
    DbDateTime effective = value;
    // A date-time that carries no time counts as midnight. A pure time value gets no such default
    // and is refused in TimeText.
    if (moment == Moment::DateTime && effective.secondsOfDay < 0) effective.secondsOfDay = 0;
    std::u16string text;
    if (moment != Moment::Time) text = DateText(effective);
    if (moment == Moment::DateTime) text += u" ";
    if (moment != Moment::Date) text += TimeText(effective, FractionDigits(dialect));
    switch (dialect.family) {
    case Family::SQLite:
        return u"'" + text + u"'";
    case Family::Access:
        return u"#" + text + u"#";
    case Family::PostgreSQL:
    case Family::DB2:
        return (moment == Moment::Date ? u"DATE '" : moment == Moment::Time ? u"TIME '" : u"TIMESTAMP '") + text +
               u"'";
    case Family::Oracle:
        // The format mask has no place for a fraction, so only the 8 characters of HH:MM:SS are
        // passed.
        if (moment == Moment::Time) return u"TO_DATE('" + text.substr(0, 8) + u"', 'HH24:MI:SS')";
        return (moment == Moment::Date ? u"DATE '" : u"TIMESTAMP '") + text + u"'";
    case Family::Informix:
        // Informix takes unquoted text with a qualifier that names its first and last field. The
        // qualifiers end at SECOND, so the fraction is cut: 8 characters for a time, 19 for a date
        // with its time.
        if (moment == Moment::Date) return u"DATETIME (" + text + u") YEAR TO DAY";
        if (moment == Moment::Time) return u"DATETIME (" + text.substr(0, 8) + u") HOUR TO SECOND";
        return u"DATETIME (" + text.substr(0, 19) + u") YEAR TO SECOND";
    case Family::SQLServer:
    case Family::Sybase:
    case Family::Generic:
        break;
    }
    // Only SQLServer, Sybase and Generic get here. The first two always use the ODBC escape form,
    // while Generic uses it only for an ODBC profile and otherwise takes the standard typed
    // literals below.
    if (dialect.odbc || dialect.family != Family::Generic)
        return (moment == Moment::Date ? u"{d '" : moment == Moment::Time ? u"{t '" : u"{ts '") + text + u"'}";
    return (moment == Moment::Date ? u"DATE '" : moment == Moment::Time ? u"TIME '" : u"TIMESTAMP '") + text + u"'";
}

// Writes two hexadecimal digits per byte, high half first, so the byte 79 gives 4F. With a length
// of 0 the bytes are not touched, and bytes may then be null; the result is an empty binary
// literal, not NULL.
std::u16string BinaryLiteral(const Dialect& dialect, const uint8_t* bytes, size_t length)
{
    static constexpr char16_t HEX[] = u"0123456789ABCDEF";
    std::u16string hex;
    for (size_t i = 0; i < length; ++i) {
        hex += HEX[bytes[i] >> 4];
        hex += HEX[bytes[i] & 0xF];
    }
    switch (dialect.family) {
    case Family::PostgreSQL: return u"decode('" + hex + u"', 'hex')";
    case Family::SQLServer:
    case Family::Sybase:
    case Family::Access: return u"0x" + hex;
    case Family::Oracle: return u"HEXTORAW('" + hex + u"')";
    default: return u"X'" + hex + u"'";
    }
}

// PostgreSQL does not accept 1 or 0 where a boolean is expected, so it needs the keywords.
std::u16string BooleanLiteral(const Dialect& dialect, bool value)
{
    switch (dialect.family) {
    case Family::PostgreSQL:
    case Family::Access: return value ? u"TRUE" : u"FALSE";
    default: return value ? u"1" : u"0";
    }
}

// The value counts ten-thousandths: 12345 gives 1.2345 and -5 gives -0.0005. The sign is written
// separately because the whole part of -5 is 0 and would lose it.
std::u16string CurrencyLiteral(int64_t value)
{
    const bool negative = value < 0;
    // Negating in unsigned arithmetic also covers INT64_MIN, whose magnitude does not fit a signed
    // 64-bit integer.
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    std::u16string text = TamLib500::SWCharStringConv::ToString(magnitude / 10000, 10).str() + u"." +
                          Digits(static_cast<int64_t>(magnitude % 10000), 4);
    return negative ? u"-" + text : text;
}

// An approximate number, so that the engine reads a double back, whole ones
// and the sign of zero included: the shortest digits that read back as the
// same double, with an exponent, which makes the literal approximate in SQL.
std::u16string NumberLiteral(const Dialect& dialect, double value)
{
    // The first test catches NaN, which differs from itself; the second catches infinities,
    // because infinity minus infinity is NaN.
    if (value != value || value - value != 0) Refuse(DbErr_ConversionFailed, u"A number that is not finite has no SQL literal.");
    char buffer[64];
    // The shortest scientific form of a double needs about 24 characters at most, so the buffer
    // cannot run out.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view shortest(buffer, static_cast<size_t>(result.ptr - buffer));
    // "1e+308" and "2e-05" as 1E308 and 2E-5.
    const size_t e = shortest.find('e');
    std::string text(shortest.substr(0, e));
    std::string_view exponent = shortest.substr(e + 1);
    // Scientific output always has a sign after the e, so the first character can be tested and
    // dropped. At least one exponent digit is kept: 1.0 arrives as "1e+00" and leaves as 1E0.
    const bool negativeExponent = exponent.front() == '-';
    exponent.remove_prefix(1);
    while (exponent.size() > 1 && exponent.front() == '0') exponent.remove_prefix(1);
    text += (negativeExponent ? "E-" : "E") + std::string(exponent);
    switch (dialect.family) {
    // Its literals with an exponent are still exact numeric; a typed text is
    // read as double precision, a negative zero included.
    case Family::PostgreSQL: return u"CAST('" + Ascii(text) + u"' AS DOUBLE PRECISION)";
    // Its literals with an exponent are exact NUMBER; the suffix makes a BINARY_DOUBLE.
    case Family::Oracle: return Ascii(text) + u"D";
    default: return Ascii(text);
    }
}

// Every surrogate in its pair: a server can take the text as UTF-8.
bool IsWellFormedText(std::u16string_view text)
{
    // A high surrogate must be followed directly by a low one, and the pair is then skipped as a
    // whole. A low surrogate met on its own therefore has no partner.
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

// Copies the bytes instead of casting the pointer, so the payload needs no particular alignment.
// It must hold at least sizeof(T) bytes; the value's type code is the only guide to that.
template <typename T>
T Read(const void* data)
{
    T value;
    std::memcpy(&value, data, sizeof(T));
    return value;
}

}  // namespace

// The profile is an access prefix followed by a server type: "ODBC3SQLServer" sets odbc and leaves
// "SQLServer". A recognised type wins over the driver name, which is consulted only when the rest
// of the profile says nothing known.
Dialect ChooseDialect(const WCHAR* driverName, const WCHAR* profile, const DbSqlBuildOptions* options)
{
    Dialect dialect;
    const std::u16string_view driver = driverName ? driverName : u"";
    std::u16string_view name = profile ? profile : u"";
    if (StartsWithNoCase(name, u"ODBC3")) {
        dialect.odbc = true;
        name.remove_prefix(5);
    } else if (StartsWithNoCase(name, u"Native")) {
        name.remove_prefix(6);
    } else if (StartsWithNoCase(name, u"ADO")) {
        name.remove_prefix(3);
    }
    bool known = false;
    dialect.family = FamilyFromTypeName(name, known);
    if (!known) dialect.family = FamilyFromDriverName(driver);

    // Options are read only when their size covers the whole record; a shorter one is ignored
    // altogether and the dialect keeps its defaults.
    if (options && options->size >= sizeof(DbSqlBuildOptions)) {
        dialect.quotePrefix = options->quotePrefix;
        // A missing suffix repeats the prefix, and without a prefix there is no suffix either.
        // QuoteIdentifier can thus test the prefix alone.
        dialect.quoteSuffix = options->quotePrefix ? (options->quoteSuffix ? options->quoteSuffix : options->quotePrefix) : 0;
        // A separator of 0 means not given and leaves the dialect's own.
        if (options->catalogSeparator) dialect.catalogSeparator = options->catalogSeparator;
        if (options->schemaSeparator) dialect.schemaSeparator = options->schemaSeparator;
        // Values above 2 count as 1, the catalog first. This includes 3, the default of
        // DbSqlBuildOptions.
        dialect.catalogLocation = options->catalogLocation <= 2 ? options->catalogLocation : 1;
        dialect.describeOnly = options->describeOnly == 1;
    }
    return dialect;
}

// Null and empty names are refused alike. Without a quote character the name goes into the
// statement as it stands, so anything that is not a plain identifier is refused rather than
// written.
std::u16string QuoteIdentifier(const Dialect& dialect, const WCHAR* name)
{
    const std::u16string_view text = name ? name : u"";
    if (text.empty()) Refuse(DbErr_InvalidArgument, u"A table, column or alias name is empty.");
    if (!dialect.quotePrefix) {
        if (!IsPlainIdentifier(text))
            Refuse(DbErr_InvalidArgument, u"The name '" + std::u16string(text) +
                                              u"' is not a plain identifier and the data source has no identifier "
                                              u"quote character to write it safely.");
        return std::u16string(text);
    }
    return TamLib500::QuoteDoubling(text, dialect.quotePrefix, dialect.quoteSuffix);
}

// Turns a value into literal text by its type code, or throws through Refuse. An absent value, an
// empty one and one without payload all become NULL; this is decided before the kind is checked,
// so a range without payload is NULL too.
std::u16string ValueLiteral(const Dialect& dialect, const DbValue* value)
{
    if (!value || value->valueKind == DbValueKind_Empty || !value->payload) return u"NULL";
    if (value->valueKind != DbValueKind_Single)
        Refuse(DbErr_NotSupported, u"Only a single value can be written as an SQL literal.");
    const void* data = value->payload;
    switch (value->valueType) {
    case int8sValue: return Digits(Read<int8_t>(data), 0);
    case int8uValue: return Digits(Read<uint8_t>(data), 0);
    case int16sValue: return Digits(Read<int16_t>(data), 0);
    case int16uValue: return Digits(Read<uint16_t>(data), 0);
    case int32sValue: return Digits(Read<int32_t>(data), 0);
    case int32uValue: return Digits(Read<uint32_t>(data), 0);
    case int64sValue:
    case opaque64Value: return Digits(Read<int64_t>(data), 0);
    // Does not go through Digits, whose signed parameter would turn numbers above INT64_MAX
    // negative.
    case int64uValue: {
        const uint64_t number = Read<uint64_t>(data);
        std::u16string digits = TamLib500::SWCharStringConv::ToString(number, 10).str();
        // SQLite's integers end at the signed 64-bit range: a larger literal
        // would become an approximate REAL, while its text keeps every digit.
        if (dialect.family == Family::SQLite && number > static_cast<uint64_t>(INT64_MAX))
            return u"'" + digits + u"'";
        return digits;
    }
    case numberValue: return NumberLiteral(dialect, Read<double>(data));
    case currencyValue: return CurrencyLiteral(Read<int64_t>(data));
    case booleanValue: return BooleanLiteral(dialect, Read<uint16_t>(data) != 0);
    case dateValue: return DateLiteral(dialect, Read<DbDateTime>(data), Moment::Date);
    case timeValue: return DateLiteral(dialect, Read<DbDateTime>(data), Moment::Time);
    case datetimeValue: return DateLiteral(dialect, Read<DbDateTime>(data), Moment::DateTime);
    case stringValue:
    case memoValue: {
        // The length comes from the terminating NUL, so the payload must have one.
        const std::u16string_view text = static_cast<const WCHAR*>(data);
        if (!IsWellFormedText(text))
            Refuse(DbErr_ConversionFailed, u"A text with a broken UTF-16 surrogate pair has no SQL literal.");
        return TextLiteral(dialect, text);
    }
    case decimalValue: {
        ComNumbers::DecimalParts parts;
        if (FAILED(ComNumbers::PartsFromDecimal(Read<DECIMAL>(data), parts)))
            Refuse(DbErr_ConversionFailed, u"A decimal value has an invalid scale.");
        return Ascii(ComNumbers::FormatParts(parts));
    }
    case blobValue: {
        // The payload is a slot that holds the memory handle, not the bytes themselves. A null
        // handle is written as NULL, whereas a block of length 0 gives an empty literal.
        const auto handle = Read<HGLOBAL>(data);
        if (!handle) return u"NULL";
        const SIZE_T length = GlobalSize(handle);
        const auto* bytes = static_cast<const uint8_t*>(GlobalLock(handle));
        if (!bytes && length) Refuse(DbErr_ConversionFailed, u"A binary value's memory cannot be read.");
        // The literal is a copy of the bytes and must be complete before the block is unlocked.
        std::u16string literal = BinaryLiteral(dialect, bytes, length);
        if (bytes) GlobalUnlock(handle);
        return literal;
    }
    default:
        Refuse(DbErr_NotSupported, u"A value of type " + Digits(value->valueType, 0) + u" has no SQL literal.");
    }
}

// Never returns. Callers carry on as if the refused case were gone, and the default branch of
// ValueLiteral has no return value of its own.
void Refuse(uint32_t code, std::u16string message)
{
    throw QbError{code, std::move(message)};
}

// Checks the operand of 'between' and tells which ends are present. One missing end is allowed and
// leaves that side open; two are refused. The result points into value, so value must outlive it,
// and an end may be used only when its flag is set.
RangeEnds CheckedRange(const DbValue* value)
{
    if (!value || value->valueKind != DbValueKind_Range || !value->payload)
        Refuse(DbErr_InvalidArgument, u"'between' compares with a range of values.");
    const auto* range = static_cast<const DbRange*>(value->payload);
    // An end can be missing in two ways: as a null pointer, or as an empty value such as the
    // DbRange constructor puts there.
    const RangeEnds ends{range, range->startValue && !range->startValue->isNull(),
                         range->endValue && !range->endValue->isNull()};
    if (!ends.hasStart && !ends.hasEnd) Refuse(DbErr_InvalidArgument, u"'between' has a range without ends.");
    return ends;
}

}  // namespace qb
