/*
 * Implements the life cycle of VARIANTs and the conversion between their types. VariantChangeType
 * first resolves a by-reference source with VariantCopyInd, then Convert picks a converter by
 * source and target type; conversions to numeric types go through Number, which holds an integer,
 * a double or an exact decimal until it is fitted to the target. Results are built in a local
 * VARIANT and reach the destination through MoveInto, so a failed copy or conversion leaves the
 * destination as it was. Converters must leave nothing owned in their output when they fail,
 * because it is not cleared then.
 */
#include "com/variant.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "com/bstr.h"
#include "com/com.h"
#include "com/guid.h"
#include "com/numcore.h"
#include "com/oleauto.h"
#include "tamlib/strconv.h"

using namespace ComNumbers;

namespace {

using Int128 = __int128;

// Accepts a base type with no flags beyond VT_ARRAY and VT_BYREF. VT_EMPTY and VT_NULL take no
// flag, while VT_VARIANT needs one, since a VARIANT cannot directly hold another. The two ranges
// at the end leave out the unused number 15 between VT_DECIMAL and VT_I1.
bool IsValidVarType(VARTYPE vt)
{
    const VARTYPE base = vt & VT_TYPEMASK;
    const VARTYPE extra = vt & ~VT_TYPEMASK;
    if (extra & ~(VT_ARRAY | VT_BYREF)) return false;
    if (base == VT_EMPTY || base == VT_NULL) return extra == 0;
    if (base == VT_VARIANT) return extra != 0;
    return (base >= VT_I2 && base <= VT_DECIMAL) || (base >= VT_I1 && base <= VT_UINT);
}

// Bytes behind the pointer of a by-reference scalar.
size_t ReferencedSize(VARTYPE base)
{
    // VariantCopyInd copies this many bytes from the caller's variable, so too large a size would
    // read past its end.
    switch (base) {
    case VT_I1:
    case VT_UI1: return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL: return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR: return 4;
    case VT_DECIMAL: return sizeof(DECIMAL);
    // A referenced array arrives with VT_ARRAY still set and ends here too, because what is copied
    // is its SAFEARRAY pointer.
    default: return 8;  // 64-bit numbers, CY, DATE and every pointer
    }
}

HRESULT MakeText(std::u16string_view text, VARIANT& out)
{
    out.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!out.bstrVal) return E_OUTOFMEMORY;
    // The type is set only once the text exists; after a failed allocation the output does not
    // claim to own a BSTR.
    out.vt = VT_BSTR;
    return S_OK;
}

HRESULT MakeAsciiText(const std::string& text, VARIANT& out)
{
    // Widens char by char without decoding, which is correct only for ASCII.
    return MakeText(std::u16string(text.begin(), text.end()), out);
}

std::u16string_view TextOf(const VARIANT& v) { return std::u16string_view(v.bstrVal, SysStringLen(v.bstrVal)); }

