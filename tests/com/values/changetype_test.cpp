/*
 * Checks how VariantChangeType turns one VARIANT type into another: range limits, rounding, text
 * grammar, dates, and the values it has to refuse. Most tests are tables of source, target type
 * and expected result, run through Convert, which performs the conversion under test and then a
 * second one to text, so that one string comparison serves different target types. Status takes
 * the same path when just the HRESULT matters. Where the stored bits or the type tag matter, a
 * test calls VariantChangeType itself and reads the VARIANT. Text, Dec and Cy build the sources.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "com/com.h"
#include "tamlib/strconv.h"

namespace {

_variant_t Text(const char16_t* s) { return _variant_t(s); }

_variant_t Dec(const char16_t* s)
{
    _variant_t v;
    EXPECT_EQ(VarDecFromStr(s, 0, 0, &v.decVal), S_OK) << TamLib500::ToUtf8(s);
    // decVal shares its storage with the whole VARIANT, vt included, so the tag is set after the
    // parse. Set before it, the tag would depend on the parser leaving those two bytes alone.
    v.vt = VT_DECIMAL;
    return v;
}

// raw counts ten-thousandths, the unit of CY: Cy(25000) is 2.5 and Cy(-5) is -0.0005.
_variant_t Cy(int64_t raw)
{
    CY c;
    c.int64 = raw;
    return _variant_t(c);
}

// The value converted to text, or the failure's HRESULT as text.
std::string Convert(const VARIANT& source, VARTYPE vt, HRESULT* hrOut = nullptr)
{
    VARIANT out;
    // The destination must be a valid VARIANT before the call, because its old content is released
    // when the result is stored. Uninitialised bytes could pass for a string to free.
    VariantInit(&out);
    HRESULT hr = VariantChangeType(&out, &source, 0, vt);
    // Handed out before hr is reused for the text step, so the caller sees the conversion under
    // test. Status(null, VT_NULL) can thus be S_OK although a VT_NULL has no text form and the
    // returned string is "no text".
    if (hrOut) *hrOut = hr;
    // A failed conversion leaves its destination as it was, so out is still empty here and owns
    // nothing that needs clearing.
    if (FAILED(hr)) return "hr";
    VARIANT text;
    VariantInit(&text);
    hr = VariantChangeType(&text, &out, 0, VT_BSTR);
    // SysStringLen supplies the length, so the text is taken whole even if it contains a zero
    // character.
    std::string result = SUCCEEDED(hr) ? TamLib500::ToUtf8(std::u16string(text.bstrVal, SysStringLen(text.bstrVal))) : "no text";
    VariantClear(&text);
    VariantClear(&out);
    return result;
}

HRESULT Status(const VARIANT& source, VARTYPE vt)
{
    HRESULT hr = S_OK;
    Convert(source, vt, &hr);
    return hr;
}

}  // namespace

// A value at the limit of the target type converts; one just past it gives DISP_E_OVERFLOW instead
// of wrapping. As a double, 9.2233720368547758e18 is exactly 2^63, one more than VT_I8 holds,
// while its negative is exactly the minimum and fits. NaN and infinity count as overflow too. The
// largest Cy is 922337203685477.5807, which rounds up to 922337203685478.
TEST(ChangeType, IntegerBoundaries)
{
    struct Case {
        _variant_t source;
        VARTYPE vt;
        HRESULT hr;
        const char* text;
    } cases[] = {
        {_variant_t(127), VT_I1, S_OK, "127"},
        {_variant_t(128), VT_I1, DISP_E_OVERFLOW, ""},
        {_variant_t(-128), VT_I1, S_OK, "-128"},
        {_variant_t(-129), VT_I1, DISP_E_OVERFLOW, ""},
        {_variant_t(255), VT_UI1, S_OK, "255"},
        {_variant_t(256), VT_UI1, DISP_E_OVERFLOW, ""},
        {_variant_t(-1), VT_UI1, DISP_E_OVERFLOW, ""},
        {_variant_t(32767), VT_I2, S_OK, "32767"},
        {_variant_t(-32769), VT_I2, DISP_E_OVERFLOW, ""},
        {_variant_t(65535), VT_UI2, S_OK, "65535"},
        {_variant_t(65536), VT_UI2, DISP_E_OVERFLOW, ""},
        {_variant_t(2147483648L), VT_I4, DISP_E_OVERFLOW, ""},
        {_variant_t(-2147483648L), VT_I4, S_OK, "-2147483648"},
        {_variant_t(-2147483648L), VT_INT, S_OK, "-2147483648"},
        {_variant_t(4294967295L), VT_UI4, S_OK, "4294967295"},
        {_variant_t(4294967296L), VT_UINT, DISP_E_OVERFLOW, ""},
        {_variant_t(-1), VT_UI4, DISP_E_OVERFLOW, ""},
        {_variant_t(std::numeric_limits<int64_t>::min()), VT_I8, S_OK, "-9223372036854775808"},
        {_variant_t(std::numeric_limits<int64_t>::min()), VT_UI8, DISP_E_OVERFLOW, ""},
        {_variant_t(std::numeric_limits<uint64_t>::max()), VT_UI8, S_OK, "18446744073709551615"},
        {_variant_t(std::numeric_limits<uint64_t>::max()), VT_I8, DISP_E_OVERFLOW, ""},
        {Text(u"9223372036854775807"), VT_I8, S_OK, "9223372036854775807"},
        {Text(u"9223372036854775808"), VT_I8, DISP_E_OVERFLOW, ""},
        {Text(u"-9223372036854775808"), VT_I8, S_OK, "-9223372036854775808"},
        {Text(u"18446744073709551616"), VT_UI8, DISP_E_OVERFLOW, ""},
        {_variant_t(9.2233720368547758e18), VT_I8, DISP_E_OVERFLOW, ""},
        {_variant_t(-9.2233720368547758e18), VT_I8, S_OK, "-9223372036854775808"},
        {_variant_t(1e300), VT_I4, DISP_E_OVERFLOW, ""},
        {_variant_t(std::nan("")), VT_I4, DISP_E_OVERFLOW, ""},
        {_variant_t(std::numeric_limits<double>::infinity()), VT_UI8, DISP_E_OVERFLOW, ""},
        {Dec(u"79228162514264337593543950335"), VT_I8, DISP_E_OVERFLOW, ""},
        {Cy(std::numeric_limits<int64_t>::max()), VT_I8, S_OK, "922337203685478"},
    };
    for (const auto& c : cases) {
        HRESULT hr = S_OK;
        const std::string text = Convert(c.source, c.vt, &hr);
        EXPECT_EQ(hr, c.hr) << c.text << " to " << c.vt;
        // On failure Convert returns "hr", which does not match the empty text in the failing
        // rows, so the text is compared for successes only.
        if (c.hr == S_OK) {
            EXPECT_EQ(text, c.text) << " to " << c.vt;
        }
    }
}

// Ties go to the even neighbour whatever the source type: 2.5 gives 2 and 3.5 gives 4. Text has to
// be judged on all its digits: 2.5000000000000000000000000000001 is past the tie and gives 3, but
// read as a double first it would become exactly 2.5 and give 2. Dec(u"-0.5") rounds to a plain 0
// without a sign.
TEST(ChangeType, RoundsHalfToEven)
{
    struct Case {
        _variant_t source;
        const char* text;
    } cases[] = {
        {_variant_t(2.5), "2"},   {_variant_t(3.5), "4"},     {_variant_t(-2.5), "-2"},
        {_variant_t(2.4999), "2"}, {_variant_t(-2.51), "-3"}, {Text(u"0.5"), "0"},
        {Text(u"1.5"), "2"},       {Text(u"2.5000000000000000000000000000001"), "3"},
        {Cy(25000), "2"},          {Cy(35000), "4"},           {Cy(-15001), "-2"},
        {Dec(u"-0.5"), "0"},       {Dec(u"12.5"), "12"},       {Dec(u"13.5"), "14"},
    };
    for (const auto& c : cases) EXPECT_EQ(Convert(c.source, VT_I4), c.text) << c.text;
}

// Malformed text is a type mismatch, while well-formed text that is too large is an overflow.
// Spaces may surround a number but not split it, digits may be absent on one side of the point but
// not on both, and an exponent needs digits. Too small is no error: 1e-400 becomes 0. For VT_CY,
// 0.00005 is half a unit and ties to 0, while 0.00015 is 1.5 units and ties to 2, printed as
// 0.0002.
TEST(ChangeType, TextParsing)
{
    struct Case {
        const char16_t* text;
        VARTYPE vt;
        HRESULT hr;
        const char* result;
    } cases[] = {
        {u"12x", VT_I4, DISP_E_TYPEMISMATCH, ""},
        {u"12x", VT_R8, DISP_E_TYPEMISMATCH, ""},
        {u"12x", VT_CY, DISP_E_TYPEMISMATCH, ""},
        {u"12x", VT_DECIMAL, DISP_E_TYPEMISMATCH, ""},
        {u"", VT_I4, DISP_E_TYPEMISMATCH, ""},
        {u" ", VT_R8, DISP_E_TYPEMISMATCH, ""},
        {u"-", VT_I4, DISP_E_TYPEMISMATCH, ""},
        {u".", VT_R8, DISP_E_TYPEMISMATCH, ""},
        {u"1e", VT_R8, DISP_E_TYPEMISMATCH, ""},
        {u"1,5", VT_R8, DISP_E_TYPEMISMATCH, ""},
        {u"1 2", VT_I4, DISP_E_TYPEMISMATCH, ""},
        {u"0x10", VT_I4, DISP_E_TYPEMISMATCH, ""},
        {u"  42  ", VT_I4, S_OK, "42"},
        {u"+7", VT_I2, S_OK, "7"},
        {u"-0", VT_I4, S_OK, "0"},
        {u"1.5e3", VT_I4, S_OK, "1500"},
        {u"1.5E-1", VT_R8, S_OK, "0.15"},
        {u".5", VT_R8, S_OK, "0.5"},
        {u"5.", VT_R8, S_OK, "5"},
        {u"1e400", VT_R8, DISP_E_OVERFLOW, ""},
        {u"1e-400", VT_R8, S_OK, "0"},
        {u"3.4e38", VT_R4, S_OK, "3.4E+38"},
        {u"3.5e38", VT_R4, DISP_E_OVERFLOW, ""},
        {u"123.456789", VT_CY, S_OK, "123.4568"},
        {u"0.00005", VT_CY, S_OK, "0"},
        {u"0.00015", VT_CY, S_OK, "0.0002"},
        {u"1e-40", VT_DECIMAL, S_OK, "0"},
        {u"-1.5e2", VT_DECIMAL, S_OK, "-150"},
    };
    for (const auto& c : cases) {
        HRESULT hr = S_OK;
        const std::string text = Convert(Text(c.text), c.vt, &hr);
        // The HRESULT is checked for every row, so a row that fails with the wrong code is caught
        // as well.
        EXPECT_EQ(hr, c.hr) << TamLib500::ToUtf8(c.text) << " to " << c.vt;
        if (c.hr == S_OK) {
            EXPECT_EQ(text, c.result) << TamLib500::ToUtf8(c.text);
        }
    }
}

// Doubles print with at most 15 significant digits, so 1.0 / 3 stops after fifteen threes, and an
// exponent has a sign and at least two digits, as in 1.5E-07. A float prints from its own
// precision: 0.1f is "0.1", not the longer digits it shows once widened to double. Trailing zeros
// of currency and decimal are dropped, and negative zero loses its sign.
TEST(ChangeType, NumbersToText)
{
    struct Case {
        _variant_t source;
        const char* text;
    } cases[] = {
        {_variant_t(0.1), "0.1"},
        {_variant_t(-1234.5), "-1234.5"},
        {_variant_t(1e20), "1E+20"},
        {_variant_t(1.5e-7), "1.5E-07"},
        {_variant_t(1.0 / 3), "0.333333333333333"},
        {_variant_t(-0.0), "0"},
        {_variant_t(0.1f), "0.1"},
        {_variant_t(static_cast<char>(-5)), "-5"},
        {_variant_t(static_cast<unsigned char>(250)), "250"},
        {Cy(12345678), "1234.5678"},
        {Cy(120000), "12"},
        {Cy(-5), "-0.0005"},
        {Cy(std::numeric_limits<int64_t>::min()), "-922337203685477.5808"},
        {Dec(u"1.50"), "1.5"},
        {Dec(u"-0.0000000000000000000000000001"), "-0.0000000000000000000000000001"},
        {Dec(u"79228162514264337593543950335"), "79228162514264337593543950335"},
        {_variant_t(true), "True"},
        {_variant_t(false), "False"},
        {_variant_t(), ""},
    };
    // With VT_BSTR as target, the second step inside Convert is a string to string conversion, so
    // the text seen is that of the first step.
    for (const auto& c : cases) EXPECT_EQ(Convert(c.source, VT_BSTR), c.text);
}

// Words match in any letter case and may have spaces around them; other text must parse as a
// number. Non-zero means true without rounding to an integer first: 0.5 is true although it would
// round to 0, and so is Cy(1), which is 0.0001.
TEST(ChangeType, Booleans)
{
    struct Case {
        _variant_t source;
        HRESULT hr;
        VARIANT_BOOL value;
    } cases[] = {
        {Text(u"True"), S_OK, VARIANT_TRUE},   {Text(u"tRUE"), S_OK, VARIANT_TRUE},
        {Text(u"false"), S_OK, VARIANT_FALSE}, {Text(u"0"), S_OK, VARIANT_FALSE},
        {Text(u" True "), S_OK, VARIANT_TRUE}, {Text(u"Truex"), DISP_E_TYPEMISMATCH, 0},
        {Text(u"-1"), S_OK, VARIANT_TRUE},     {Text(u"0.5"), S_OK, VARIANT_TRUE},
        {Text(u"yes"), DISP_E_TYPEMISMATCH, 0}, {Text(u""), DISP_E_TYPEMISMATCH, 0},
        {_variant_t(2), S_OK, VARIANT_TRUE},   {_variant_t(0.0), S_OK, VARIANT_FALSE},
        {Dec(u"0.00"), S_OK, VARIANT_FALSE},   {Cy(1), S_OK, VARIANT_TRUE},
        {_variant_t(), S_OK, VARIANT_FALSE},
    };
    for (const auto& c : cases) {
        VARIANT out;
        VariantInit(&out);
        EXPECT_EQ(VariantChangeType(&out, &c.source, 0, VT_BOOL), c.hr);
        if (c.hr == S_OK) {
            EXPECT_EQ(out.vt, VT_BOOL);
            // Compared with the exact VARIANT_BOOL, so a true stored as 1 instead of -1 fails
            // here.
            EXPECT_EQ(out.boolVal, c.value);
        }
    }
    // Back to numbers: VARIANT_TRUE is -1.
    EXPECT_EQ(Convert(_variant_t(true), VT_I4), "-1");
    // -1 does not fit an unsigned byte, so this fails instead of wrapping to 255.
    EXPECT_EQ(Convert(_variant_t(true), VT_UI1, nullptr), "hr");
}

// Converts to text and back to the original type and expects the same value. The list holds the
// extremes of the integer types, of currency and of decimal, where a detour through double would
// lose digits. The date -1.5 covers negative dates, whose fraction still counts forward in the
// day.
TEST(ChangeType, RoundTripsThroughText)
{
    const _variant_t values[] = {
        _variant_t(static_cast<char>(-128)), _variant_t(static_cast<unsigned char>(255)),
        _variant_t(static_cast<int16_t>(-32768)), _variant_t(static_cast<uint16_t>(65535)),
        _variant_t(std::numeric_limits<int32_t>::min()), _variant_t(std::numeric_limits<uint32_t>::max()),
        _variant_t(std::numeric_limits<int64_t>::min()), _variant_t(std::numeric_limits<uint64_t>::max()),
        _variant_t(-1.25), _variant_t(0.5f), Cy(std::numeric_limits<int64_t>::max()),
        Cy(std::numeric_limits<int64_t>::min()), Dec(u"-79228162514264337593543950335"),
        Dec(u"0.0000000000000000000000000001"), _variant_t(true), _variant_t(false),
        _variant_t(36526.5, VT_DATE), _variant_t(-1.5, VT_DATE),
    };
    for (const auto& v : values) {
        VARIANT text, back;
        VariantInit(&text);
        VariantInit(&back);
        // Fatal on failure, because the way back would otherwise start from a VARIANT without
        // text.
        ASSERT_EQ(VariantChangeType(&text, &v, 0, VT_BSTR), S_OK) << v.vt;
        ASSERT_EQ(VariantChangeType(&back, &text, 0, v.vt), S_OK) << TamLib500::ToUtf8(text.bstrVal);
        EXPECT_EQ(back.vt, v.vt);
        if (v.vt == VT_DECIMAL) {
            // Compared by value, since equal decimals may differ in scale, such as 1 and 1.000.
            EXPECT_EQ(VarDecCmp(&back.decVal, &v.decVal), VARCMP_EQ);
        } else {
            // The value members start at the same address, so comparing raw bytes from llVal works
            // for all of these types, provided it stops at the type's own width. Bytes beyond it
            // are not part of the value: a VT_I2 compares 2 bytes, a VT_DATE all 8.
            const size_t width = v.vt == VT_I1 || v.vt == VT_UI1 ? 1
                                 : v.vt == VT_I2 || v.vt == VT_UI2 || v.vt == VT_BOOL ? 2
                                 : v.vt == VT_I4 || v.vt == VT_UI4 || v.vt == VT_R4 ? 4
                                                                                     : 8;
            EXPECT_EQ(std::memcmp(&back.llVal, &v.llVal, width), 0) << TamLib500::ToUtf8(text.bstrVal);
        }
        // text owns the string allocated in this pass, so it is released before the next one.
        VariantClear(&text);
    }
}

// These conversions must not pass through double, which holds about 15 to 17 digits where currency
// needs 19 and decimal up to 29.
TEST(ChangeType, ExactBetweenDecimalCurrencyAndIntegers)
{
    EXPECT_EQ(Convert(Cy(std::numeric_limits<int64_t>::max()), VT_DECIMAL), "922337203685477.5807");
    EXPECT_EQ(Convert(Dec(u"922337203685477.5807"), VT_CY), "922337203685477.5807");
    // The tie between .5807 and .5808 goes to the even .5808, which is one unit above the largest
    // currency value.
    EXPECT_EQ(Status(Dec(u"922337203685477.58075"), VT_CY), DISP_E_OVERFLOW);
    EXPECT_EQ(Convert(Dec(u"-922337203685477.58085"), VT_CY), "-922337203685477.5808");
    // The same tie on the negative side fits, because the minimum is -922337203685477.5808.
    EXPECT_EQ(Convert(Dec(u"-922337203685477.58075"), VT_CY), "-922337203685477.5808");
    EXPECT_EQ(Convert(_variant_t(std::numeric_limits<uint64_t>::max()), VT_DECIMAL), "18446744073709551615");
    EXPECT_EQ(Convert(Dec(u"18446744073709551615"), VT_UI8), "18446744073709551615");
    // Scaled by 10000 this is 9223372036854780000, above the int64 maximum of 9223372036854775807.
    // The next row's 922337203685477 stays within it.
    EXPECT_EQ(Status(_variant_t(922337203685478L), VT_CY), DISP_E_OVERFLOW);
    EXPECT_EQ(Convert(_variant_t(-922337203685477L), VT_CY), "-922337203685477");
    // The largest decimal is about 7.92e28, so 1e29 is refused and 7.9e28 below still fits.
    EXPECT_EQ(Status(_variant_t(1e29), VT_DECIMAL), DISP_E_OVERFLOW);
    EXPECT_EQ(Convert(_variant_t(7.9e28), VT_DECIMAL), "79000000000000000000000000000");
}

// Day 0 is 1899-12-30. For negative dates the whole part counts days back while the fraction
// counts forward within the day, so noon on 1899-12-29 is -1.5, not -0.5. A time alone lands on
// day 0. Text of the right shape with a field out of range, such as month 13 or hour 24, is an
// overflow; text of another shape, including a bare number, is a type mismatch. Years run from 100
// to 9999.
TEST(ChangeType, Dates)
{
    struct Case {
        const char16_t* text;
        HRESULT hr;
        double date;
    } cases[] = {
        {u"1899-12-30", S_OK, 0.0},
        {u"1899-12-30 00:00:00", S_OK, 0.0},
        {u"1899-12-29 12:00:00", S_OK, -1.5},
        {u"2000-01-01 12:00", S_OK, 36526.5},
        {u"2000-01-01T06:00:00", S_OK, 36526.25},
        {u"18:00:00", S_OK, 0.75},
        {u"6:00", S_OK, 0.25},
        {u"0100-01-01", S_OK, -657434.0},
        {u" 9999-12-31 ", S_OK, 2958465.0},
        {u"2000-02-30", DISP_E_OVERFLOW, 0},
        {u"2000-13-01", DISP_E_OVERFLOW, 0},
        {u"0099-12-31", DISP_E_OVERFLOW, 0},
        {u"2000-01-01 24:00:00", DISP_E_OVERFLOW, 0},
        {u"2000-01-01 12:60", DISP_E_OVERFLOW, 0},
        {u"2000-1-1x", DISP_E_TYPEMISMATCH, 0},
        {u"01/02/2000", DISP_E_TYPEMISMATCH, 0},
        {u"36526", DISP_E_TYPEMISMATCH, 0},
        {u"", DISP_E_TYPEMISMATCH, 0},
        {u"12:", DISP_E_TYPEMISMATCH, 0},
    };
    for (const auto& c : cases) {
        _variant_t source(c.text);
        VARIANT out;
        VariantInit(&out);
        EXPECT_EQ(VariantChangeType(&out, &source, 0, VT_DATE), c.hr) << TamLib500::ToUtf8(c.text);
        if (c.hr == S_OK) {
            EXPECT_DOUBLE_EQ(out.date, c.date) << TamLib500::ToUtf8(c.text);
        }
    }
    EXPECT_EQ(Convert(_variant_t(-1.5, VT_DATE), VT_BSTR), "1899-12-29 12:00:00");
    // 0.99998843 of a day is about 86399.0004 seconds, which prints as the last second of the last
    // valid day.
    EXPECT_EQ(Convert(_variant_t(2958465.99998843, VT_DATE), VT_BSTR), "9999-12-31 23:59:59");
    // Midnight on day 0 still prints both date and time.
    EXPECT_EQ(Convert(_variant_t(0.0, VT_DATE), VT_BSTR), "1899-12-30 00:00:00");
    EXPECT_EQ(Convert(_variant_t(36526.75), VT_DATE), "2000-01-01 18:00:00");
    EXPECT_EQ(Status(_variant_t(3e6), VT_DATE), DISP_E_OVERFLOW);
    // One day before 0100-01-01, which is -657434.
    EXPECT_EQ(Status(_variant_t(-657435.0), VT_DATE), DISP_E_OVERFLOW);
    EXPECT_EQ(Convert(_variant_t(36526.5, VT_DATE), VT_R8), "36526.5");
    // A date becomes an integer by the same rounding as a double: 36526.5 is a tie and goes to the
    // even 36526.
    EXPECT_EQ(Convert(_variant_t(36526.5, VT_DATE), VT_I4), "36526");
}

TEST(ChangeType, EmptyNullErrorAndInterfaces)
{
    const _variant_t empty;
    // An empty VARIANT converts to the zero of the target type; for VT_DATE that zero is the base
    // date.
    for (VARTYPE vt : {VT_I1, VT_UI1, VT_I2, VT_UI2, VT_I4, VT_UI4, VT_I8, VT_UI8, VT_INT, VT_UINT, VT_R4, VT_R8,
                       VT_CY, VT_DECIMAL, VT_DATE})
        EXPECT_EQ(Convert(empty, vt), vt == VT_DATE ? "1899-12-30 00:00:00" : "0") << vt;
    _variant_t null;
    // VT_NULL carries no value, so changing the tag is enough to make one.
    null.vt = VT_NULL;
    for (VARTYPE vt : {VT_I4, VT_BSTR, VT_BOOL, VT_EMPTY, VT_DATE})
        EXPECT_EQ(Status(null, vt), DISP_E_TYPEMISMATCH) << vt;
    EXPECT_EQ(Status(null, VT_NULL), S_OK);
    // Empty and null are kept apart: empty converts to zeros, yet it does not become VT_NULL.
    EXPECT_EQ(Status(empty, VT_NULL), DISP_E_TYPEMISMATCH);
    _variant_t error(5, VT_ERROR);
    EXPECT_EQ(Status(error, VT_I4), DISP_E_TYPEMISMATCH);
    // An error code converts to its own type, but not to a number, and a number does not become an
    // error code.
    EXPECT_EQ(Status(error, VT_ERROR), S_OK);
    EXPECT_EQ(Status(_variant_t(5), VT_ERROR), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(Status(_variant_t(5), VT_UNKNOWN), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(Status(_variant_t(static_cast<IUnknown*>(nullptr)), VT_I4), DISP_E_TYPEMISMATCH);
    VARIANT out;
    VariantInit(&out);
    const _variant_t unknown(static_cast<IUnknown*>(nullptr));
    // With a null pointer there is no object to ask for IDispatch, so the change of type succeeds.
    EXPECT_EQ(VariantChangeType(&out, &unknown, 0, VT_DISPATCH), S_OK);
    EXPECT_EQ(out.vt, VT_DISPATCH);
}

TEST(ChangeType, ArgumentsAndInPlace)
{
    _variant_t v(u"123");
    // Source and destination are the same object, so the string must be read before the result
    // replaces it.
    EXPECT_EQ(VariantChangeType(&v, &v, 0, VT_I2), S_OK);
    EXPECT_EQ(v.vt, VT_I2);
    EXPECT_EQ(v.iVal, 123);
    EXPECT_EQ(VariantChangeType(&v, &v, 0, VT_UI1 | VT_BYREF), DISP_E_BADVARTYPE);
    // A target that is no usable type gives DISP_E_BADVARTYPE, as a by-reference one does. An
    // array type is known but cannot be made from a number, so the next check expects a mismatch.
    EXPECT_EQ(VariantChangeType(&v, &v, 0, 15), DISP_E_BADVARTYPE);
    EXPECT_EQ(VariantChangeType(&v, &v, 0, VT_ARRAY | VT_UI1), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(VariantChangeType(nullptr, &v, 0, VT_I4), E_INVALIDARG);
    EXPECT_EQ(VariantChangeType(&v, nullptr, 0, VT_I4), E_INVALIDARG);
    // A failure leaves the destination as it was.
    _variant_t dest(u"kept");
    const _variant_t bad(u"x");
    EXPECT_EQ(VariantChangeType(&dest, &bad, 0, VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(std::u16string(dest.bstrVal), u"kept");
    // By-reference sources are read through.
    int32_t target = 77;
    VARIANT ref;
    VariantInit(&ref);
    ref.vt = VT_I4 | VT_BYREF;
    // ref only points at target and does not own it, so target has to outlive the call and ref
    // needs no clearing.
    ref.byref = &target;
    // The Ex form takes a locale before the flags. The string that dest still holds is replaced by
    // the result.
    EXPECT_EQ(VariantChangeTypeEx(&dest, &ref, 0x409, 0, VT_BSTR), S_OK);
    EXPECT_EQ(std::u16string(dest.bstrVal), u"77");
}
