/*
 * Checks the decimal, currency and date primitives directly, beneath VariantChangeType: parsing,
 * formatting, rounding, comparison and the arguments they refuse. The tests are mostly tables of
 * input, expected HRESULT and expected value. D and the two Str overloads carry values between
 * text and the binary forms, so a fault in VarDecFromStr or VarBstrFromDec can show up in tests of
 * other functions. Fields such as sign, scale and Lo64 are read directly where the text would hide
 * a difference.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "com/com.h"
#include "tamlib/strconv.h"

namespace {

// Parses a decimal for use as test input. A parse failure is recorded with the offending text but
// does not stop the calling test.
DECIMAL D(const char16_t* text)
{
    DECIMAL d{};
    EXPECT_EQ(VarDecFromStr(text, 0, 0, &d), S_OK) << TamLib500::ToUtf8(text);
    return d;
}

std::string Str(const DECIMAL& d)
{
    BSTR b = nullptr;
    if (FAILED(VarBstrFromDec(&d, 0, 0, &b))) return "fail";
    std::string s = TamLib500::ToUtf8(std::u16string(b, SysStringLen(b)));
    // The formatting call allocates the string and the caller owns it; s already holds its own
    // copy.
    SysFreeString(b);
    return s;
}

// Takes the raw currency count in ten-thousandths, so Str(-10000) is "-1" and Str(5) is "0.0005".
std::string Str(int64_t cy)
{
    CY c;
    c.int64 = cy;
    BSTR b = nullptr;
    if (FAILED(VarBstrFromCy(c, 0, 0, &b))) return "fail";
    std::string s = TamLib500::ToUtf8(std::u16string(b, SysStringLen(b)));
    SysFreeString(b);
    return s;
}

// Also the plain int64 limits, and used as such in the integer tests below.
constexpr int64_t CY_MAX = std::numeric_limits<int64_t>::max();
constexpr int64_t CY_MIN = std::numeric_limits<int64_t>::min();

}  // namespace

// A decimal is a 96-bit integer, at most 79228162514264337593543950335, divided by a power of ten
// from 0 to 28. Digits that do not fit behind the point are rounded half to even, while a whole
// part that does not fit is an overflow. With 29 nines, the integer would exceed 96 bits, so one
// digit goes, the rest rounds up to 10^28, and at scale 27 that reads as 10.
TEST(Decimal, FromTextLimits)
{
    struct Case {
        const char16_t* text;
        HRESULT hr;
        const char* back;
        // Checked on its own because the text drops trailing zeros: "10" in the nines row still
        // has scale 27.
        int scale;
    } cases[] = {
        {u"79228162514264337593543950335", S_OK, "79228162514264337593543950335", 0},
        {u"-79228162514264337593543950335", S_OK, "-79228162514264337593543950335", 0},
        {u"79228162514264337593543950336", DISP_E_OVERFLOW, "", 0},
        {u"792281625142643375935439503350", DISP_E_OVERFLOW, "", 0},
        {u"7.9228162514264337593543950335", S_OK, "7.9228162514264337593543950335", 28},
        // 29 significant digits that do not fit 96 bits lose the last one.
        {u"9.9999999999999999999999999999", S_OK, "10", 27},
        {u"0.0000000000000000000000000001", S_OK, "0.0000000000000000000000000001", 28},
        {u"0.00000000000000000000000000005", S_OK, "0", 28},
        {u"0.00000000000000000000000000015", S_OK, "0.0000000000000000000000000002", 28},
        {u"1234567890123456789012345678.9", S_OK, "1234567890123456789012345678.9", 1},
        {u"12345678901234567890123456789.5", S_OK, "12345678901234567890123456790", 0},
        {u"1e28", S_OK, "10000000000000000000000000000", 0},
        {u"1e29", DISP_E_OVERFLOW, "", 0},
        {u"0e99999999", S_OK, "0", 0},
        {u"5e-999999999999", S_OK, "0", 28},
        {u"1e999999999999", DISP_E_OVERFLOW, "", 0},
        {u"1.5e-1", S_OK, "0.15", 2},
        {u"12x", DISP_E_TYPEMISMATCH, "", 0},
        {u"", DISP_E_TYPEMISMATCH, "", 0},
        {u"--1", DISP_E_TYPEMISMATCH, "", 0},
    };
    DECIMAL zero{};
    // Zero has no sign, neither when written as -0 nor when a tiny negative number rounds to it,
    // as the third text does.
    for (const char16_t* text : {u"-0", u"-0.000", u"-0.00000000000000000000000000001"}) {
        ASSERT_EQ(VarDecFromStr(text, 0, 0, &zero), S_OK);
        EXPECT_EQ(zero.sign, 0) << TamLib500::ToUtf8(text);
    }
    for (const auto& c : cases) {
        DECIMAL d{};
        // The huge exponents in the table must not wrap while being read: a zero stays 0 whatever
        // its exponent, 5e-999999999999 rounds to 0, and 1e999999999999 overflows.
        EXPECT_EQ(VarDecFromStr(c.text, 0, 0, &d), c.hr) << TamLib500::ToUtf8(c.text);
        if (c.hr == S_OK) {
            EXPECT_EQ(Str(d), c.back) << TamLib500::ToUtf8(c.text);
            EXPECT_EQ(d.scale, c.scale) << TamLib500::ToUtf8(c.text);
        }
    }
    DECIMAL d{};
    // Null text is an invalid argument, unlike empty text, which is a type mismatch.
    EXPECT_EQ(VarDecFromStr(nullptr, 0, 0, &d), E_INVALIDARG);
    EXPECT_EQ(VarDecFromStr(u"1", 0, 0, nullptr), E_INVALIDARG);
}

TEST(Decimal, FromIntegersAndCurrency)
{
    DECIMAL d{};
    ASSERT_EQ(VarDecFromI8(CY_MIN, &d), S_OK);
    EXPECT_EQ(Str(d), "-9223372036854775808");
    EXPECT_EQ(d.sign, DECIMAL_NEG);
    // Sign and magnitude are stored apart, so the int64 minimum needs the magnitude 2^63. That
    // fits unsigned Lo64 but not a positive int64, so negating the input as a signed number would
    // overflow.
    EXPECT_EQ(d.Lo64, 9223372036854775808u);
    ASSERT_EQ(VarDecFromUI8(std::numeric_limits<uint64_t>::max(), &d), S_OK);
    EXPECT_EQ(Str(d), "18446744073709551615");
    ASSERT_EQ(VarDecFromI4(-5, &d), S_OK);
    EXPECT_EQ(d.Lo64, 5u);
    EXPECT_EQ(d.sign, DECIMAL_NEG);
    EXPECT_EQ(d.scale, 0);
    CY c;
    c.int64 = CY_MIN;
    ASSERT_EQ(VarDecFromCy(c, &d), S_OK);
    EXPECT_EQ(Str(d), "-922337203685477.5808");
    // The raw currency count becomes the integer and the scale of 4 places the point, so nothing
    // is rounded.
    EXPECT_EQ(d.scale, 4);
    // The first u16 is left alone, so a VARIANT keeps its type.
    VARIANT v;
    // vt lies in the same bytes as the start of decVal, so it is set first to show that the
    // conversion does not overwrite it.
    v.vt = VT_DECIMAL;
    VarDecFromI4(7, &v.decVal);
    EXPECT_EQ(v.vt, VT_DECIMAL);
    EXPECT_EQ(VarDecFromI8(1, nullptr), E_INVALIDARG);
}

TEST(Decimal, FromDoubleKeepsFifteenDigits)
{
    struct Case {
        double value;
        HRESULT hr;
        const char* text;
    } cases[] = {
        {0.1, S_OK, "0.1"},
        {-1234.5678, S_OK, "-1234.5678"},
        {1.0 / 3, S_OK, "0.333333333333333"},
        {1e-30, S_OK, "0"},
        {1.23456789012345678e20, S_OK, "123456789012346000000"},
        {7.9e28, S_OK, "79000000000000000000000000000"},
        {8e28, DISP_E_OVERFLOW, ""},
        {std::nan(""), DISP_E_OVERFLOW, ""},
        {-std::numeric_limits<double>::infinity(), DISP_E_OVERFLOW, ""},
    };
    for (const auto& c : cases) {
        DECIMAL d{};
        EXPECT_EQ(VarDecFromR8(c.value, &d), c.hr) << c.value;
        if (c.hr == S_OK) {
            EXPECT_EQ(Str(d), c.text);
        }
    }
}

TEST(Decimal, ToDoubleIsNearest)
{
    struct Case {
        const char16_t* text;
        double value;
    } cases[] = {
        {u"0.1", 0.1},
        {u"79228162514264337593543950335", 7.9228162514264337593543950335e28},
        {u"0.0000000000000000000000000001", 1e-28},
        {u"-9007199254740993", -9007199254740992.0},  // ties to even in binary
        {u"123456.789", 123456.789},
    };
    for (const auto& c : cases) {
        double out = 0;
        const DECIMAL d = D(c.text);
        ASSERT_EQ(VarR8FromDec(&d, &out), S_OK);
        // Exact equality, without tolerance: the result must be the double nearest to the decimal,
        // so an error in the last bit fails.
        EXPECT_EQ(out, c.value) << TamLib500::ToUtf8(c.text);
    }
}

// Rounds toward negative infinity, not toward zero: -1.5 gives -2 and even -0.0001 gives -1. Whole
// numbers stay as they are, up to the largest magnitude.
TEST(Decimal, IntegerPartRoundsDown)
{
    struct Case {
        const char16_t* in;
        const char* out;
    } cases[] = {{u"1.5", "1"},  {u"-1.5", "-2"}, {u"-2", "-2"},          {u"-0.0001", "-1"},
                 {u"0.9", "0"}, {u"7.9228162514264337593543950335", "7"}, {u"-79228162514264337593543950335", "-79228162514264337593543950335"}};
    for (const auto& c : cases) {
        DECIMAL out{};
        const DECIMAL in = D(c.in);
        ASSERT_EQ(VarDecInt(&in, &out), S_OK);
        EXPECT_EQ(Str(out), c.out) << TamLib500::ToUtf8(c.in);
        // The fraction must be gone, not just zero; the text alone would not show leftover zeros.
        EXPECT_EQ(out.scale, 0);
    }
}

// Values are compared, not representations, so 1 equals 1.000 and 0 equals -0.00. Bringing
// 79228162514264337593543950335 to the scale of 28 used by the other operand takes far more than
// 96 bits, so the comparison must not overflow on the way.
TEST(Decimal, Compare)
{
    struct Case {
        const char16_t* a;
        const char16_t* b;
        HRESULT order;
    } cases[] = {
        {u"1", u"1.000", VARCMP_EQ},
        {u"0", u"-0.00", VARCMP_EQ},
        {u"-1", u"1", VARCMP_LT},
        {u"-1", u"-2", VARCMP_GT},
        {u"0.0000000000000000000000000001", u"0", VARCMP_GT},
        {u"79228162514264337593543950335", u"7.9228162514264337593543950335", VARCMP_GT},
        {u"1.0000000000000000000000000001", u"1", VARCMP_GT},
        {u"-1.0000000000000000000000000001", u"-1", VARCMP_LT},
        {u"12.5", u"12.49", VARCMP_GT},
    };
    for (const auto& c : cases) {
        const DECIMAL a = D(c.a), b = D(c.b);
        EXPECT_EQ(VarDecCmp(&a, &b), c.order) << TamLib500::ToUtf8(c.a) << " vs " << TamLib500::ToUtf8(c.b);
        // Swapping the operands must mirror the result, which also tests the case where the other
        // side has the larger scale.
        const HRESULT reverse = c.order == VARCMP_EQ ? VARCMP_EQ : (c.order == VARCMP_LT ? VARCMP_GT : VARCMP_LT);
        EXPECT_EQ(VarDecCmp(&b, &a), reverse);
    }
    DECIMAL bad = D(u"1");
    // 28 is the largest valid scale. It is set by hand because parsing does not produce 29, and
    // comparison, conversion to double and formatting all have to refuse it.
    bad.scale = 29;
    const DECIMAL one = D(u"1");
    EXPECT_EQ(VarDecCmp(&bad, &one), E_INVALIDARG);
    EXPECT_EQ(VarDecCmp(nullptr, &one), E_INVALIDARG);
    double r = 0;
    EXPECT_EQ(VarR8FromDec(&bad, &r), E_INVALIDARG);
    BSTR b = nullptr;
    EXPECT_EQ(VarBstrFromDec(&bad, 0, 0, &b), E_INVALIDARG);
}

// Text is rounded half to even at four decimals, using all its digits. 0.00005 is an exact tie and
// gives 0, while the same number with a 1 far behind it is past the tie and gives 1 unit.
// 922337203685477.58074999 lies above the maximum but rounds down to it and is accepted.
TEST(Currency, Limits)
{
    struct Case {
        const char16_t* text;
        HRESULT hr;
        // The stored count of ten-thousandths, so 1234.5678 is 12345678.
        int64_t raw;
    } cases[] = {
        {u"922337203685477.5807", S_OK, CY_MAX},
        {u"-922337203685477.5808", S_OK, CY_MIN},
        {u"922337203685477.5808", DISP_E_OVERFLOW, 0},
        {u"-922337203685477.5809", DISP_E_OVERFLOW, 0},
        {u"922337203685477.58074999", S_OK, CY_MAX},
        {u"1234.5678", S_OK, 12345678},
        {u"0.00005", S_OK, 0},
        {u"0.00015", S_OK, 2},
        {u"0.000050000000000000000000000000000001", S_OK, 1},
        {u"-0.00006", S_OK, -1},
        {u"12x", DISP_E_TYPEMISMATCH, 0},
    };
    for (const auto& c : cases) {
        CY cy{};
        EXPECT_EQ(VarCyFromStr(c.text, 0, 0, &cy), c.hr) << TamLib500::ToUtf8(c.text);
        if (c.hr == S_OK) {
            EXPECT_EQ(cy.int64, c.raw) << TamLib500::ToUtf8(c.text);
        }
    }
    EXPECT_EQ(Str(CY_MAX), "922337203685477.5807");
    EXPECT_EQ(Str(CY_MIN), "-922337203685477.5808");
    EXPECT_EQ(Str(0), "0");
    EXPECT_EQ(Str(-10000), "-1");
    EXPECT_EQ(Str(5), "0.0005");
}

TEST(Currency, FromAndToDoubleAndDecimal)
{
    struct Case {
        double value;
        HRESULT hr;
        int64_t raw;
    } cases[] = {
        {1234.5678, S_OK, 12345678}, {123.456789, S_OK, 1234568}, {-0.00006, S_OK, -1},
        {0.00005, S_OK, 0},          {9.2e14, S_OK, 9200000000000000000}, {9.3e14, DISP_E_OVERFLOW, 0},
        {std::nan(""), DISP_E_OVERFLOW, 0},
    };
    for (const auto& c : cases) {
        CY cy{};
        EXPECT_EQ(VarCyFromR8(c.value, &cy), c.hr) << c.value;
        if (c.hr == S_OK) {
            EXPECT_EQ(cy.int64, c.raw) << c.value;
        }
    }
    CY cy;
    cy.int64 = CY_MAX;
    double d = 0;
    ASSERT_EQ(VarR8FromCy(cy, &d), S_OK);
    // The literal is itself rounded to the nearest double, and the conversion has to arrive at the
    // same one.
    EXPECT_EQ(d, 922337203685477.5807);
    cy.int64 = 12345678;
    VarR8FromCy(cy, &d);
    EXPECT_EQ(d, 1234.5678);
    // Exactly between the maximum and the next unit. The even neighbour is the one out of range,
    // so the result is an overflow.
    const DECIMAL big = D(u"922337203685477.58075");
    EXPECT_EQ(VarCyFromDec(&big, &cy), DISP_E_OVERFLOW);
    // 2.5 units, a tie that goes to the even 2.
    const DECIMAL tie = D(u"0.00025");
    ASSERT_EQ(VarCyFromDec(&tie, &cy), S_OK);
    EXPECT_EQ(cy.int64, 2);
    EXPECT_EQ(VarCyFromDec(nullptr, &cy), E_INVALIDARG);
    EXPECT_EQ(VarCyFromStr(u"1", 0, 0, nullptr), E_INVALIDARG);
    EXPECT_EQ(VarBstrFromCy(cy, 0, 0, nullptr), E_INVALIDARG);
}

// The initialisers follow the field order of SYSTEMTIME: year, month, day of week, day, hour,
// minute, second, milliseconds. The third number is therefore the weekday, left at 0 here. For
// 1899-12-29 18:00 the date is -1.75: one day back, then three quarters of a day forward.
TEST(Dates, SystemTimeRoundTrips)
{
    struct Case {
        SYSTEMTIME time;
        double date;
        WORD weekday;
    } cases[] = {
        {{1899, 12, 0, 30, 0, 0, 0, 0}, 0.0, 6},
        {{1899, 12, 0, 29, 12, 0, 0, 0}, -1.5, 5},
        {{1899, 12, 0, 29, 18, 0, 0, 0}, -1.75, 5},
        {{1900, 1, 0, 1, 6, 0, 0, 0}, 2.25, 1},
        {{2000, 1, 0, 1, 12, 0, 0, 0}, 36526.5, 6},
        {{2000, 2, 0, 29, 0, 0, 0, 0}, 36585.0, 2},
        {{100, 1, 0, 1, 0, 0, 0, 0}, -657434.0, 5},
        {{9999, 12, 0, 31, 23, 59, 59, 0}, 2958465.0 + 86399.0 / 86400.0, 5},
    };
    for (const auto& c : cases) {
        DATE d = 0;
        ASSERT_TRUE(SystemTimeToVariantTime(&c.time, &d)) << c.time.wYear;
        EXPECT_DOUBLE_EQ(d, c.date) << c.time.wYear;
        SYSTEMTIME back{};
        ASSERT_TRUE(VariantTimeToSystemTime(d, &back));
        EXPECT_EQ(back.wYear, c.time.wYear);
        EXPECT_EQ(back.wMonth, c.time.wMonth);
        EXPECT_EQ(back.wDay, c.time.wDay);
        EXPECT_EQ(back.wHour, c.time.wHour);
        EXPECT_EQ(back.wMinute, c.time.wMinute);
        EXPECT_EQ(back.wSecond, c.time.wSecond);
        // The weekday is worked out from the date, not carried over: the first row goes in with 0
        // and comes back as 6, a Saturday, counting from Sunday as 0.
        EXPECT_EQ(back.wDayOfWeek, c.weekday) << c.time.wYear;
        EXPECT_EQ(back.wMilliseconds, 0);
    }
}

// Fields out of range are refused, not carried into the next unit, so hour 24 does not become the
// next day. 1900 is no leap year, being divisible by 100 but not by 400, so its 29 February is
// refused while that of 2000 is accepted above.
TEST(Dates, RefusedValues)
{
    const SYSTEMTIME bad[] = {
        {99, 12, 0, 31, 0, 0, 0, 0},  {10000, 1, 0, 1, 0, 0, 0, 0}, {2000, 0, 0, 1, 0, 0, 0, 0},
        {2000, 13, 0, 1, 0, 0, 0, 0}, {1900, 2, 0, 29, 0, 0, 0, 0}, {2001, 4, 0, 31, 0, 0, 0, 0},
        {2000, 1, 0, 0, 0, 0, 0, 0},  {2000, 1, 0, 1, 24, 0, 0, 0}, {2000, 1, 0, 1, 0, 60, 0, 0},
        {2000, 1, 0, 1, 0, 0, 60, 0},
    };
    for (const auto& t : bad) {
        DATE d = 123;
        EXPECT_FALSE(SystemTimeToVariantTime(&t, &d)) << t.wYear << "-" << t.wMonth << "-" << t.wDay;
    }
    SYSTEMTIME t{};
    // The first two are one day before the first valid day and one day after the last. NaN fails
    // every ordered comparison, so a range check has to be written to catch it.
    for (double d : {-657435.0, 2958466.0, std::nan(""), std::numeric_limits<double>::infinity()})
        EXPECT_FALSE(VariantTimeToSystemTime(d, &t)) << d;
    EXPECT_FALSE(VariantTimeToSystemTime(0, nullptr));
    DATE d = 0;
    EXPECT_FALSE(SystemTimeToVariantTime(nullptr, &d));
}

TEST(Dates, TimesRoundToTheSecond)
{
    SYSTEMTIME t{};
    // 0.5 is noon; 0.4 of a second on top rounds down and 0.6 rounds up to the next second.
    ASSERT_TRUE(VariantTimeToSystemTime(0.5 + 0.4 / 86400, &t));
    EXPECT_EQ(t.wSecond, 0);
    ASSERT_TRUE(VariantTimeToSystemTime(0.5 + 0.6 / 86400, &t));
    EXPECT_EQ(t.wSecond, 1);
    // Almost midnight rolls over into the next day.
    ASSERT_TRUE(VariantTimeToSystemTime(1.0 - 0.1 / 86400, &t));
    // The input is 1899-12-30 at 23:59:59.9, so rounding carries into the day, here 31 December.
    EXPECT_EQ(t.wDay, 31);
    EXPECT_EQ(t.wMonth, 12);
    EXPECT_EQ(t.wYear, 1899);
    EXPECT_EQ(t.wHour, 0);
    // About -1.999999, which is 23:59:59.9 on 1899-12-29. The carry must move forward to the 30th;
    // simply rounding the number to -2 would land on the 28th.
    ASSERT_TRUE(VariantTimeToSystemTime(-1.0 - (1.0 - 0.1 / 86400), &t));
    EXPECT_EQ(t.wDay, 30);
    EXPECT_EQ(t.wHour, 0);
    // Milliseconds are not kept.
    const SYSTEMTIME withMs{2000, 1, 0, 1, 0, 0, 0, 999};
    DATE d = 0;
    ASSERT_TRUE(SystemTimeToVariantTime(&withMs, &d));
    // 999 milliseconds are dropped, not rounded up to the next second.
    EXPECT_EQ(d, 36526.0);
}