std::u16string_view TrimBlanks(std::u16string_view text)
{
    while (!text.empty() && (text.front() == u' ' || text.front() == u'\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == u' ' || text.back() == u'\t')) text.remove_suffix(1);
    return text;
}

// ----- dates as text -------------------------------------------------------

bool ReadDigits(std::u16string_view text, size_t& pos, size_t minDigits, size_t maxDigits, int& value)
{
    // Reads digits from pos up to maxDigits and leaves pos behind the last one, even on failure.
    // Surplus digits stay unread for the caller to reject. The callers here ask for four at most,
    // so value cannot overflow.
    value = 0;
    size_t n = 0;
    while (pos < text.size() && n < maxDigits && text[pos] >= u'0' && text[pos] <= u'9') {
        value = value * 10 + (text[pos] - u'0');
        ++pos;
        ++n;
    }
    return n >= minDigits;
}

bool ReadTime(std::u16string_view text, size_t& pos, int& hour, int& minute, int& second)
{
    // Seconds are optional and default to zero. The hour may have one digit but minutes and
    // seconds need two: "9:05" is read, "9:5" is not. Ranges are not looked at here; the numbers
    // go on to DateFromParts.
    second = 0;
    if (!ReadDigits(text, pos, 1, 2, hour) || pos >= text.size() || text[pos] != u':') return false;
    ++pos;
    if (!ReadDigits(text, pos, 2, 2, minute)) return false;
    if (pos < text.size() && text[pos] == u':') {
        ++pos;
        if (!ReadDigits(text, pos, 2, 2, second)) return false;
    }
    return true;
}

HRESULT ParseDateText(std::u16string_view text, DATE& out)
{
    text = TrimBlanks(text);
    // 30 Dec 1899 is day zero of an OLE date, so a text with only a time yields just the fraction:
    // "12:00" becomes 0.5.
    int year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0;
    size_t pos = 0;
    // A colon at the second or third character, as in "9:30" or "09:30", marks a bare time; a date
    // has four year digits there.
    const bool timeOnly = text.size() > 1 && (text[1] == u':' || (text.size() > 2 && text[2] == u':'));
    if (timeOnly) {
        if (!ReadTime(text, pos, hour, minute, second)) return DISP_E_TYPEMISMATCH;
    } else {
        // Each length test comes before text[pos++], so a text that breaks off early is refused
        // without reading past its end.
        if (!ReadDigits(text, pos, 4, 4, year) || pos >= text.size() || text[pos++] != u'-' ||
            !ReadDigits(text, pos, 1, 2, month) || pos >= text.size() || text[pos++] != u'-' ||
            !ReadDigits(text, pos, 1, 2, day))
            return DISP_E_TYPEMISMATCH;
        if (pos < text.size()) {
            if (text[pos] != u' ' && text[pos] != u'T') return DISP_E_TYPEMISMATCH;
            ++pos;
            if (!ReadTime(text, pos, hour, minute, second)) return DISP_E_TYPEMISMATCH;
        }
    }
    // Anything left over after the last field, such as a third colon, makes the whole text
    // invalid.
    if (pos != text.size()) return DISP_E_TYPEMISMATCH;
    return DateFromParts(year, month, day, hour, minute, second, out) ? S_OK : DISP_E_OVERFLOW;
}

HRESULT FormatDate(DATE value, VARIANT& out)
{
    int year, month, day, hour, minute, second, weekday;
    // The date is split first so that a value out of range fails before any text is made.
    if (!PartsFromDate(value, year, month, day, hour, minute, second, weekday)) return DISP_E_OVERFLOW;
    char buffer[32];
    const auto two = [&](char* p, int v) {
        p[0] = static_cast<char>('0' + v / 10);
        p[1] = static_cast<char>('0' + v % 10);
    };
    // Each field has a fixed place and leading zeros, so the text has 19 characters, with the year
    // 100 written as 0100. ParseDateText reads this form back.
    buffer[0] = static_cast<char>('0' + year / 1000);
    buffer[1] = static_cast<char>('0' + year / 100 % 10);
    two(buffer + 2, year % 100);
    buffer[4] = '-';
    two(buffer + 5, month);
    buffer[7] = '-';
    two(buffer + 8, day);
    buffer[10] = ' ';
    two(buffer + 11, hour);
    buffer[13] = ':';
    two(buffer + 14, minute);
    buffer[16] = ':';
    two(buffer + 17, second);
    return MakeAsciiText(std::string(buffer, 19), out);
}

// ----- numbers -------------------------------------------------------------

struct Number {
    // Says which of the fields below holds the value; the others are not meaningful. A fresh
    // Number is the integer zero.
    enum Kind { Integer, Real, Exact } kind = Integer;
    // 128 bits hold the full ranges of both signed and unsigned 64-bit sources, so no sign is lost
    // before the range check.
    Int128 integer = 0;
    double real = 0;
    DecimalParts exact;
};

bool IsIntegerType(VARTYPE vt)
{
    switch (vt) {
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
    case VT_INT:
    case VT_UINT: return true;
    default: return false;
    }
}

// The texts RealText writes for NaN and the infinities, read back (ignoring
// case and surrounding blanks).
bool ReadNonFinite(std::u16string_view text, double& out)
{
    text = TrimBlanks(text);
    if (TamLib500::EqualsNoCase(text, u"NaN")) {
        out = std::numeric_limits<double>::quiet_NaN();
    } else if (TamLib500::EqualsNoCase(text, u"Infinity")) {
        out = std::numeric_limits<double>::infinity();
    } else if (TamLib500::EqualsNoCase(text, u"-Infinity")) {
        out = -std::numeric_limits<double>::infinity();
    } else {
        return false;
    }
    return true;
}

// Reads a numeric source; texts are read exactly to the decimals the target keeps.
HRESULT ReadNumber(const VARIANT& v, VARTYPE target, Number& n)
{
    switch (v.vt) {
    case VT_EMPTY: n.integer = 0; return S_OK;
    // Whether plain char is signed depends on the platform; the cast makes byte 0xFF read as -1 on
    // all of them.
    case VT_I1: n.integer = static_cast<signed char>(v.cVal); return S_OK;
    case VT_UI1: n.integer = v.bVal; return S_OK;
    case VT_I2: n.integer = v.iVal; return S_OK;
    case VT_UI2: n.integer = v.uiVal; return S_OK;
    case VT_I4: n.integer = v.lVal; return S_OK;
    case VT_UI4: n.integer = v.ulVal; return S_OK;
    case VT_I8: n.integer = v.llVal; return S_OK;
    case VT_UI8: n.integer = v.ullVal; return S_OK;
    case VT_INT: n.integer = v.intVal; return S_OK;
    case VT_UINT: n.integer = v.uintVal; return S_OK;
    // VARIANT_TRUE is -1, so True becomes -1 in a signed type and DISP_E_OVERFLOW in an unsigned
    // one.
    case VT_BOOL: n.integer = v.boolVal; return S_OK;
    case VT_R4: n.kind = Number::Real; n.real = v.fltVal; return S_OK;
    case VT_R8: n.kind = Number::Real; n.real = v.dblVal; return S_OK;
    case VT_DATE: n.kind = Number::Real; n.real = v.date; return S_OK;
    case VT_CY: n.kind = Number::Exact; n.exact = PartsFromCurrency(v.cyVal); return S_OK;
    case VT_DECIMAL: n.kind = Number::Exact; return PartsFromDecimal(v.decVal, n.exact);
    case VT_BSTR: {
        // Only the floating types can hold these values; for another target the text goes on to
        // ParseNumberText.
        if ((target == VT_R4 || target == VT_R8) && ReadNonFinite(TextOf(v), n.real)) {
            n.kind = Number::Real;
            return S_OK;
        }
        NumberText text;
        if (!ParseNumberText(TextOf(v), text)) return DISP_E_TYPEMISMATCH;
        if (target == VT_R4 || target == VT_R8 || target == VT_BOOL) {
            n.kind = Number::Real;
            const auto r = std::from_chars(text.ascii.data(), text.ascii.data() + text.ascii.size(), n.real);
            if (r.ec == std::errc::result_out_of_range) {
                // Too small a value reads as zero; too large is an overflow.
                if (text.exponent < 0) {
                    n.real = 0;
                    return S_OK;
                }
                return DISP_E_OVERFLOW;
            }
            return r.ec == std::errc() ? S_OK : DISP_E_TYPEMISMATCH;
        }
        n.kind = Number::Exact;
        // The text is rounded once, straight to the decimals the target keeps: none for integers,
        // four for currency, 28 otherwise. Half goes to even, so "2.5" read for an integer gives 2
        // and "3.5" gives 4.
        const int maxScale = IsIntegerType(target) ? 0 : (target == VT_CY ? 4 : DECIMAL_MAX_SCALE);
        return PartsFromNumberText(text, maxScale, n.exact);
    }
    default: return DISP_E_TYPEMISMATCH;
    }
}

double RoundHalfEven(double x)
{
    // Working from the floor treats both signs alike. 2.5 has the even floor 2 and stays there;
    // -2.5 has the odd floor -3 and moves up to -2.
    const double floor = std::floor(x);
    const double diff = x - floor;
    if (diff > 0.5 || (diff == 0.5 && std::fmod(floor, 2.0) != 0)) return floor + 1;
    return floor;
}

HRESULT ToInteger128(const Number& n, Int128& out)
{
    switch (n.kind) {
    case Number::Integer: out = n.integer; return S_OK;
    case Number::Real: {
        // NaN has to be caught here, because it would compare false with both limits below and
        // reach the cast.
        if (!std::isfinite(n.real)) return DISP_E_OVERFLOW;
        const double r = RoundHalfEven(n.real);
        constexpr double TWO_64 = 18446744073709551616.0;
        // A coarse limit that only keeps the cast to Int128 defined; StoreInteger applies the
        // exact range of the target type.
        if (r <= -TWO_64 || r >= TWO_64) return DISP_E_OVERFLOW;
        out = static_cast<Int128>(r);
        return S_OK;
    }
    case Number::Exact: {
        const DecimalParts whole = RoundToScale(n.exact, 0);
        out = whole.negative ? -static_cast<Int128>(whole.magnitude) : static_cast<Int128>(whole.magnitude);
        return S_OK;
    }
    }
    return E_UNEXPECTED;
}

double ToDouble(const Number& n)
{
    switch (n.kind) {
    case Number::Integer: return static_cast<double>(n.integer);
    case Number::Real: return n.real;
    case Number::Exact: return PartsToDouble(n.exact);
    }
    return 0;
}

bool IsZero(const Number& n)
{
    switch (n.kind) {
    case Number::Integer: return n.integer == 0;
    // NaN does not equal zero, so ToBool turns it into True.
    case Number::Real: return n.real == 0;
    case Number::Exact: return n.exact.magnitude == 0;
    }
    return true;
}

template <class T>
bool InRange(Int128 v)
{
    // Both limits are widened to the signed 128-bit type, so -1 is properly below an unsigned
    // minimum of 0 instead of wrapping to a large value.
    return v >= static_cast<Int128>(std::numeric_limits<T>::min()) &&
           v <= static_cast<Int128>(std::numeric_limits<T>::max());
}

HRESULT StoreInteger(Int128 v, VARTYPE vt, VARIANT& out)
{
    // A member of out is written only when the value fits, and the type last. 300 for VT_UI1 gives
    // DISP_E_OVERFLOW and leaves out untouched.
    bool ok = false;
    switch (vt) {
    case VT_I1: if ((ok = InRange<int8_t>(v))) out.cVal = static_cast<char>(static_cast<int8_t>(v)); break;
    case VT_UI1: if ((ok = InRange<uint8_t>(v))) out.bVal = static_cast<uint8_t>(v); break;
    case VT_I2: if ((ok = InRange<int16_t>(v))) out.iVal = static_cast<int16_t>(v); break;
    case VT_UI2: if ((ok = InRange<uint16_t>(v))) out.uiVal = static_cast<uint16_t>(v); break;
    case VT_I4: if ((ok = InRange<int32_t>(v))) out.lVal = static_cast<int32_t>(v); break;
    case VT_INT: if ((ok = InRange<int32_t>(v))) out.intVal = static_cast<int32_t>(v); break;
    case VT_UI4: if ((ok = InRange<uint32_t>(v))) out.ulVal = static_cast<uint32_t>(v); break;
    case VT_UINT: if ((ok = InRange<uint32_t>(v))) out.uintVal = static_cast<uint32_t>(v); break;
    case VT_I8: if ((ok = InRange<int64_t>(v))) out.llVal = static_cast<int64_t>(v); break;
    case VT_UI8: if ((ok = InRange<uint64_t>(v))) out.ullVal = static_cast<uint64_t>(v); break;
    default: return DISP_E_TYPEMISMATCH;
    }
    if (!ok) return DISP_E_OVERFLOW;
    out.vt = vt;
    return S_OK;
}

HRESULT ToCurrency(const Number& n, CY& out)
{
    switch (n.kind) {
    case Number::Integer: {
        constexpr Int128 LIMIT = std::numeric_limits<int64_t>::max() / 10000;
        if (n.integer > LIMIT || n.integer < -LIMIT - 1) return DISP_E_OVERFLOW;
        out.int64 = static_cast<int64_t>(n.integer * 10000);
        return S_OK;
    }
    case Number::Real: return VarCyFromR8(n.real, &out);
    case Number::Exact: return PartsToCurrency(n.exact, out);
    }
    return E_UNEXPECTED;
}

HRESULT ToDecimalParts(const Number& n, DecimalParts& out)
{
    switch (n.kind) {
    case Number::Integer:
        out.negative = n.integer < 0;
        // Sign and magnitude are kept apart in DecimalParts. The negation cannot overflow, since
        // the integer came from a source of at most 64 bits.
        out.magnitude = static_cast<UInt128>(out.negative ? -n.integer : n.integer);
        out.scale = 0;
        return S_OK;
    case Number::Real: return PartsFromDouble(n.real, DECIMAL_MAX_SCALE, out);
    case Number::Exact: out = n.exact; return S_OK;
    }
    return E_UNEXPECTED;
}

std::string IntegerText(Int128 v)
{
    char buffer[48];
    // Negative values fit int64_t and the rest fit uint64_t, which together cover the integer
    // sources ReadNumber takes; v must lie in that span.
    const auto r = v < 0 ? std::to_chars(buffer, buffer + sizeof buffer, static_cast<int64_t>(v))
                         : std::to_chars(buffer, buffer + sizeof buffer, static_cast<uint64_t>(v));
    return std::string(buffer, r.ptr);
}

std::string RealText(double x, int digits)
{
    // Negative zero compares equal to zero as well, so it is written without a sign.
    if (x == 0) return "0";
    // One spelling each, without the sign bit's noise on NaN, that reads back.
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x < 0 ? "-Infinity" : "Infinity";
    char buffer[64];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::general, digits);
    // Rounded past the largest finite double, the text would not read back:
    // such values take the digits that keep them.
    double back = 0;
    // At 15 digits the largest double, 1.7976931348623157e308, would become 1.79769313486232e+308,
    // which is above it; 17 digits identify it exactly.
    if (std::fabs(x) > 1e308 && std::from_chars(buffer, r.ptr, back).ec == std::errc::result_out_of_range)
        r = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::general, 17);
    std::string text(buffer, r.ptr);
    // The exponent is written with a capital letter: 1e20 gives "1E+20".
    for (auto& c : text)
        if (c == 'e') c = 'E';
    return text;
}

