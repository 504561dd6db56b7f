/*
 * Converts between ODBC date and time fields, OLE dates, DECIMAL and GUID values, and their texts.
 * Dates pass through a count of days from 1 Jan 1970 that is shifted by the OLE epoch, so the two
 * calendar helpers must stay exact inverses of each other. The parsers must consume the whole text
 * and give nullopt otherwise, and the text writers produce forms that the parsers read back. The
 * functions share no state and need no order of calls.
 */
#include "msdasql/odbcvalues.h"

#include <cmath>
#include <string>

namespace msdasql {

namespace {

// Days from 1 Jan 1970 in the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // January and February count as the last months of the year before, which puts the leap day at
    // the very end of a counted year.
    y -= m <= 2;
    // Subtracting 399 makes the division round down for negative years: -1 gives era -1 and year
    // 399 within it, so yoe stays in 0 to 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Months run from March as 0, and the formula gives the days before each: 1 April has month 1,
    // (153 + 2) / 5 = 31, so doy is 31.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // A 400-year era has 146097 days, and 719468 is the distance from 1 March of year 0 to 1 Jan
    // 1970.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // The corrections take out the leap days before dividing. On the last day of an era, 146096 -
    // 100 + 4 - 1 = 145999, which gives year 399 and not 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
}

constexpr int64_t OLE_EPOCH = -25569;  // 30 Dec 1899 in days from 1 Jan 1970

// Returns -1 for anything but a hex digit, so callers test the sign.
int HexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

}  // namespace

DATE OleDateFromParts(int year, int month, int day, int hour, int minute, int second, uint32_t nanoseconds)
{
    const int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - OLE_EPOCH;
    // The time of day as a part of one day. 06:00 on 29 Dec 1899 is day -1 with fraction 0.25,
    // which makes -1.25.
    const double fraction = (hour * 3600.0 + minute * 60.0 + second + nanoseconds / 1e9) / 86400.0;
    // Before the epoch the fraction still counts forward from midnight.
    return days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
}

SQL_TIMESTAMP_STRUCT PartsFromOleDate(DATE value)
{
    // Truncates towards zero because the fraction of a negative date is a magnitude: -1.25 is day
    // -1 at 06:00, where rounding down would pick day -2.
    const double whole = std::trunc(value);
    auto ms = static_cast<int64_t>(std::llround(std::fabs(value - whole) * 86400000.0));
    auto days = static_cast<int64_t>(whole);
    if (ms >= 86400000) {
        ms -= 86400000;
        days += value >= 0 ? 1 : -1;
    }
    int64_t y;
    unsigned m, d;
    CivilFromDays(days + OLE_EPOCH, y, m, d);
    SQL_TIMESTAMP_STRUCT ts{};
    ts.year = static_cast<SQLSMALLINT>(y);
    ts.month = static_cast<SQLUSMALLINT>(m);
    ts.day = static_cast<SQLUSMALLINT>(d);
    ts.hour = static_cast<SQLUSMALLINT>(ms / 3600000);
    ts.minute = static_cast<SQLUSMALLINT>(ms / 60000 % 60);
    ts.second = static_cast<SQLUSMALLINT>(ms / 1000 % 60);
    // The fraction field counts nanoseconds, so 123 ms is stored as 123000000.
    ts.fraction = static_cast<SQLUINTEGER>(ms % 1000 * 1000000);
    return ts;
}

