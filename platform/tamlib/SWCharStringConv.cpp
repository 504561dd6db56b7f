/*
 * Turns numbers into text and text into numbers with plain ASCII digits, and copies texts into
 * bounded buffers. The integer overloads of ToString all end in one routine that writes an
 * unsigned magnitude; both integer parsers share one that reads a sign and a magnitude, and then
 * apply their own range check. The public parsers store a result only after every check has
 * passed, so a caller's preset value survives a failure.
 */
#include "tamlib/SWCharStringConv.h"

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

namespace TamLib500 {

namespace {

constexpr char DIGITS[] = "0123456789abcdefghijklmnopqrstuvwxyz";

// Writes the digits from the last to the first, backwards from the end of the buffer, so nothing
// has to be reversed: 254 in radix 16 writes "e" (254 % 16 = 14), then "f" (15), giving "fe".
SWCharString MagnitudeToString(bool negative, uint64_t magnitude, int radix)
{
    if (radix < 2 || radix > 36) return SWCharString();
    // The longest result is 64 binary digits and a sign, which fits.
    WCHAR buffer[66];
    WCHAR* p = buffer + sizeof buffer / sizeof buffer[0];
    // The test comes after the first digit so that 0 gives "0" and not an empty text.
    do {
        *--p = static_cast<WCHAR>(DIGITS[magnitude % static_cast<uint64_t>(radix)]);
        magnitude /= static_cast<uint64_t>(radix);
    } while (magnitude != 0);
    if (negative) *--p = u'-';
    return SWCharString(std::u16string_view(p, static_cast<size_t>(buffer + sizeof buffer / sizeof buffer[0] - p)));
}

SWCharString SignedToString(int64_t value, int radix)
{
    // The magnitude of the smallest value does not fit int64_t: negate unsigned.
    const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    return MagnitudeToString(value < 0, magnitude, radix);
}

// A narrower set than SWCharString::trim uses: a vertical tab or form feed next to a number makes
// the parsers reject it.
bool IsBlank(WCHAR c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// The text without surrounding blanks, narrowed to ASCII; false when another
// character is left inside.
bool TrimmedAscii(std::u16string_view text, std::string& out)
{
    size_t b = 0;
    size_t e = text.size();
    while (b < e && IsBlank(text[b])) ++b;
    while (e > b && IsBlank(text[e - 1])) --e;
    out.clear();
    for (size_t i = b; i < e; ++i) {
        // Checked before narrowing, because a cast would keep just the low byte: U+0131 would turn
        // into "1".
        if (text[i] >= 0x80) return false;
        out += static_cast<char>(text[i]);
    }
    return true;
}

// Sign and decimal digits, nothing else.
bool ParseMagnitude(std::u16string_view text, bool& negative, uint64_t& magnitude)
{
    std::string s;
    if (!TrimmedAscii(text, s) || s.empty()) return false;
    size_t pos = 0;
    negative = false;
    if (s[0] == '+' || s[0] == '-') {
        negative = s[0] == '-';
        pos = 1;
    }
    // A digit must follow the sign directly, so "-", "+-5" and "- 5" fail.
    if (pos == s.size() || s[pos] < '0' || s[pos] > '9') return false;
    const char* end = s.data() + s.size();
    const auto r = std::from_chars(s.data() + pos, end, magnitude, 10);
    // Both tests are needed: the error code catches a magnitude beyond 64 bits, the end pointer
    // catches trailing text as in "12x".
    return r.ec == std::errc() && r.ptr == end;
}

}  // namespace

// The value is widened with its sign, so -1 in radix 16 is "-1", not "ffff".
SWCharString SWCharStringConv::ToString(int16_t value, int radix) { return SignedToString(value, radix); }
SWCharString SWCharStringConv::ToString(uint16_t value, int radix) { return MagnitudeToString(false, value, radix); }
SWCharString SWCharStringConv::ToString(int32_t value, int radix) { return SignedToString(value, radix); }
SWCharString SWCharStringConv::ToString(uint32_t value, int radix) { return MagnitudeToString(false, value, radix); }
SWCharString SWCharStringConv::ToString(int64_t value, int radix) { return SignedToString(value, radix); }
SWCharString SWCharStringConv::ToString(uint64_t value, int radix) { return MagnitudeToString(false, value, radix); }

SWCharString SWCharStringConv::ToString(double value)
{
    char buffer[64];
    // The shortest form of a double takes at most 24 characters, so the buffer cannot run out and
    // the error code needs no check.
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return SWCharString(FromUtf8(std::string_view(buffer, static_cast<size_t>(r.ptr - buffer))));
}

bool SWCharStringConv::FromString(std::u16string_view text, double& value)
{
    std::string s;
    if (!TrimmedAscii(text, s) || s.empty()) return false;
    const size_t first = s[0] == '+' || s[0] == '-' ? 1 : 0;
    // Only digits or a point may start the number: from_chars would also take
    // "inf", "nan" and hexadecimal forms.
    if (first == s.size() || !((s[first] >= '0' && s[first] <= '9') || s[first] == '.')) return false;
    const size_t pos = s[0] == '+' ? 1 : 0;  // from_chars reads "-" but not "+"
    double parsed = 0;
    const char* end = s.data() + s.size();
    const auto r = std::from_chars(s.data() + pos, end, parsed, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr != end || !std::isfinite(parsed)) return false;
    value = parsed;
    return true;
}

bool NeutralString::ToNumber(std::u16string_view text, int64_t& value)
{
    bool negative = false;
    uint64_t magnitude = 0;
    if (!ParseMagnitude(text, negative, magnitude)) return false;
    constexpr uint64_t MAX_POSITIVE = static_cast<uint64_t>(INT64_MAX);
    if (negative) {
        if (magnitude > MAX_POSITIVE + 1) return false;
        // The magnitude 9223372036854775808 has no positive int64_t to negate, so it is mapped to
        // INT64_MIN directly; smaller ones are cast first and then negated.
        value = magnitude == MAX_POSITIVE + 1 ? INT64_MIN : -static_cast<int64_t>(magnitude);
    } else {
        if (magnitude > MAX_POSITIVE) return false;
        value = static_cast<int64_t>(magnitude);
    }
    return true;
}

bool NeutralString::ToNumber(std::u16string_view text, uint64_t& value)
{
    bool negative = false;
    uint64_t magnitude = 0;
    if (!ParseMagnitude(text, negative, magnitude)) return false;
    // "-0" is accepted as 0, while "-1" fails and does not wrap to a huge value.
    if (negative && magnitude != 0) return false;
    value = magnitude;
    return true;
}

bool CopyString(WCHAR* destination, size_t capacity, const WCHAR* source)
{
    if (!destination || capacity == 0) return false;
    const size_t length = WideLength(source);
    // Strictly less, because the terminator needs a place: capacity 4 takes "abc" whole but cuts
    // "abcd" to three characters.
    const size_t n = length < capacity ? length : capacity - 1;
    std::char_traits<char16_t>::copy(destination, source ? source : u"", n);
    destination[n] = u'\0';
    return n == length;
}

}  // namespace TamLib500