HRESULT ToText(const VARIANT& v, VARIANT& out)
{
    switch (v.vt) {
    case VT_EMPTY: return MakeText(u"", out);
    case VT_BOOL: return MakeText(v.boolVal ? u"True" : u"False", out);
    case VT_DATE: return FormatDate(v.date, out);
    // Floating values are formatted here and not through Number, which would widen a float to
    // double and forget that only about 7 of its digits count.
    case VT_R4: return MakeAsciiText(RealText(v.fltVal, 7), out);
    case VT_R8: return MakeAsciiText(RealText(v.dblVal, 15), out);
    default: break;
    }
    Number n;
    const HRESULT hr = ReadNumber(v, VT_BSTR, n);
    if (FAILED(hr)) return hr;
    if (n.kind == Number::Exact) return MakeAsciiText(FormatParts(n.exact), out);
    // Only integers are left at this point, since the types that ReadNumber returns as Real were
    // handled in the switch above.
    return MakeAsciiText(IntegerText(n.integer), out);
}

HRESULT ToBool(const VARIANT& v, VARIANT& out)
{
    // The two words are tried before numbers. Other texts are read as a number, so "0.0" gives
    // False, "2" gives True and "yes" is a type mismatch.
    if (v.vt == VT_BSTR) {
        const std::u16string_view text = TrimBlanks(TextOf(v));
        if (TamLib500::EqualsNoCase(text, u"True") || TamLib500::EqualsNoCase(text, u"False")) {
            out.boolVal = TamLib500::EqualsNoCase(text, u"True") ? VARIANT_TRUE : VARIANT_FALSE;
            out.vt = VT_BOOL;
            return S_OK;
        }
    }
    Number n;
    const HRESULT hr = ReadNumber(v, VT_BOOL, n);
    if (FAILED(hr)) return hr;
    out.boolVal = IsZero(n) ? VARIANT_FALSE : VARIANT_TRUE;
    out.vt = VT_BOOL;
    return S_OK;
}

