// Values written as text by VariantChangeType read back as the same value:
// each case here is an input that once broke the round trip.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

#include "com/com.h"
#include "tamlib/strconv.h"

namespace {

std::u16string TextOf(const VARIANT& v) { return v.bstrVal ? std::u16string(v.bstrVal, SysStringLen(v.bstrVal)) : u""; }

// The value's text, the value read back from it, and that value's text.
struct Trip {
    HRESULT written = E_FAIL, read = E_FAIL, rewritten = E_FAIL;
    std::u16string first, second;
};

Trip RoundTrip(const VARIANT& value)
{
    Trip trip;
    _variant_t text, back, again;
    trip.written = VariantChangeType(&text, &value, 0, VT_BSTR);
    if (FAILED(trip.written)) return trip;
    trip.first = TextOf(text);
    trip.read = VariantChangeType(&back, &text, 0, value.vt);
    if (FAILED(trip.read)) return trip;
    trip.rewritten = VariantChangeType(&again, &back, 0, VT_BSTR);
    trip.second = TextOf(again);
    return trip;
}

TEST(TextRoundTrip, DoublesAtTheEndOfTheRangeReadBack)
{
    // Fault: the largest doubles were written rounded past DBL_MAX ("1.79769313486232E+308") and read back as an overflow.
    for (const double x : {DBL_MAX, -DBL_MAX, 1.7976931348623155e308, 1.79769313486231e308, 1e308, DBL_MIN, 0.1, -2.5}) {
        _variant_t value(x);
        const Trip trip = RoundTrip(value);
        EXPECT_EQ(trip.written, S_OK) << x;
        EXPECT_EQ(trip.read, S_OK) << TamLib500::ToUtf8(trip.first);
        EXPECT_EQ(trip.first, trip.second) << x;
    }
    // Values that 15 digits hold keep their short form.
    _variant_t tenth(0.1);
    EXPECT_EQ(RoundTrip(tenth).first, u"0.1");
    _variant_t big(1e308);
    EXPECT_EQ(RoundTrip(big).first, u"1E+308");
    _variant_t tiny(4.9406564584124654e-324);
    EXPECT_EQ(RoundTrip(tiny).first, u"4.94065645841247E-324");
}

TEST(TextRoundTrip, NaNAndInfinitiesHaveOneSpellingThatReadsBack)
{
    // Fault: NaN and the infinities were written "nan", "-nan", "inf" and "-inf", which no conversion read back.
    const struct {
        double value;
        const char16_t* text;
    } cases[] = {
        {std::numeric_limits<double>::quiet_NaN(), u"NaN"},
        {-std::numeric_limits<double>::quiet_NaN(), u"NaN"},
        {std::numeric_limits<double>::infinity(), u"Infinity"},
        {-std::numeric_limits<double>::infinity(), u"-Infinity"},
    };
    for (const auto& c : cases) {
        for (const VARTYPE vt : {VT_R8, VT_R4}) {
            _variant_t value(c.value);
            ASSERT_EQ(VariantChangeType(&value, &value, 0, vt), S_OK);
            const Trip trip = RoundTrip(value);
            EXPECT_EQ(trip.first, c.text) << vt;
            EXPECT_EQ(trip.read, S_OK) << TamLib500::ToUtf8(c.text);
            EXPECT_EQ(trip.second, c.text) << vt;
        }
    }
    // Read ignoring case and blanks; other targets still refuse them.
    _variant_t text(u" infinity ");
    _variant_t number;
    EXPECT_EQ(VariantChangeType(&number, &text, 0, VT_R8), S_OK);
    EXPECT_TRUE(std::isinf(number.dblVal));
    for (const VARTYPE vt : {VT_I4, VT_DECIMAL, VT_CY, VT_BOOL}) {
        _variant_t nan(u"NaN"), out;
        EXPECT_EQ(VariantChangeType(&out, &nan, 0, vt), DISP_E_TYPEMISMATCH) << vt;
    }
}

}  // namespace