// Gathers the digits in one integer and the decimal places in scale, then folds the exponent into
// scale: "-123.45" becomes 12345 with scale 2, and "1e3" starts as 1 with scale -3 and ends as
// 1000 with scale 0.
std::optional<DECIMAL> ParseDecimal(std::u16string_view text)
{
    size_t i = 0;
    while (i < text.size() && text[i] == u' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    unsigned __int128 mantissa = 0;
    const unsigned __int128 limit = static_cast<unsigned __int128>(1) << 96;
    int scale = 0;
    bool digits = false, point = false;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'.' && !point) {
            point = true;
            continue;
        }
        if (c < u'0' || c > u'9') break;
        digits = true;
        const unsigned __int128 next = mantissa * 10 + static_cast<unsigned>(c - u'0');
        if (next >= limit) {
            // Losing a digit before the point would change the magnitude, so that fails.
            if (!point) return std::nullopt;
            continue;  // digits past what 96 bits hold are dropped
        }
        mantissa = next;
        if (point) ++scale;
    }
    if (!digits) return std::nullopt;
    int exponent = 0;
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        bool expNegative = false;
        if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) expNegative = text[i++] == u'-';
        bool any = false;
        for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9' && exponent < 1000; ++i, any = true)
            exponent = exponent * 10 + (text[i] - u'0');
        // An exponent mark needs at least one digit: "1e" is refused.
        if (!any) return std::nullopt;
        if (expNegative) exponent = -exponent;
    }
    while (i < text.size() && text[i] == u' ') ++i;
    if (i != text.size()) return std::nullopt;
    scale -= exponent;
    while (scale < 0) {
        mantissa *= 10;
        if (mantissa >= limit) return std::nullopt;
        ++scale;
    }
    // DECIMAL holds at most 28 places; further ones are cut, not rounded.
    while (scale > 28) {
        mantissa /= 10;
        --scale;
    }
    DECIMAL dec{};
    dec.scale = static_cast<uint8_t>(scale);
    // Zero never carries a sign, whether written as "-0" or cut down to zero above.
    dec.sign = negative && mantissa != 0 ? DECIMAL_NEG : 0;
    dec.Lo64 = static_cast<uint64_t>(mantissa);
    dec.Hi32 = static_cast<uint32_t>(mantissa >> 64);
    return dec;
}

std::u16string DecimalText(const DECIMAL& value)
{
    unsigned __int128 m = (static_cast<unsigned __int128>(value.Hi32) << 64) | value.Lo64;
    std::u16string digits;
    do {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + static_cast<int>(m % 10)));
        m /= 10;
    } while (m != 0);
    const size_t scale = std::min<size_t>(value.scale, 28);
    // Pads so that a digit stands before the point: 5 with scale 2 becomes "005", then "0.05".
    if (digits.size() <= scale) digits.insert(0, scale - digits.size() + 1, u'0');
    if (scale) digits.insert(digits.size() - scale, 1, u'.');
    if (value.sign & DECIMAL_NEG) digits.insert(0, 1, u'-');
    return digits;
}

std::optional<GUID> ParseGuid(std::u16string_view text)
{
    if (text.size() == 38 && text.front() == u'{' && text.back() == u'}') text = text.substr(1, 36);
    if (text.size() != 36) return std::nullopt;
    uint8_t bytes[16];
    size_t b = 0;
    for (size_t i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != u'-') return std::nullopt;
            ++i;
            continue;
        }
        // Every group has an even number of digits, so i + 1 stays inside the 36 characters.
        const int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes[b++] = static_cast<uint8_t>(hi << 4 | lo);
        i += 2;
    }
    GUID g{};
    // Assembled by shifts in text order, so the result does not depend on the machine's byte
    // order.
    g.Data1 = static_cast<uint32_t>(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
    g.Data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
    g.Data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
    for (int k = 0; k < 8; ++k) g.Data4[k] = bytes[8 + k];
    return g;
}

std::u16string GuidText(const GUID& value)
{
    static const char16_t hex[] = u"0123456789abcdef";
    std::u16string out;
    auto put = [&](uint64_t v, int nibbles) {
        for (int k = nibbles - 1; k >= 0; --k) out += hex[(v >> (4 * k)) & 0xF];
    };
    put(value.Data1, 8);
    out += u'-';
    put(value.Data2, 4);
    out += u'-';
    put(value.Data3, 4);
    out += u'-';
    // The fourth group is the first two bytes of Data4; the other six form the last group.
    put(static_cast<uint64_t>(value.Data4[0]) << 8 | value.Data4[1], 4);
    out += u'-';
    for (int k = 2; k < 8; ++k) put(value.Data4[k], 2);
    return out;
}

}  // namespace msdasql