HRESULT ToDate(const VARIANT& v, VARIANT& out)
{
    DATE value = 0;
    if (v.vt == VT_BSTR) {
        // A text is read only as a date or time, never as a day count: "45000" is refused because
        // no dash follows its first four digits.
        const HRESULT hr = ParseDateText(TextOf(v), value);
        if (FAILED(hr)) return hr;
    } else {
        Number n;
        const HRESULT hr = ReadNumber(v, VT_DATE, n);
        if (FAILED(hr)) return hr;
        value = ToDouble(n);
        int y, mo, d, h, mi, s, w;
        // Called only for its range check; the parts are dropped and the number is stored
        // unrounded, keeping any fraction of a second.
        if (!PartsFromDate(value, y, mo, d, h, mi, s, w)) return DISP_E_OVERFLOW;
    }
    out.date = value;
    out.vt = VT_DATE;
    return S_OK;
}

HRESULT ToNumber(const VARIANT& v, VARTYPE vt, VARIANT& out)
{
    Number n;
    HRESULT hr = ReadNumber(v, vt, n);
    if (FAILED(hr)) return hr;
    if (IsIntegerType(vt)) {
        // The rounded value passes through 128 bits, so a double such as 3e9 gets the right answer
        // for each target: it fits VT_UI4 but overflows VT_I4.
        Int128 i = 0;
        hr = ToInteger128(n, i);
        return FAILED(hr) ? hr : StoreInteger(i, vt, out);
    }
    switch (vt) {
    case VT_R8: out.dblVal = ToDouble(n); break;
    case VT_R4: {
        const double d = ToDouble(n);
        // Infinity and NaN pass into the float as they are; only a finite value beyond the float
        // range, such as 1e39, is an overflow.
        if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max()) return DISP_E_OVERFLOW;
        out.fltVal = static_cast<float>(d);
        break;
    }
    case VT_CY:
        hr = ToCurrency(n, out.cyVal);
        if (FAILED(hr)) return hr;
        break;
    case VT_DECIMAL: {
        DecimalParts parts;
        hr = ToDecimalParts(n, parts);
        if (FAILED(hr)) return hr;
        PartsToDecimal(parts, out.decVal);
        break;
    }
    default: return DISP_E_TYPEMISMATCH;
    }
    // Must follow the DECIMAL store, because decVal lies over the whole VARIANT and its first two
    // bytes are vt.
    out.vt = vt;
    return S_OK;
}

