/*
 * Runs convertValue, convertValueAlloc, valueToText and the text helpers over tables of typed
 * values, and checks statuses, results and buffer handling. A value travels as a type number with
 * raw bytes: small builders make it, three wrappers pass it through the conversion, and the result
 * is read back by the destination's C++ type. The wrappers for fixed-size results fill the
 * destination first, so a refused conversion can be shown to have written nothing. The statuses
 * met most here are 0 for success, 600 for a value or pair of types that cannot be converted, 601
 * for a destination that is too small, and 12 for a null pointer or an unusable destination type.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "com/unknown.h"
#include "dbcommon/dbconvert.h"
#include "dbcommon/dbdatetime.h"
#include "dbcommon/dbtypes.h"
#include "tamlib/strconv.h"

using TamLib500::ToUtf8;

namespace {

// A value of any fixed-size type, as raw bytes.
struct Value {
    // Tells the conversion how to read bytes. Reading back does not check it, so the caller must
    // pick the matching C++ type.
    uint32_t type;
    // A DECIMAL fills all sixteen bytes; narrower values use the front.
    uint8_t bytes[16];

    // Nothing checks that T is the C++ type the tag expects; the builders below keep the two
    // paired.
    template <class T>
    static Value Of(uint32_t type, T v)
    {
        // The empty braces zero the array, so the bytes behind a narrow value are defined.
        Value value{type, {}};
        // A wider type would be copied past the end of bytes, so it is stopped at compile time.
        static_assert(sizeof(T) <= sizeof value.bytes);
        std::memcpy(value.bytes, &v, sizeof v);
        return value;
    }
    // Copies the bytes out because the array promises no alignment for T and a pointer cast would
    // break the aliasing rules.
    template <class T>
    T as() const
    {
        T v;
        std::memcpy(&v, bytes, sizeof v);
        return v;
    }
};

Value I8(int8_t v) { return Value::Of(int8sValue, v); }
Value U8(uint8_t v) { return Value::Of(int8uValue, v); }
Value I16(int16_t v) { return Value::Of(int16sValue, v); }
Value U16(uint16_t v) { return Value::Of(int16uValue, v); }
Value I32(int32_t v) { return Value::Of(int32sValue, v); }
Value U32(uint32_t v) { return Value::Of(int32uValue, v); }
Value I64(int64_t v) { return Value::Of(int64sValue, v); }
Value U64(uint64_t v) { return Value::Of(int64uValue, v); }
Value Num(double v) { return Value::Of(numberValue, v); }
// The integer counts ten-thousandths: 12345678 stands for 1234.5678.
Value Cur(int64_t v) { return Value::Of(currencyValue, v); }
// Takes the raw 16 bits, so true values other than 1 can be built; the tables expect 2 and 0xFFFF
// to convert as 1.
Value Bool(uint16_t v) { return Value::Of(booleanValue, v); }
// The day is a day number and the seconds count from midnight. A -1 marks the half that is absent:
// the seconds of a pure date, the day of a pure time.
Value Dt(uint32_t type, int32_t day, int32_t seconds, uint32_t ns = 0) { return Value::Of(type, DbDateTime{day, seconds, ns}); }
// Goes through text so that values beyond 64 bits can be written exactly. A failed parse marks the
// test as failed but does not stop it.
Value Dec(const char16_t* text)
{
    DECIMAL d{};
    EXPECT_TRUE(TextToDecimal(d, text));
    return Value::Of(decimalValue, d);
}

// Converts into a fixed-size type; the destination starts filled with 0xAB so
// that an untouched destination shows.
uint32_t Convert(const Value& from, uint32_t destType, Value& to)
{
    to.type = destType;
    std::memset(to.bytes, 0xAB, sizeof to.bytes);
    // The capacity given is the size of the destination type, not the sixteen bytes at hand, so a
    // success also shows that the exact size is enough.
    return convertValue(from.bytes, from.type, 0, to.bytes, destType, getValueSize(destType));
}

// Clears text on failure, because the buffer starts uninitialized and must not be read unless the
// conversion filled it.
uint32_t TextOf(const Value& from, std::u16string& text)
{
    WCHAR buffer[128];
    // The capacity is in bytes: 128 two-byte characters make 256.
    const uint32_t status = convertValue(from.bytes, from.type, 0, buffer, stringValue, sizeof buffer);
    text = status == 0 ? std::u16string(buffer) : std::u16string();
    return status;
}

// Does for zero-terminated wide text what Convert does for a Value; the source length is not
// passed.
uint32_t FromText(const char16_t* text, uint32_t destType, Value& to)
{
    to.type = destType;
    std::memset(to.bytes, 0xAB, sizeof to.bytes);
    return convertValue(text, stringValue, 0, to.bytes, destType, getValueSize(destType));
}

// Checks all sixteen bytes, so a stray write behind a narrow destination shows as well.
bool Untouched(const Value& v)
{
    for (uint8_t b : v.bytes)
        if (b != 0xAB) return false;
    return true;
}

std::string Name(uint32_t type) { return std::to_string(type); }

}  // namespace

// Doubles and currency lose their fraction toward zero: 2.9 gives 2, and the currency integer
// -12345678, which is -1234.5678, gives -1234. Decimals round down instead, so -2.5 gives -3. A
// date converts to its day number and a time to its seconds.
TEST(ConvertToInteger, RangesOfEveryDestination)
{
    // Many rows sit on both sides of a limit: -128 fits int8sValue and -129 does not. The double
    // 9223372036854775808.0 is one above the largest signed 64-bit value and must fail, while its
    // negative is exactly the smallest and must pass.
    struct Case {
        Value from;
        uint32_t dest;
        int64_t expected;  // read back by the destination's width and signedness
        uint32_t status;
    } cases[] = {
        {I32(300), int8uValue, 0, 600},
        {I32(-1), int8uValue, 0, 600},
        {I32(-128), int8sValue, -128, 0},
        {I32(-129), int8sValue, 0, 600},
        {I32(255), int8uValue, 255, 0},
        {I64(4294967295), int32uValue, 4294967295, 0},
        {I64(4294967296), int32uValue, 0, 600},
        {I64(-32768), int16sValue, -32768, 0},
        {I64(32768), int16sValue, 0, 600},
        {I64(65535), int16uValue, 65535, 0},
        {I64(INT32_MIN), int32sValue, INT32_MIN, 0},
        {U64(UINT64_MAX), int64sValue, 0, 600},  // would read back as -1
        {I64(-1), int64uValue, 0, 600},
        {I64(INT64_MIN), int64sValue, INT64_MIN, 0},
        {I64(7), booleanValue, 1, 0},
        {I64(0), booleanValue, 0, 0},
        {Bool(0xFFFF), int32sValue, 1, 0},
        {Num(2.9), int32sValue, 2, 0},
        {Num(-2.9), int32sValue, -2, 0},
        {Num(-0.0), int32sValue, 0, 0},
        {Num(NAN), int32sValue, 0, 600},
        {Num(INFINITY), int64sValue, 0, 600},
        {Num(1e30), int64sValue, 0, 600},
        {Num(9223372036854775808.0), int64sValue, 0, 600},
        {Num(-9223372036854775808.0), int64sValue, INT64_MIN, 0},
        {Num(1e30), booleanValue, 0, 600},
        {Cur(12345678), int32sValue, 1234, 0},
        {Cur(-12345678), int32sValue, -1234, 0},
        {Cur(INT64_MIN), int64sValue, INT64_MIN / 10000, 0},
        {Dt(dateValue, 2451544, -1), int32sValue, 2451544, 0},
        {Dt(timeValue, -1, 43200), int32sValue, 43200, 0},
        {Dt(datetimeValue, 2451544, 43200), int16sValue, 0, 600},
        {Dec(u"-2.5"), int32sValue, -3, 0},  // the integer part rounds down
        {Dec(u"9223372036854775807"), int64sValue, INT64_MAX, 0},
        {Dec(u"9223372036854775808"), int64sValue, 0, 600},
        {Dec(u"-9223372036854775808"), int64sValue, INT64_MIN, 0},
        {Dec(u"79228162514264337593543950335"), int64uValue, 0, 600},
        {Value::Of(opaque64Value, int64_t{-5}), int32sValue, -5, 0},
    };
    for (const auto& c : cases) {
        Value to{};
        // Stops the test on a wrong status, since the bytes read further down mean something only
        // after a success.
        ASSERT_EQ(Convert(c.from, c.dest, to), c.status) << Name(c.from.type) << " -> " << Name(c.dest) << " " << c.expected;
        if (c.status != 0) {
            EXPECT_TRUE(Untouched(to));
            continue;
        }
        // Widening to 64 bits lets one comparison serve every width. The signedness must match the
        // destination: the byte 0xFF is 255 as int8uValue but -1 as int8sValue.
        int64_t got = 0;
        switch (c.dest) {
        case int8sValue: got = to.as<int8_t>(); break;
        case int8uValue: got = to.as<uint8_t>(); break;
        case int16sValue: got = to.as<int16_t>(); break;
        case int16uValue:
        case booleanValue: got = to.as<uint16_t>(); break;
        case int32sValue: got = to.as<int32_t>(); break;
        case int32uValue: got = to.as<uint32_t>(); break;
        // int64uValue would be read as signed here, but its rows in this table all expect a
        // failure and leave the loop earlier.
        default: got = to.as<int64_t>(); break;
        }
        EXPECT_EQ(got, c.expected) << Name(c.from.type) << " -> " << Name(c.dest);
    }
}

// The largest unsigned value does not fit the int64_t column of the table above, so it is checked
// here. One more than it must fail, and -1 must not wrap round to it.
TEST(ConvertToInteger, UnsignedSixtyFourBitsRoundTripThroughText)
{
    Value to{};
    ASSERT_EQ(FromText(u"18446744073709551615", int64uValue, to), 0u);
    EXPECT_EQ(to.as<uint64_t>(), UINT64_MAX);
    EXPECT_EQ(FromText(u"18446744073709551615", int64sValue, to), 600u);
    EXPECT_EQ(FromText(u"18446744073709551616", int64uValue, to), 600u);
    EXPECT_EQ(FromText(u"-1", int64uValue, to), 600u);
}

TEST(ConvertFromText, NotANumberFailsForEveryNumericTarget)
{
    // The text 12x catches a parser that stops at the first bad character and keeps the 12; nan
    // catches one that accepts the spelling strtod knows.
    for (const char16_t* text : {u"12x", u"", u"abc", u"1.2.3", u"nan"}) {
        for (uint32_t dest : {int8sValue, int8uValue, int16sValue, int16uValue, int32sValue, int32uValue, booleanValue,
                              int64sValue, int64uValue, numberValue, currencyValue, decimalValue, dateValue, timeValue,
                              datetimeValue}) {
            Value to{};
            EXPECT_EQ(FromText(text, dest, to), 600u) << ToUtf8(text) << " -> " << dest;
            EXPECT_TRUE(Untouched(to));
        }
    }
}

TEST(ConvertFromText, NumbersOfEveryKind)
{
    Value to{};
    // Spaces on both sides of the number are skipped.
    ASSERT_EQ(FromText(u" 42 ", int16sValue, to), 0u);
    EXPECT_EQ(to.as<int16_t>(), 42);
    ASSERT_EQ(FromText(u"-1.5e3", numberValue, to), 0u);
    EXPECT_EQ(to.as<double>(), -1500.0);
    // Four decimals fit the currency scale exactly: 1234.5678 times 10000 is 12345678.
    ASSERT_EQ(FromText(u"1234.5678", currencyValue, to), 0u);
    EXPECT_EQ(to.as<int64_t>(), 12345678);
    ASSERT_EQ(FromText(u"1", booleanValue, to), 0u);
    EXPECT_EQ(to.as<uint16_t>(), 1);
    EXPECT_EQ(FromText(u"1.5", int32sValue, to), 600u);  // integers are read as integers
    // The largest double is about 1.8e308, so this must fail and not turn into infinity.
    EXPECT_EQ(FromText(u"1e400", numberValue, to), 600u);
    // Currency ends at 922337203685477.5807, the largest int64_t divided by 10000.
    EXPECT_EQ(FromText(u"99999999999999999999", currencyValue, to), 600u);
}

TEST(ConvertFromText, MultibyteSource)
{
    int16_t value = 0;
    // The flag makes the conversion read the source as narrow text; with 0, as in FromText, it is
    // read as 16-bit characters.
    ASSERT_EQ(convertValue("123", stringValue, CONVERT_MBCS_SOURCE, &value, int16sValue, sizeof value), 0u);
    EXPECT_EQ(value, 123);
    WCHAR text[8];
    // The bytes c3 a9 are one character in UTF-8, so six source bytes become five characters and a
    // terminator, which fit the eight places.
    ASSERT_EQ(convertValue("h\xc3\xa9llo", memoValue, CONVERT_MBCS_SOURCE, text, stringValue, sizeof text), 0u);
    EXPECT_EQ(std::u16string(text), u"h\u00e9llo");
    // A capacity of 8 bytes is four characters, one of them the terminator. Longer text is cut to
    // three characters and still reports success.
    ASSERT_EQ(convertValue("abcdefghij", stringValue, CONVERT_MBCS_SOURCE, text, stringValue, 8), 0u);
    EXPECT_EQ(std::u16string(text), u"abc");
}

// The comparison is exact, with no tolerance. This holds for 0.1 and 1234.5678 too, because the
// conversion must arrive at the same nearest double as the compiler does for the literal.
TEST(ConvertToNumber, EverySource)
{
    struct Case {
        Value from;
        double expected;
    } cases[] = {
        {U64(uint64_t{1} << 63), 9223372036854775808.0},
        {I64(INT64_MIN), -9223372036854775808.0},
        {Cur(12345678), 1234.5678},
        {Bool(1), 1.0},
        {Dt(dateValue, 2451544, -1), 2451544.0},
        {Dt(timeValue, -1, 86399), 86399.0},
        {Dec(u"0.1"), 0.1},
        {Dec(u"-79228162514264337593543950335"), -79228162514264337593543950335.0},
        {I8(-128), -128.0},
        {U32(UINT32_MAX), 4294967295.0},
    };
    for (const auto& c : cases) {
        Value to{};
        ASSERT_EQ(Convert(c.from, numberValue, to), 0u) << Name(c.from.type);
        EXPECT_EQ(to.as<double>(), c.expected) << Name(c.from.type);
    }
}

TEST(ConvertToCurrency, RoundingAndOverflow)
{
    // The integer 922337203685477 scales to 9223372036854770000 and fits; one more gives
    // 9223372036854780000, above the int64_t limit of 9223372036854775807. The double written as
    // 922337203685477.5807 is stored as 922337203685477.625, which is already over that limit.
    struct Case {
        Value from;
        int64_t expected;
        uint32_t status;
    } cases[] = {
        {Num(1.00005), 10001, 0},
        {Num(-0.00005), 0, 0},
        {Num(-0.00006), -1, 0},
        {Num(123.456789), 1234568, 0},
        {Num(922337203685477.5807), 0, 600},
        {Num(-1e300), 0, 600},
        {Num(NAN), 0, 600},
        {I32(INT32_MIN), int64_t{INT32_MIN} * 10000, 0},
        {I64(922337203685477), 9223372036854770000, 0},
        {I64(922337203685478), 0, 600},
        {I64(INT64_MIN), 0, 600},
        {U64(UINT64_MAX), 0, 600},
        {Value::Of(opaque64Value, int64_t{2}), 20000, 0},
        {Bool(1), 10000, 0},
        {Dt(dateValue, 2451544, -1), int64_t{2451544} * 10000, 0},
        {Dec(u"1234.5678"), 12345678, 0},
        {Dec(u"-0.00015"), -2, 0},
        {Dec(u"1e20"), 0, 600},
    };
    for (const auto& c : cases) {
        Value to{};
        ASSERT_EQ(Convert(c.from, currencyValue, to), c.status) << Name(c.from.type) << " " << c.expected;
        if (c.status == 0) {
            EXPECT_EQ(to.as<int64_t>(), c.expected) << Name(c.from.type);
        } else {
            EXPECT_TRUE(Untouched(to));
        }
    }
}

// Results are compared as text because a DECIMAL can hold one value with different scales, so
// equal numbers may differ in their bytes.
TEST(ConvertToDecimal, ExactValues)
{
    // A double must give its short decimal form: 0.1 becomes 0.1, not the long expansion of its
    // binary value. 1e300 fails because a DECIMAL ends near 7.9e28.
    struct Case {
        Value from;
        const char16_t* text;
        uint32_t status;
    } cases[] = {
        {I64(INT64_MIN), u"-9223372036854775808", 0},
        {U64(UINT64_MAX), u"18446744073709551615", 0},
        {Cur(-12345678), u"-1234.5678", 0},
        {Cur(INT64_MIN), u"-922337203685477.5808", 0},
        {Num(0.1), u"0.1", 0},
        {Num(NAN), nullptr, 600},
        {Num(1e300), nullptr, 600},
        {Bool(1), u"1", 0},
        {Dt(timeValue, -1, 43200), u"43200", 0},
        {U8(255), u"255", 0},
    };
    for (const auto& c : cases) {
        Value to{};
        ASSERT_EQ(Convert(c.from, decimalValue, to), c.status) << Name(c.from.type);
        // Failing rows carry a null text, which must not reach the comparison below.
        if (c.status != 0) continue;
        // The destination was filled with 0xAB, so this field holds 14 only if the conversion sets
        // it.
        EXPECT_EQ(to.as<DECIMAL>().wReserved, 14);
        std::u16string text;
        ASSERT_EQ(TextOf(to, text), 0u);
        EXPECT_EQ(text, c.text);
    }
}

// Between date types the fields the destination has are kept and the others are set to their
// absent values, so a date-time turned into a date loses its seconds and nanoseconds. A pure date
// turned into a time gives 0 seconds, midnight, and not -1. Numbers count as days for dateValue
// and datetimeValue, but as seconds for timeValue.
TEST(ConvertToDateTime, FieldsByDestination)
{
    // Days run from 0 to MAX_JULIAN_DAY and seconds from 0 to 86399, checked after the fraction is
    // dropped: 86399.9 passes as 86399. The check must see the full 64 bits, since 2 to the power
    // 32 plus 5 would pass as 5 seconds if it were narrowed first.
    struct Case {
        Value from;
        uint32_t dest;
        // Left empty in the rows that fail, where it is not compared.
        DbDateTime expected;
        uint32_t status;
    } cases[] = {
        {Dt(dateValue, 2451544, -1), datetimeValue, {2451544, -1, 0}, 0},
        {Dt(datetimeValue, 2451544, 3600, 5), dateValue, {2451544, -1, 0}, 0},
        {Dt(datetimeValue, 2451544, 3600, 5), timeValue, {-1, 3600, 5}, 0},
        {Dt(dateValue, 2451544, -1), timeValue, {-1, 0, 0}, 0},
        {Dt(timeValue, -1, 3600), datetimeValue, {-1, 3600, 0}, 0},
        {I32(2451544), datetimeValue, {2451544, -1, 0}, 0},
        {I32(2451544), dateValue, {2451544, -1, 0}, 0},
        {I32(0), dateValue, {0, -1, 0}, 0},
        {I32(MAX_JULIAN_DAY), dateValue, {MAX_JULIAN_DAY, -1, 0}, 0},
        {I32(MAX_JULIAN_DAY + 1), dateValue, {}, 600},
        {I32(-1), dateValue, {}, 600},
        {I64(int64_t{1} << 32), dateValue, {}, 600},  // its low 32 bits would be day 0
        {I32(86399), timeValue, {-1, 86399, 0}, 0},
        {I32(86400), timeValue, {}, 600},
        {I32(-1), timeValue, {}, 600},
        {U64((uint64_t{1} << 32) + 5), timeValue, {}, 600},
        {Num(86399.9), timeValue, {-1, 86399, 0}, 0},
        {Num(NAN), timeValue, {}, 600},
        {Num(2451544.7), dateValue, {2451544, -1, 0}, 0},
        {Cur(24515440000), dateValue, {2451544, -1, 0}, 0},
        {Dec(u"2451544"), datetimeValue, {2451544, -1, 0}, 0},
        {Bool(1), dateValue, {}, 600},
        {Bool(1), timeValue, {}, 600},
        {Value::Of(opaque64Value, int64_t{1}), dateValue, {}, 600},
        {Value::Of(interfaceValue, int64_t{0}), timeValue, {}, 600},
    };
    for (const auto& c : cases) {
        Value to{};
        ASSERT_EQ(Convert(c.from, c.dest, to), c.status) << Name(c.from.type) << " -> " << Name(c.dest);
        if (c.status != 0) {
            EXPECT_TRUE(Untouched(to));
            continue;
        }
        const auto got = to.as<DbDateTime>();
        EXPECT_EQ(got.julianDay, c.expected.julianDay) << Name(c.from.type) << " -> " << Name(c.dest);
        EXPECT_EQ(got.secondsOfDay, c.expected.secondsOfDay) << Name(c.from.type) << " -> " << Name(c.dest);
        EXPECT_EQ(got.nanoseconds, c.expected.nanoseconds) << Name(c.from.type) << " -> " << Name(c.dest);
    }
    Value to{};
    EXPECT_EQ(FromText(u"2000-01-01", dateValue, to), 600u);  // text is never read as a date
}

// Doubles have text only within a range of exponents: 1e75 and -1e-75 convert, 1e80 and 1e-80 do
// not, and zero keeps its sign. Fractions of a second are cut to milliseconds, not rounded, and
// left out when zero: 999999999 nanoseconds print as .999 and 7000000 as .007.
TEST(ValueToText, EverySource)
{
    // The time 45296 is 12 hours (43200), 34 minutes (2040) and 56 seconds. Day 1721423 prints as
    // 0001-01-01 and the day before it as -0001-12-31, since there is no year 0.
    struct Case {
        Value from;
        const char16_t* text;
        uint32_t status;
    } cases[] = {
        {I64(INT64_MIN), u"-9223372036854775808", 0},
        {I64(INT64_MAX), u"9223372036854775807", 0},
        {U64(UINT64_MAX), u"18446744073709551615", 0},
        {I8(-128), u"-128", 0},
        {U16(65535), u"65535", 0},
        {Value::Of(opaque64Value, int64_t{-1}), u"18446744073709551615", 0},
        {Bool(0), u"0", 0},
        {Bool(2), u"1", 0},
        {Num(0.0), u"0", 0},
        {Num(-0.0), u"-0", 0},
        {Num(0.1), u"0.1", 0},
        {Num(1e75), u"1e+75", 0},
        {Num(-1e-75), u"-1e-75", 0},
        {Num(1e-80), nullptr, 600},
        {Num(1e80), nullptr, 600},
        {Num(INFINITY), nullptr, 600},
        {Num(NAN), nullptr, 600},
        {Cur(12345678), u"1234.5678", 0},
        {Cur(INT64_MIN), u"-922337203685477.5808", 0},
        {Dec(u"-1234567890123456789012345678"), u"-1234567890123456789012345678", 0},
        {Dec(u"0.0000000000000000000000000001"), u"0.0000000000000000000000000001", 0},
        {Dt(dateValue, 2415018, -1), u"1899-12-30", 0},
        {Dt(dateValue, 1721423, -1), u"0001-01-01", 0},
        {Dt(dateValue, 1721422, -1), u"-0001-12-31", 0},
        {Dt(dateValue, MAX_JULIAN_DAY, -1), u"9999-12-31", 0},
        {Dt(timeValue, -1, 86399), u"23:59:59", 0},
        {Dt(timeValue, -1, 0, 999999999), u"00:00:00.999", 0},
        {Dt(datetimeValue, 2451544, 45296, 7000000), u"2000-01-01 12:34:56.007", 0},
        {Dt(datetimeValue, 2451544, -1), u"2000-01-01 00:00:00", 0},
        // Fields outside the calendar or the day have no text.
        {Dt(dateValue, -1, -1), nullptr, 600},
        {Dt(dateValue, MAX_JULIAN_DAY + 1, -1), nullptr, 600},
        {Dt(dateValue, INT32_MAX, -1), nullptr, 600},
        {Dt(timeValue, -1, -1), nullptr, 600},
        {Dt(timeValue, -1, 86400), nullptr, 600},
        {Dt(timeValue, -1, 5, 1000000000), nullptr, 600},
        {Dt(datetimeValue, -5, 0), nullptr, 600},
        {Dt(datetimeValue, 2451544, -7), nullptr, 600},
        {Value::Of(blobValue, int64_t{0}), nullptr, 600},
    };
    for (const auto& c : cases) {
        std::u16string text;
        // The text is null in failing rows, so the message tests it before calling ToUtf8.
        ASSERT_EQ(TextOf(c.from, text), c.status) << Name(c.from.type) << " " << (c.text ? ToUtf8(c.text) : "");
        if (c.status == 0) {
            EXPECT_EQ(text, c.text);
        }
    }
}

TEST(ValueToText, TextSourceAndCapacity)
{
    WCHAR out[4] = {u'x', u'x', u'x', u'x'};
    // A source that is already text is turned down with 11 and nothing is copied.
    EXPECT_EQ(valueToText(u"abc", stringValue, out, sizeof out), 11u);
    EXPECT_EQ(out[0], u'x');
    const int32_t v = 12345;
    EXPECT_EQ(valueToText(&v, int32sValue, out, 1), 0u);  // below one character: nothing written
    EXPECT_EQ(out[0], u'x');
    // A null destination also gives 0, so 0 alone does not prove that text was written.
    EXPECT_EQ(valueToText(&v, int32sValue, nullptr, 100), 0u);
}

TEST(ConvertValue, TextRoundTripOfEveryType)
{
    DECIMAL decMax{};
    ASSERT_TRUE(TextToDecimal(decMax, u"79228162514264337593543950335"));
    // Only 0 and 1 stand for booleans here: a raw 2 prints as 1 and could not come back with the
    // same bytes.
    const Value values[] = {
        I8(INT8_MIN),  I8(INT8_MAX),   U8(0),         U8(UINT8_MAX), I16(INT16_MIN), I16(INT16_MAX),
        U16(UINT16_MAX), I32(INT32_MIN), I32(INT32_MAX), U32(UINT32_MAX), I64(INT64_MIN), I64(INT64_MAX),
        U64(0),        U64(UINT64_MAX), Num(0.0),     Num(-0.0),     Num(1.0 / 3.0), Num(-1e75),
        Num(1.7976931348623157e-75), Cur(INT64_MIN), Cur(INT64_MAX), Cur(0), Cur(-1), Bool(0), Bool(1),
        Value::Of(decimalValue, decMax), Dec(u"-0.5"), Dec(u"1234567890.123456789012345678"),
    };
    for (const auto& v : values) {
        std::u16string text;
        ASSERT_EQ(TextOf(v, text), 0u) << Name(v.type);
        Value back{};
        ASSERT_EQ(FromText(text.c_str(), v.type, back), 0u) << Name(v.type) << " " << ToUtf8(text);
        // The way back may choose another scale for the same number, so a decimal is compared by
        // its second text.
        if (v.type == decimalValue) {
            std::u16string again;
            ASSERT_EQ(TextOf(back, again), 0u);
            EXPECT_EQ(again, text);
        } else {
            // Comparing bytes tells -0.0 from 0.0, which == would not. Only the size of the type
            // is compared, because behind it back holds the 0xAB fill and v holds zeros.
            EXPECT_EQ(std::memcmp(back.bytes, v.bytes, getValueSize(v.type)), 0) << Name(v.type) << " " << ToUtf8(text);
        }
    }
}

TEST(ConvertValue, ArgumentsAndBuffers)
{
    // The value 5 fits every integer type, so the failures below come from the arguments and not
    // from the number.
    const int64_t big = 5;
    uint8_t out[16] = {};
    EXPECT_EQ(convertValue(&big, int64sValue, 0, out, int64sValue, 4), 601u);
    EXPECT_EQ(convertValue(&big, int64sValue, 0, out, int32sValue, 3), 601u);
    EXPECT_EQ(convertValue(nullptr, int64sValue, 0, out, int32sValue, 4), 12u);
    EXPECT_EQ(convertValue(&big, int64sValue, 0, nullptr, int32sValue, 4), 12u);
    EXPECT_EQ(convertValue(&big, int64sValue, 0, out, blobValue, 8), 12u);
    EXPECT_EQ(convertValue(&big, int64sValue, 0, out, unknownValue, 8), 12u);
    // As an argument 12 is a type number, not the status checked above. It is refused with 600 as
    // source, as destination, and even when both sides are the same.
    EXPECT_EQ(convertValue(&big, int64sValue, 0, out, 12, 16), 600u);
    // Equal width is not enough: an int64sValue is refused here, while an opaque64Value source is
    // copied below.
    EXPECT_EQ(convertValue(&big, int64sValue, 0, out, opaque64Value, 8), 600u);
    EXPECT_EQ(convertValue(&big, 12, 0, out, int32sValue, 4), 600u);
    EXPECT_EQ(convertValue(&big, 12, 0, out, 12, 16), 600u);
    EXPECT_EQ(convertValue(&big, 99, 0, out, stringValue, 16), 600u);

    // The same type copies.
    ASSERT_EQ(convertValue(&big, opaque64Value, 0, out, opaque64Value, 8), 0u);
    EXPECT_EQ(std::memcmp(out, &big, 8), 0);

    WCHAR text[3];
    // Six bytes hold two characters and the terminator. The status is 0 although text was cut, so
    // a caller cannot learn of the cut from it.
    ASSERT_EQ(convertValue(u"abcdef", stringValue, 0, text, memoValue, 6), 0u);
    EXPECT_EQ(std::u16string(text), u"ab");
    const int32_t v = 12345;
    // The text of a number is cut in the same way, so the buffer must be large enough for all its
    // digits: 12345 leaves only 12.
    ASSERT_EQ(convertValue(&v, int32sValue, 0, text, stringValue, 6), 0u);
    EXPECT_EQ(std::u16string(text), u"12");
}

// On success the caller owns the block and gives it back through FreeValueData, with the
// destination type and not the source type.
TEST(ConvertValueAlloc, SizesAndOwnership)
{
    void* out = nullptr;
    const int32_t v = 42;
    ASSERT_EQ(convertValueAlloc(&v, int32sValue, 0, &out, stringValue), 0u);
    EXPECT_EQ(std::u16string(static_cast<WCHAR*>(out)), u"42");
    FreeValueData(out, stringValue);

    const WCHAR* source = u"a text";
    ASSERT_EQ(convertValueAlloc(source, stringValue, 0, &out, memoValue), 0u);
    // Text to text still makes a copy, so freeing the result does not touch the source.
    EXPECT_NE(out, source);
    EXPECT_EQ(std::u16string(static_cast<WCHAR*>(out)), source);
    FreeValueData(out, memoValue);

    ASSERT_EQ(convertValueAlloc("h\xc3\xa9", stringValue, CONVERT_MBCS_SOURCE, &out, stringValue), 0u);
    EXPECT_EQ(std::u16string(static_cast<WCHAR*>(out)), u"h\u00e9");
    FreeValueData(out, stringValue);

    ASSERT_EQ(convertValueAlloc(u"12", stringValue, 0, &out, int64sValue), 0u);
    EXPECT_EQ(*static_cast<int64_t*>(out), 12);
    FreeValueData(out, int64sValue);

    // Starts from a pointer that is not null, so the check below shows that a failure resets it.
    out = &out;
    EXPECT_EQ(convertValueAlloc(u"12x", stringValue, 0, &out, int64sValue), 600u);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(convertValueAlloc(nullptr, stringValue, 0, &out, stringValue), 12u);
    EXPECT_EQ(convertValueAlloc(&v, int32sValue, 0, &out, blobValue), 12u);
    EXPECT_EQ(convertValueAlloc(&v, int32sValue, 0, &out, unknownValue), 12u);
    EXPECT_EQ(convertValueAlloc(&v, int32sValue, 0, &out, 12), 600u);
    EXPECT_EQ(convertValueAlloc(&v, int32sValue, 0, nullptr, int64sValue), 12u);
}

TEST(TextHelpers, BoundedCopiesAndMultibyte)
{
    WCHAR out[4] = {u'x', u'x', u'x', u'x'};
    // The capacity counts characters here, not bytes as in convertValue. The unused end is zeroed
    // as well, which the check of out[3] shows.
    CopyTextBounded(out, u"ab", 4);
    EXPECT_EQ(std::u16string(out), u"ab");
    EXPECT_EQ(out[3], u'\0');
    CopyTextBounded(out, nullptr, 4);
    EXPECT_EQ(out[0], u'\0');
    out[0] = u'q';
    // With no room at all not even a terminator may be written, so the q must survive.
    CopyTextBounded(out, u"ab", 0);
    EXPECT_EQ(out[0], u'q');

    // Without a buffer the call returns the length needed, not counting the terminator: 5 here.
    EXPECT_EQ(MbcsToWide("h\xc3\xa9llo", nullptr, 0), 5u);
    // Four places leave three for text, and the returned count again excludes the terminator.
    EXPECT_EQ(MbcsToWide("h\xc3\xa9llo", out, 4), 3u);
    EXPECT_EQ(std::u16string(out), u"h\u00e9l");

    // The last argument is the base: -255 in base 16 is -ff, which fills the four places exactly
    // with its terminator.
    IntegerToText(int64_t{-255}, out, 4, 16);
    EXPECT_EQ(std::u16string(out), u"-ff");
}

namespace {

// Adds nothing to ComObject; the test needs only an object whose reference count can be read from
// AddRef and Release.
class CountedObject : public ComObject<IUnknown> {};

}  // namespace

TEST(ConvertValueAlloc, InterfaceCopyHoldsOneReference)
{
    auto* object = new CountedObject;
    // An interfaceValue is the pointer itself, so the conversion is given the address of a
    // variable holding it, not the object.
    IUnknown* slot = object;
    void* copy = nullptr;
    ASSERT_EQ(convertValueAlloc(&slot, interfaceValue, 0, &copy, interfaceValue), 0u);
    EXPECT_EQ(*static_cast<IUnknown**>(copy), object);
    EXPECT_EQ(object->AddRef(), 3u);  // ours, the copy's, this call's
    object->Release();
    // Must drop the copy's reference as well as its memory; otherwise the Release below would
    // return 1 and not 0.
    FreeValueData(copy, interfaceValue);
    EXPECT_EQ(object->Release(), 0u);
}
