/*
 * Converts numbers and dates between text, DECIMAL, CY, double and DATE. Number text is first
 * split into sign, significant digits and a power of ten, then turned into DecimalParts, an
 * integer magnitude with a decimal scale, from which the other number forms are made. Doubles
 * enter and leave through decimal text as well, so they share the same parsing and formatting.
 * Dates take a separate path through a day count relative to 1 Jan 1970, shifted to the OLE epoch.
 * Nothing here keeps state between calls.
 */
#include "com/numcore.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace ComNumbers {

namespace {

// The largest magnitude that the Hi32 and Lo64 fields of a DECIMAL can hold together.
constexpr UInt128 MAX_MAGNITUDE = (static_cast<UInt128>(1) << 96) - 1;
constexpr int MAX_DIGITS = 29;          // 2^96 - 1 has 29 digits
constexpr long EXPONENT_LIMIT = 100000;  // far beyond any representable value

UInt128 PowerOfTen(int n)
{
    UInt128 p = 1;
    for (int i = 0; i < n; ++i) p *= 10;
    return p;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Rounds a digit string by dropping its last `count` digits, half to even.
std::string RoundOffDigits(const std::string& digits, size_t count)
{
    if (count == 0) return digits;
    // Dropping more digits than there are leaves less than half a unit.
    if (digits.size() < count) return std::string();
    std::string kept = digits.substr(0, digits.size() - count);
    const std::string dropped = digits.substr(digits.size() - count);
    bool up = false;
    if (dropped[0] > '5') {
        up = true;
    } else if (dropped[0] == '5') {
        // Only a 5 followed by nothing but zeros is a tie, and a tie goes to the even neighbour:
        // dropping one digit turns 125 into 12 but 135 into 14.
        const bool exactHalf = dropped.find_first_not_of('0', 1) == std::string::npos;
        const bool lastOdd = !kept.empty() && ((kept.back() - '0') & 1);
        up = !exactHalf || lastOdd;
    }
    // Gives the carry a digit to work on when everything was dropped: 7 without its last digit
    // rounds up to 1.
    if (kept.empty()) kept = "0";
    if (up) {
        // Trailing nines turn to zero and the carry moves left; if it runs off the front, a new 1
        // is inserted, so 996 less one digit becomes 100.
        size_t i = kept.size();
        while (i > 0 && kept[i - 1] == '9') kept[--i] = '0';
        if (i == 0)
            kept.insert(0, 1, '1');
        else
            ++kept[i - 1];
    }
    // Zero comes back as an empty string, the same form NumberText uses for it.
    const size_t nonZero = kept.find_first_not_of('0');
    return nonZero == std::string::npos ? std::string() : kept.substr(nonZero);
}

bool DigitsToMagnitude(const std::string& digits, UInt128& out)
{
    // The length test comes first so that the loop cannot overflow: 29 digits stay well inside 128
    // bits, though they may still exceed 96.
    if (digits.size() > MAX_DIGITS) return false;
    UInt128 v = 0;
    for (char c : digits) v = v * 10 + static_cast<unsigned>(c - '0');
    if (v > MAX_MAGNITUDE) return false;
    out = v;
    return true;
}

std::string MagnitudeDigits(UInt128 v)
{
    if (v == 0) return "0";
    std::string s;
    while (v) {
        s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
        v /= 10;
    }
    return s;
}

// Days from 1 Jan 1970 of a proleptic Gregorian date.
long DaysFromCivil(long y, long m, long d)
{
    // Years are counted from March, so January and February belong to the year before and the leap
    // day falls at the end, where it shifts no other month.
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: 0, 31, 61 and
    // so on.
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil, with the same 400-year eras of 146097 days and years starting in
// March. The month must be set before the year, because January and February move the year forward
// by one.
void CivilFromDays(long z, int& y, int& m, int& d)
{
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const long doe = z - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// The day number of DATE 0, which is -25569; adding it to an OLE day gives days from 1970.
const long OLE_EPOCH = DaysFromCivil(1899, 12, 30);
constexpr double MIN_DATE = -657434.0;  // 1 Jan 100
constexpr double MAX_DATE = 2958466.0;  // 1 Jan 10000, excluded

// The month must be 1 to 12, as it indexes the table; DateFromParts tests it before calling.
int DaysInMonth(int year, int month)
{
    static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : DAYS[month - 1];
}

}  // namespace

// Accepts blanks, a sign, digits with at most one point, an optional exponent and blanks again;
// anything else fails. While reading, it builds a plain ASCII copy in out.ascii without blanks or
// a leading plus. On failure `out` may be partly filled.
bool ParseNumberText(std::u16string_view text, NumberText& out)
{
    out = NumberText();
    size_t i = 0;
    const size_t n = text.size();
    while (i < n && IsBlank(text[i])) ++i;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        out.negative = text[i] == u'-';
        if (out.negative) out.ascii += '-';
        ++i;
    }
    std::string all;  // every mantissa digit
    long pointPos = -1;
    bool anyDigit = false;
    for (; i < n; ++i) {
        const char16_t c = text[i];
        if (c >= u'0' && c <= u'9') {
            all += static_cast<char>(c);
            anyDigit = true;
        } else if (c == u'.' && pointPos < 0) {
            // Records how many digits came before the point; the point itself is not stored among
            // the digits.
            pointPos = static_cast<long>(all.size());
        } else {
            break;
        }
        out.ascii += static_cast<char>(c);
    }
    if (!anyDigit) return false;
    long exponent = 0;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        out.ascii += 'e';
        ++i;
        bool negativeExponent = false;
        if (i < n && (text[i] == u'+' || text[i] == u'-')) {
            negativeExponent = text[i] == u'-';
            out.ascii += static_cast<char>(text[i]);
            ++i;
        }
        bool anyExponentDigit = false;
        for (; i < n && text[i] >= u'0' && text[i] <= u'9'; ++i) {
            // Further digits are checked but no longer added once the limit is reached, so a very
            // long exponent stays below a million instead of overflowing.
            if (exponent < EXPONENT_LIMIT) exponent = exponent * 10 + (text[i] - u'0');
            out.ascii += static_cast<char>(text[i]);
            anyExponentDigit = true;
        }
        if (!anyExponentDigit) return false;
        if (negativeExponent) exponent = -exponent;
    }
    while (i < n && IsBlank(text[i])) ++i;
    if (i != n) return false;

    // Digits after the point lower the exponent: 12.345e1 gives digits 12345 and exponent 1 - 3 =
    // -2, which is 123.45.
    const long fractionDigits = pointPos < 0 ? 0 : static_cast<long>(all.size()) - pointPos;
    const size_t firstNonZero = all.find_first_not_of('0');
    if (firstNonZero == std::string::npos) {
        // Zero has no significant digits, but its exponent is kept so that 0.00 can still yield
        // scale 2.
        out.exponent = exponent - fractionDigits;
        return true;
    }
    out.digits = all.substr(firstNonZero);
    out.exponent = exponent - fractionDigits;
    return true;
}

// Turns digits and exponent into magnitude and scale. A negative exponent becomes the scale,
// limited to maxScale by rounding; a positive one is written out as zeros at scale 0.
HRESULT PartsFromNumberText(const NumberText& text, int maxScale, DecimalParts& out)
{
    out = DecimalParts();
    out.negative = text.negative && !text.digits.empty();
    if (text.digits.empty()) {
        out.scale = text.exponent < 0 ? static_cast<int>(std::min<long>(-text.exponent, maxScale)) : 0;
        return S_OK;
    }
    if (text.exponent >= 0) {
        // Checked before the zeros are appended, so a huge exponent fails without building a huge
        // string.
        if (static_cast<long>(text.digits.size()) + text.exponent > MAX_DIGITS) return DISP_E_OVERFLOW;
        const std::string whole = text.digits + std::string(static_cast<size_t>(text.exponent), '0');
        return DigitsToMagnitude(whole, out.magnitude) ? S_OK : DISP_E_OVERFLOW;
    }
    long scale = -text.exponent;
    std::string digits = text.digits;
    if (scale > maxScale) {
        digits = RoundOffDigits(digits, static_cast<size_t>(scale - maxScale));
        scale = maxScale;
    }
    // Drop one more decimal at a time until the magnitude fits 96 bits.
    while (!DigitsToMagnitude(digits, out.magnitude)) {
        // With no decimals left to give up, the whole part itself is too large.
        if (scale == 0) return DISP_E_OVERFLOW;
        digits = RoundOffDigits(digits, 1);
        --scale;
    }
    out.scale = static_cast<int>(scale);
    if (out.magnitude == 0) out.negative = false;  // "-0.00001" rounded away is plain zero
    return S_OK;
}

HRESULT PartsFromDecimal(const DECIMAL& in, DecimalParts& out)
{
    if (in.scale > DECIMAL_MAX_SCALE) return E_INVALIDARG;
    out.magnitude = (static_cast<UInt128>(in.Hi32) << 64) | in.Lo64;
    out.scale = in.scale;
    out.negative = (in.sign & DECIMAL_NEG) != 0;
    return S_OK;
}

// The magnitude must be below 2^96, as higher bits would be cut off. wReserved is left alone:
// inside a VARIANT it holds vt, which the caller sets.
void PartsToDecimal(const DecimalParts& in, DECIMAL& out)
{
    out.scale = static_cast<uint8_t>(in.scale);
    out.sign = in.negative ? DECIMAL_NEG : 0;
    out.Hi32 = static_cast<uint32_t>(in.magnitude >> 64);
    out.Lo64 = static_cast<uint64_t>(in.magnitude);
}

DecimalParts PartsFromCurrency(CY value)
{
    DecimalParts p;
    p.negative = value.int64 < 0;
    // Two's complement negation in unsigned arithmetic also covers INT64_MIN.
    const uint64_t bits = static_cast<uint64_t>(value.int64);
    p.magnitude = p.negative ? static_cast<uint64_t>(0 - bits) : bits;
    p.scale = 4;
    return p;
}

// Only lowers the scale; a value with fewer decimals comes back unchanged, so callers that need an
// exact scale must pad it themselves.
DecimalParts RoundToScale(const DecimalParts& in, int scale)
{
    if (scale >= in.scale) return in;
    const UInt128 divisor = PowerOfTen(in.scale - scale);
    DecimalParts out = in;
    out.magnitude = in.magnitude / divisor;
    const UInt128 remainder = in.magnitude % divisor;
    const UInt128 twice = remainder * 2;  // remainder < 10^28, no overflow
    // Doubling the remainder compares it with one half in integers. For 2.5 at scale 0, 25 / 10
    // leaves 2 and remainder 5, a tie that stays at the even 2; 3.5 goes to 4.
    if (twice > divisor || (twice == divisor && (out.magnitude & 1))) ++out.magnitude;
    out.scale = scale;
    return out;
}

// Brings the value to exactly four decimals, CY's fixed scale: 1.23456 rounds to 12346, meaning
// 1.2346. `out` is written only on success.
HRESULT PartsToCurrency(const DecimalParts& in, CY& out)
{
    DecimalParts p = RoundToScale(in, 4);
    if (p.scale < 4) {
        // At most 4 decimals to add to a 96-bit magnitude: fits 128 bits.
        p.magnitude *= PowerOfTen(4 - p.scale);
        p.scale = 4;
    }
    // The negative side reaches one unit further, to 2^63, so that INT64_MIN survives a round
    // trip.
    const UInt128 limit = p.negative ? static_cast<UInt128>(1) << 63 : (static_cast<UInt128>(1) << 63) - 1;
    if (p.magnitude > limit) return DISP_E_OVERFLOW;
    const auto m = static_cast<uint64_t>(p.magnitude);
    out.int64 = static_cast<int64_t>(p.negative ? 0 - m : m);
    return S_OK;
}

HRESULT PartsFromDouble(double value, int maxScale, DecimalParts& out)
{
    // Infinities and NaN have no decimal form and would not parse as number text.
    if (!std::isfinite(value)) return DISP_E_OVERFLOW;
    char buffer[64];
    // 15 significant digits: what a double holds reliably.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 14);
    const std::string ascii(buffer, result.ptr);
    NumberText text;
    if (!ParseNumberText(std::u16string(ascii.begin(), ascii.end()), text)) return DISP_E_TYPEMISMATCH;
    return PartsFromNumberText(text, maxScale, out);
}

std::string FormatParts(const DecimalParts& in)
{
    std::string digits = MagnitudeDigits(in.magnitude);
    if (in.scale > 0) {
        // Pads with zeros until one digit stands before the point: magnitude 5 at scale 3 becomes
        // 0005 and then 0.005.
        if (static_cast<int>(digits.size()) <= in.scale) digits.insert(0, in.scale + 1 - digits.size(), '0');
        digits.insert(digits.size() - in.scale, 1, '.');
        while (digits.back() == '0') digits.pop_back();
        // Trailing zeros are trimmed only after a point was inserted, so 15.00 becomes 15 while a
        // whole 100 keeps its zeros.
        if (digits.back() == '.') digits.pop_back();
    }
    // A rounded value can be zero with its sign still set; this avoids "-0".
    if (in.negative && digits != "0") digits.insert(0, 1, '-');
    return digits;
}

double PartsToDouble(const DecimalParts& in)
{
    // Through the exact text: from_chars rounds correctly, a division would not.
    const std::string text = FormatParts(in);
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

bool DateFromParts(int year, int month, int day, int hour, int minute, int second, DATE& out)
{
    if (year < 100 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) ||
        hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return false;
    const double days = static_cast<double>(DaysFromCivil(year, month, day) - OLE_EPOCH);
    const double fraction = (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
    // In a DATE the fraction is a time of day counted away from zero: 29 Dec 1899 06:00 is day -1
    // and quarter day 0.25, stored as -1.25, not -0.75.
    out = days >= 0 ? days + fraction : days - fraction;
    return true;
}

bool PartsFromDate(DATE value, int& year, int& month, int& day, int& hour, int& minute, int& second, int& weekday)
{
    // Written as a negated range test so that NaN, which fails every comparison, is rejected too.
    if (!(value >= MIN_DATE && value < MAX_DATE)) return false;
    const double whole = std::trunc(value);
    long days = static_cast<long>(whole);
    // The fraction's size alone gives the time, so -1.25 reads back as day -1 at 06:00. Rounding
    // to whole seconds hides small binary errors but can reach 86400, which is midnight of the
    // next day.
    long seconds = std::lround(std::fabs(value - whole) * 86400.0);
    if (seconds >= 86400) {
        seconds -= 86400;
        ++days;
    }
    const long civil = days + OLE_EPOCH;
    CivilFromDays(civil, year, month, day);
    // Rounding up the last second of 9999 can land in year 10000; the date outputs have been
    // written by then, so callers must heed the result.
    if (year > 9999) return false;
    hour = static_cast<int>(seconds / 3600);
    minute = static_cast<int>(seconds / 60 % 60);
    second = static_cast<int>(seconds % 60);
    // Sunday is 0. The added 7 keeps the remainder positive before 1970: for day -25569 it is -5,
    // and (-5 + 7 + 4) % 7 gives 6, a Saturday.
    weekday = static_cast<int>(((civil % 7) + 7 + 4) % 7);  // 1 Jan 1970 was a Thursday
    return true;
}

}  // namespace ComNumbers