HRESULT ToInterface(const VARIANT& v, VARTYPE vt, VARIANT& out)
{
    if (v.vt == VT_DISPATCH && vt == VT_UNKNOWN) {
        // An IDispatch is an IUnknown already, so the pointer is reused and only needs a reference
        // of its own. In the other direction QueryInterface supplies the reference. A null pointer
        // stays null both ways.
        out.punkVal = v.pdispVal;
        if (out.punkVal) out.punkVal->AddRef();
    } else if (v.vt == VT_UNKNOWN && vt == VT_DISPATCH) {
        out.pdispVal = nullptr;
        if (v.punkVal && FAILED(v.punkVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&out.pdispVal))))
            return DISP_E_TYPEMISMATCH;
    } else {
        return DISP_E_TYPEMISMATCH;
    }
    out.vt = vt;
    return S_OK;
}

HRESULT Convert(const VARIANT& v, VARTYPE vt, VARIANT& out)
{
    // An equal type is a plain copy. Coming first, it lets arrays, VT_NULL and VT_ERROR through,
    // which the checks below refuse for any change of type.
    if (v.vt == vt) return VariantCopy(&out, &v);
    if ((v.vt | vt) & VT_ARRAY) return DISP_E_TYPEMISMATCH;
    switch (v.vt) {
    case VT_NULL:
    case VT_ERROR: return DISP_E_TYPEMISMATCH;
    case VT_UNKNOWN:
    case VT_DISPATCH: return ToInterface(v, vt, out);
    default: break;
    }
    switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_ERROR: return DISP_E_TYPEMISMATCH;
    case VT_UNKNOWN:
    // The source is no interface here, so ToInterface answers DISP_E_TYPEMISMATCH.
    case VT_DISPATCH: return ToInterface(v, vt, out);
    case VT_BSTR: return ToText(v, out);
    case VT_BOOL: return ToBool(v, out);
    case VT_DATE: return ToDate(v, out);
    default: return ToNumber(v, vt, out);
    }
}

