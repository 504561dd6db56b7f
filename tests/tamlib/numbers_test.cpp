/*
 * Pins down how integers and doubles turn into UTF-16 text and back, and how text is copied into a
 * fixed buffer. Formatting is compared with literal strings, and the doubles are also parsed again
 * to show that no precision is lost. The tables of texts to parse preset the output to -7, so a
 * refused text must both return false and leave the caller's variable untouched.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tamlib/SWCharStringConv.h"

using namespace TamLib500;

TEST(ToString, IntegersInEveryWidthAndRadix)
{
    EXPECT_EQ(SWCharStringConv::ToString(int16_t{-32768}, 10), u"-32768");
    EXPECT_EQ(SWCharStringConv::ToString(uint16_t{65535}, 16), u"ffff");
    EXPECT_EQ(SWCharStringConv::ToString(int32_t{0}, 10), u"0");
    EXPECT_EQ(SWCharStringConv::ToString(INT32_MIN, 10), u"-2147483648");
    EXPECT_EQ(SWCharStringConv::ToString(UINT32_MAX, 10), u"4294967295");
    EXPECT_EQ(SWCharStringConv::ToString(INT64_MIN, 10), u"-9223372036854775808");
    EXPECT_EQ(SWCharStringConv::ToString(INT64_MAX, 10), u"9223372036854775807");
    EXPECT_EQ(SWCharStringConv::ToString(UINT64_MAX, 10), u"18446744073709551615");
    EXPECT_EQ(SWCharStringConv::ToString(UINT64_MAX, 2), std::u16string(64, u'1'));
    // Negative values print as a minus and the magnitude, 255 = 15 * 16 + 15, not as a two's
    // complement bit pattern.
    EXPECT_EQ(SWCharStringConv::ToString(int32_t{-255}, 16), u"-ff");
    EXPECT_EQ(SWCharStringConv::ToString(int64_t{35}, 36), u"z");
    // Radix 36 uses up the digits 0-9 and a-z; 1 and 37 lie just outside the range 2 to 36 and
    // give empty text.
    EXPECT_EQ(SWCharStringConv::ToString(int32_t{5}, 1), u"");
    EXPECT_EQ(SWCharStringConv::ToString(int32_t{5}, 37), u"");
}

TEST(ToString, DoublesAreShortestAndReadBack)
{
    struct Case {
        double value;
        const char16_t* text;
    } cases[] = {
        {0.0, u"0"},
        {-0.0, u"-0"},
        {0.1, u"0.1"},
        {-2.5, u"-2.5"},
        {1e100, u"1e+100"},
        {123456789012.0, u"123456789012"},
        {1.0 / 3.0, u"0.3333333333333333"},
        {std::numeric_limits<double>::max(), u"1.7976931348623157e+308"},
        {std::numeric_limits<double>::denorm_min(), u"5e-324"},
    };
    for (const auto& c : cases) {
        const SWCharString text = SWCharStringConv::ToString(c.value);
        EXPECT_EQ(text, c.text);
        // No case holds 42, so a parse that reports success without storing anything fails the
        // comparison below.
        double back = 42;
        ASSERT_TRUE(SWCharStringConv::FromString(text, back)) << text.toUtf8();
        EXPECT_EQ(back, c.value);
        // 0.0 == -0.0 is true, so the sign of zero needs its own check.
        EXPECT_EQ(std::signbit(back), std::signbit(c.value));
    }
}

TEST(FromString, AcceptsOnlyWholeFiniteNumbers)
{
    struct Case {
        const char16_t* text;
        bool ok;
        double value;
    } cases[] = {
        {u"12", true, 12},      {u" -1.5e3 ", true, -1500}, {u"+.5", true, 0.5}, {u"5.", true, 5},
        {u"12x", false, 0},     {u"", false, 0},           {u"  ", false, 0},   {u"1e", false, 0},
        {u"nan", false, 0},     {u"inf", false, 0},        {u"-inf", false, 0}, {u"0x10", false, 0},
        {u"1e400", false, 0},   {u"+-1", false, 0},        {u"1 2", false, 0},  {u"\u0661", false, 0},
        {u"1,5", false, 0},     {u".", false, 0},
    };
    // 1e400 lies past the largest double, about 1.8e308, and must fail rather than become
    // infinity. Blanks around a number are accepted, blanks inside it are not.
    for (const auto& c : cases) {
        double value = -7;
        EXPECT_EQ(SWCharStringConv::FromString(c.text, value), c.ok) << ToUtf8(c.text);
        EXPECT_EQ(value, c.ok ? c.value : -7) << ToUtf8(c.text);
    }
}

TEST(NeutralString, SignedNumbersWithOverflowAsFailure)
{
    struct Case {
        const char16_t* text;
        bool ok;
        int64_t value;
    } cases[] = {
        {u"0", true, 0},
        {u"-0", true, 0},
        {u" +42 ", true, 42},
        {u"9223372036854775807", true, INT64_MAX},
        {u"-9223372036854775808", true, INT64_MIN},
        {u"9223372036854775808", false, 0},
        {u"-9223372036854775809", false, 0},
        {u"99999999999999999999999", false, 0},
        {u"12x", false, 0},
        {u"1.0", false, 0},
        {u"", false, 0},
        {u"-", false, 0},
        {u"- 1", false, 0},
    };
    // The lower limit's magnitude is one more than the upper limit, so 9223372036854775808 is
    // valid with a minus and overflows without one.
    for (const auto& c : cases) {
        int64_t value = -7;
        EXPECT_EQ(NeutralString::ToNumber(c.text, value), c.ok) << ToUtf8(c.text);
        EXPECT_EQ(value, c.ok ? c.value : -7) << ToUtf8(c.text);
    }
}

TEST(NeutralString, UnsignedNumbers)
{
    uint64_t value = 0;
    EXPECT_TRUE(NeutralString::ToNumber(u"18446744073709551615", value));
    EXPECT_EQ(value, UINT64_MAX);
    EXPECT_FALSE(NeutralString::ToNumber(u"18446744073709551616", value));
    EXPECT_FALSE(NeutralString::ToNumber(u"-1", value));
    // A minus is refused for -1 but not for -0, whose value fits an unsigned type.
    EXPECT_TRUE(NeutralString::ToNumber(u"-0", value));
    EXPECT_EQ(value, 0u);
}

TEST(CopyString, CutsToCapacityAndTerminates)
{
    // There is no terminator at the start, so reading the buffer as a string below depends on
    // CopyString writing one. The capacity counts it: 4 leaves room for three characters.
    WCHAR buffer[4] = {u'x', u'x', u'x', u'x'};
    EXPECT_TRUE(CopyString(buffer, 4, u"abc"));
    EXPECT_EQ(std::u16string(buffer), u"abc");
    EXPECT_FALSE(CopyString(buffer, 4, u"abcdef"));
    EXPECT_EQ(std::u16string(buffer), u"abc");
    EXPECT_FALSE(CopyString(buffer, 1, u"abc"));
    EXPECT_EQ(buffer[0], u'\0');
    EXPECT_TRUE(CopyString(buffer, 4, nullptr));
    EXPECT_EQ(buffer[0], u'\0');
    buffer[0] = u'q';
    // With capacity 0 not even a terminator fits, so the q must survive.
    EXPECT_FALSE(CopyString(buffer, 0, u"abc"));
    EXPECT_EQ(buffer[0], u'q');
    EXPECT_FALSE(CopyString(nullptr, 4, u"abc"));
}