// Hands a finished value to dest, or frees it when dest cannot be cleared.
HRESULT MoveInto(VARIANTARG* dest, VARIANT& value)
{
    // Clearing fails for a locked array or an invalid type in dest. Either way value is used up:
    // its contents now belong to dest or are freed, and the caller must not clear it again.
    const HRESULT hr = VariantClear(dest);
    if (FAILED(hr)) {
        VariantClear(&value);
        return hr;
    }
    *dest = value;
    return S_OK;
}

}  // namespace

void VariantInit(VARIANTARG* value)
{
    if (!value) return;
    // Nothing is freed and the data bytes stay as they are, so use this only on a VARIANT that
    // owns nothing.
    value->vt = VT_EMPTY;
    value->wReserved1 = value->wReserved2 = value->wReserved3 = 0;
}

HRESULT VariantClear(VARIANTARG* value)
{
    if (!value) return E_INVALIDARG;
    const VARTYPE vt = value->vt;
    // Refuses an unknown type instead of guessing what to free. A VARIANT must have gone through
    // VariantInit first, as random bytes could also look like a valid type.
    if (!IsValidVarType(vt)) return DISP_E_BADVARTYPE;
    // A by-reference VARIANT does not own what it points to and is only reset.
    if (!(vt & VT_BYREF)) {
        if (vt & VT_ARRAY) {
            if (value->parray) {
                const HRESULT hr = SafeArrayDestroy(value->parray);
                // A locked array stays in the VARIANT with its type, so the clear can be repeated
                // after the unlock.
                if (FAILED(hr)) return hr;
            }
        } else if (vt == VT_BSTR) {
            SysFreeString(value->bstrVal);
        } else if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
            // Serves VT_DISPATCH too: both pointers share the same place in the union, and Release
            // comes from IUnknown.
            if (value->punkVal) value->punkVal->Release();
        }
    }
    VariantInit(value);
    return S_OK;
}

HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* source)
{
    if (!dest || !source) return E_INVALIDARG;
    const VARTYPE vt = source->vt;
    if (!IsValidVarType(vt)) return DISP_E_BADVARTYPE;
    if (dest == source) return S_OK;
    // Copy first: the source may live inside what dest owns.
    VARIANT copy = *source;
    // For a by-reference source the pointer alone is copied, so both VARIANTs then refer to the
    // same variable.
    if (!(vt & VT_BYREF)) {
        if (vt & VT_ARRAY) {
            if (source->parray) {
                const HRESULT hr = SafeArrayCopy(source->parray, &copy.parray);
                // The copied struct still carries the source's pointer here, so returning without
                // clearing it is what keeps the source's array alive.
                if (FAILED(hr)) return hr;
            }
        } else if (vt == VT_BSTR) {
            if (source->bstrVal) {
                copy.bstrVal = CopyBstr(source->bstrVal);
                if (!copy.bstrVal) return E_OUTOFMEMORY;
            }
        } else if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
            // The copied pointer is a second owner and needs its own reference before dest lets go
            // of its old value, which may be the same object.
            if (copy.punkVal) copy.punkVal->AddRef();
        }
    }
    return MoveInto(dest, copy);
}

HRESULT VariantCopyInd(VARIANT* dest, const VARIANTARG* source)
{
    if (!dest || !source) return E_INVALIDARG;
    const VARTYPE vt = source->vt;
    if (!(vt & VT_BYREF)) return VariantCopy(dest, source);
    if (!IsValidVarType(vt)) return DISP_E_BADVARTYPE;
    if (!source->byref) return E_POINTER;
    const VARTYPE base = vt & ~VT_BYREF;
    VARIANT copy;
    VariantInit(&copy);
    HRESULT hr = S_OK;
    if (base == VT_VARIANT) {
        const VARIANT* inner = source->pvarVal;
        // Refusing a reference to a further VARIANT reference limits the recursion to one more
        // level and rules out an endless cycle.
        if (inner->vt == (VT_VARIANT | VT_BYREF)) return E_INVALIDARG;
        hr = VariantCopyInd(&copy, inner);
    } else {
        // Borrows the referenced value only to give VariantCopy something to duplicate. It must
        // not be cleared, as that would free the caller's data.
        VARIANT shallow;
        VariantInit(&shallow);
        if (base == VT_DECIMAL)
            shallow.decVal = *source->pdecVal;
        else
            std::memcpy(&shallow.llVal, source->byref, ReferencedSize(base));
        // Set after the data because assigning decVal overwrites the type field.
        shallow.vt = base;
        hr = VariantCopy(&copy, &shallow);
    }
    if (FAILED(hr)) return hr;
    // By now copy is independent of the source, so clearing dest is harmless even if dest owned
    // the storage that source refers to.
    return MoveInto(dest, copy);
}

HRESULT VariantChangeType(VARIANTARG* dest, const VARIANTARG* source, USHORT, VARTYPE vt)
{
    if (!dest || !source) return E_INVALIDARG;
    // The target cannot be by reference, since there would be no variable for the result to point
    // to.
    if (!IsValidVarType(source->vt) || !IsValidVarType(vt) || (vt & VT_BYREF)) return DISP_E_BADVARTYPE;
    // Only a by-reference source is copied first; any other is read in place
    // (before dest, which may be the source, is cleared).
    VARIANT value;
    VariantInit(&value);
    HRESULT hr = S_OK;
    if (source->vt & VT_BYREF) {
        hr = VariantCopyInd(&value, source);
        if (FAILED(hr)) return hr;
    }
    VARIANT result;
    VariantInit(&result);
    hr = Convert((source->vt & VT_BYREF) ? value : *source, vt, result);
    // Frees the resolved copy on both outcomes; for a source that was not by reference it is still
    // empty and this does nothing.
    VariantClear(&value);
    if (FAILED(hr)) return hr;
    // An in-place change works because result no longer depends on source when dest is cleared.
    return MoveInto(dest, result);
}

HRESULT VariantChangeTypeEx(VARIANTARG* dest, const VARIANTARG* source, LCID, USHORT flags, VARTYPE vt)
{
    // Gives the same result for every locale, because the locale id is not passed on.
    return VariantChangeType(dest, source, flags, vt);
}
