/*
 * Turns a value of one type code into another, or into wide text, reading and writing untyped
 * buffers. convertValue is the hub: it checks the arguments, copies equal types directly, widens a
 * UTF-8 source and hands the rest to one routine per destination type. Integer destinations go
 * through a 128-bit intermediate, so the range is checked on the exact value. For non-text
 * destinations those routines fill a local result that is copied out after success, which leaves
 * the caller's buffer untouched on failure. convertValueAlloc sizes a buffer first and then runs
 * the same path.
 */
#include "dbcommon/dbconvert.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "com/bstr.h"
#include "com/oleauto.h"
#include "dbcommon/dbassert.h"
#include "dbcommon/dbdatetime.h"
#include "dbcommon/dbdllcommon.h"
#include "dbcommon/dbtypes.h"
#include "tamlib/SLocale.h"
#include "tamlib/SWCharStringConv.h"
#include "vxdb_shared/dberror.h"

using TamLib500::NeutralString;
using TamLib500::SWCharString;
using TamLib500::SWCharStringConv;

namespace {

// Wide enough for every integer, currency and decimal integer part that a
// conversion meets, so that range checks are exact comparisons.
using Int128 = __int128;

constexpr uint16_t DECIMAL_VARIANT_TAG = 14;  // VT_DECIMAL
// A currency is a signed 64-bit count of ten-thousandths: 15000 stands for 1.5.
constexpr int64_t CURRENCY_SCALE = 10000;
// The longest text, without its NUL, that a number, currency or decimal source yields; the rest is
// cut off.
constexpr size_t MAX_TEXT_CHARS = 79;

// Host buffers need not be aligned.
template <class T>
T Load(const void* p)
{
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

template <class T>
void Store(void* p, const T& value)
{
    std::memcpy(p, &value, sizeof value);
}

// Stores the integer as a T when T holds it.
template <class T>
uint32_t StoreIfFits(Int128 value, void* destination)
{
    // Both limits widen to 128 bits, so signedness cannot spoil the comparison: 300 is refused as
    // uint8_t and -1 as uint64_t, instead of wrapping to 44 and 2^64 - 1.
    if (value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max()) return DbErr_ConversionFailed;
    Store(destination, static_cast<T>(value));
    return DbErr_NoError;
}

bool IsText(uint32_t type) { return type == stringValue || type == memoValue; }

// The codes that have a representation (every one but 12, 250, 255 and the
// codes never given out).
bool IsKnownType(uint32_t type) { return type <= 18 ? type != 12 : type == opaque64Value || type == interfaceValue; }

// -1 marks a missing day or a missing time, as 0 seconds would mean midnight. The date and time
// converters start from this value and fill in just the part that the source supplies.
DbDateTime NoDateTime() { return DbDateTime{-1, -1, 0}; }

// The double without its fraction; false for NaN, infinities and values that
// no 64-bit integer holds.
bool TruncateDouble(double x, Int128& result)
{
    if (!std::isfinite(x)) return false;
    const double t = std::trunc(x);
    // Both bounds are powers of two, which a double holds exactly. The upper one is excluded
    // because 2^64 does not fit a uint64_t, and casting it would be undefined.
    if (t < -9223372036854775808.0 || t >= 18446744073709551616.0) return false;
    // One signed and one unsigned cast together cover the ranges of int64 and uint64: -3.9 arrives
    // as -3, and 1.8e19, too big for int64, as itself.
    result = t < 0 ? Int128(static_cast<int64_t>(t)) : Int128(static_cast<uint64_t>(t));
    return true;
}

bool DecimalIntegerPart(const DECIMAL& value, Int128& result)
{
    DECIMAL integer{};
    // VarDecInt rounds toward minus infinity, so a decimal -2.5 becomes -3 here, while a double or
    // a currency of -2.5 becomes -2 in IntegerOf.
    if (FAILED(VarDecInt(&value, &integer))) return false;
    // With the fraction gone, the 96 bits (the high 32 above the low 64) are the integer itself.
    // The sign is a separate flag and is applied afterwards.
    const Int128 magnitude = (Int128(integer.Hi32) << 64) | integer.Lo64;
    result = (integer.sign & DECIMAL_NEG) ? -magnitude : magnitude;
    return true;
}

DECIMAL ZeroDecimal()
{
    // Zero-initialising gives the value 0 with scale 0 and a positive sign; callers that need
    // decimals set the scale afterwards.
    DECIMAL d{};
    d.wReserved = DECIMAL_VARIANT_TAG;
    return d;
}

DECIMAL DecimalFromInteger(Int128 value)
{
    DECIMAL d = ZeroDecimal();
    const bool negative = value < 0;
    // Negating in unsigned arithmetic is defined even for the lowest signed value. A DECIMAL keeps
    // 96 bits of magnitude and anything above is dropped, which is enough here because the callers
    // pass integers of at most 64 bits.
    const unsigned __int128 magnitude = negative ? -static_cast<unsigned __int128>(value) : value;
    d.sign = negative ? DECIMAL_NEG : 0;
    d.Lo64 = static_cast<uint64_t>(magnitude);
    d.Hi32 = static_cast<uint32_t>(magnitude >> 64);
    return d;
}

// The integer that a numeric or date source stands for, as the integer,
// date and time destinations read it; false when it has none.
bool IntegerOf(const void* source, uint32_t sourceType, Int128& result)
{
    switch (sourceType) {
    case int8sValue: result = Load<int8_t>(source); return true;
    case int8uValue: result = Load<uint8_t>(source); return true;
    case int16sValue: result = Load<int16_t>(source); return true;
    case int16uValue: result = Load<uint16_t>(source); return true;
    case int32sValue: result = Load<int32_t>(source); return true;
    case int32uValue: result = Load<uint32_t>(source); return true;
    // These three codes are read as signed, so a set top bit gives a negative integer. valueToText
    // reads opaque64Value and interfaceValue as unsigned instead.
    case int64sValue:
    case opaque64Value:
    case interfaceValue: result = Load<int64_t>(source); return true;
    case int64uValue: result = Load<uint64_t>(source); return true;
    case numberValue: return TruncateDouble(Load<double>(source), result);
    // Integer division drops the fraction toward zero: 19999 gives 1 and -19999 gives -1.
    case currencyValue: result = Load<int64_t>(source) / CURRENCY_SCALE; return true;
    case decimalValue: return DecimalIntegerPart(Load<DECIMAL>(source), result);
    // Booleans, texts, blobs and the three date types end here. Callers that accept one of them
    // must read it before asking this function.
    default: return false;
    }
}

// The day or the seconds that a number stands for, from low to high; 600 for
// the types that stand for no date or time and for numbers outside the range.
uint32_t NumberAsDateField(const void* source, uint32_t sourceType, const char* foreignAssertion, Int128 low,
                           Int128 high, int32_t& field)
{
    // These types are refused without a log entry; a code that has no representation is also
    // reported, with the caller's assertion text.
    switch (sourceType) {
    case booleanValue:
    case stringValue:
    case memoValue:
    case blobValue:
    case opaque64Value:
    case interfaceValue: return DbErr_ConversionFailed;
    default: break;
    }
    if (!IsKnownType(sourceType)) {
        DB_ASSERT_FAILED(foreignAssertion);
        return DbErr_ConversionFailed;
    }
    Int128 number = 0;
    // Both bounds are included, and they must lie within int32_t because the cast below relies on
    // it. On failure the field keeps its old value.
    if (!IntegerOf(source, sourceType, number) || number < low || number > high) return DbErr_ConversionFailed;
    field = static_cast<int32_t>(number);
    return DbErr_NoError;
}

// Fields that a text can show: outside them the split would write a wrapped
// year or a time such as "00:00:65535".
bool HasValidDate(const DbDateTime& value)
{
    return value.julianDay >= MIN_JULIAN_DAY && value.julianDay <= MAX_JULIAN_DAY;
}

bool HasValidTime(const DbDateTime& value)
{
    // The -1 of a missing time fails here as well, so a caller that takes it for midnight has to
    // replace it first, as valueToText does for datetimeValue.
    return value.secondsOfDay >= 0 && value.secondsOfDay < SECONDS_PER_DAY && value.nanoseconds <= 999999999;
}

SWCharString DateText(const DbDateTime& value)
{
    int16_t year = 0;
    uint16_t month = 0;
    uint16_t day = 0;
    SplitJulianDay(value, year, month, day);
    return TamLib500::SLocale::FormatDate(TamLib500::SLocale::FORMAT_SHORT, TamLib500::SDate(year, month, day));
}

SWCharString TimeText(const DbDateTime& value)
{
    uint16_t hours = 0;
    uint16_t minutes = 0;
    uint16_t seconds = 0;
    SplitSecondsOfDay(value, hours, minutes, seconds);
    // Only whole milliseconds are passed on: 123456789 nanoseconds become 123. After HasValidTime
    // the quotient is at most 999.
    const TamLib500::STime time(hours, minutes, seconds, static_cast<uint16_t>(value.nanoseconds / 1000000),
                                TamLib500::STimeZone::TZ_Local);
    return TamLib500::SLocale::FormatTime(TamLib500::SLocale::FORMAT_SHORT, time, TamLib500::STimeZone::TZ_Local);
}

// The text of a BSTR-producing call, at most 79 characters; false when the
// call fails.
template <class Call>
bool BstrText(Call call, SWCharString& text)
{
    BSTR bstr = nullptr;
    if (FAILED(call(&bstr))) return false;
    // A null BSTR counts as an empty text. The characters must be taken before SysFreeString,
    // which releases them.
    text = SWCharString(bstr ? bstr : u"", std::min<size_t>(SysStringLen(bstr), MAX_TEXT_CHARS));
    SysFreeString(bstr);
    return true;
}

}  // namespace

void CopyTextBounded(WCHAR* destination, const WCHAR* source, size_t capacity)
{
    if (!destination || capacity == 0) return;
    TamLib500::CopyString(destination, capacity, source);
    // Ends the buffer whatever the copy did. This slot is written even for a short text, so
    // capacity must never exceed the real size of the buffer.
    destination[capacity - 1] = u'\0';
}

size_t MbcsToWide(const char* text, WCHAR* destination, size_t capacity)
{
    const SWCharString wide = SWCharString::fromMBCS(text ? text : "");
    // Without a destination this only measures, and only when capacity is 0 too; a null
    // destination with a capacity gives 0.
    if (!destination) return capacity == 0 ? wide.getNChars() : 0;
    // Without this exit, capacity - 1 below would wrap around to a huge count.
    if (capacity == 0) return 0;
    wide.toWChar(destination, capacity);
    // Reports what fitted, not what was needed: 10 characters into a capacity of 8 give 7.
    return std::min(wide.getNChars(), capacity - 1);
}

void IntegerToText(int64_t value, WCHAR* destination, size_t capacity, int radix)
{
    TamLib500::CopyString(destination, capacity, SWCharStringConv::ToString(value, radix));
}

// The unsigned overload keeps values above int64's maximum from printing as negative numbers.
void IntegerToText(uint64_t value, WCHAR* destination, size_t capacity, int radix)
{
    TamLib500::CopyString(destination, capacity, SWCharStringConv::ToString(value, radix));
}

bool DecimalToInt64(const DECIMAL& value, int64_t& result)
{
    Int128 integer = 0;
    // The range is checked before the narrowing, and result is written only when the integer fits;
    // a failed call leaves it unchanged.
    if (!DecimalIntegerPart(value, integer) || integer < std::numeric_limits<int64_t>::min() ||
        integer > std::numeric_limits<int64_t>::max())
        return false;
    result = static_cast<int64_t>(integer);
    return true;
}

bool NumberToDecimal(DECIMAL& result, double value)
{
    // The result is zeroed first and the conversion runs on a separate variable, so a failed call
    // leaves a tagged zero and no half-written value.
    result = ZeroDecimal();
    DECIMAL converted = ZeroDecimal();
    if (FAILED(VarDecFromR8(value, &converted))) return false;
    result = converted;
    return true;
}

bool TextToDecimal(DECIMAL& result, const WCHAR* text)
{
    result = ZeroDecimal();
    DECIMAL converted = ZeroDecimal();
    // A null text fails before the OLE call and, like an unreadable one, leaves the tagged zero in
    // result.
    if (!text || FAILED(VarDecFromStr(text, 0, 0, &converted))) return false;
    result = converted;
    return true;
}

// Works in two steps: the source becomes an exact 128-bit integer, then the destination type
// decides whether it fits. A decimal 200 therefore reaches int8uValue but is refused for
// int8sValue. The destination is written only in the second step.
uint32_t convertToInteger(const void* source, uint32_t sourceType, void* destination, uint32_t destType)
{
    Int128 value = 0;
    if (IsText(sourceType)) {
        const auto* text = static_cast<const WCHAR*>(source);
        int64_t s = 0;
        uint64_t u = 0;
        if (NeutralString::ToNumber(text, s)) value = s;
        else if (NeutralString::ToNumber(text, u)) value = u;  // above int64's range, for int64uValue
        else return DbErr_ConversionFailed;
    } else if (sourceType == booleanValue) {
        // Any non-zero boolean counts as 1 here. convertToNumber, convertToCurrency and
        // convertToDecimal read the same 16 bits as a signed number, so 0xFFFF gives 1 here and -1
        // there.
        value = Load<uint16_t>(source) != 0 ? 1 : 0;
    } else if (sourceType == dateValue || sourceType == datetimeValue) {
        // The time of day is dropped. A missing date converts as the number -1, which signed
        // destinations accept and unsigned ones refuse.
        value = Load<DbDateTime>(source).julianDay;
    } else if (sourceType == timeValue) {
        value = Load<DbDateTime>(source).secondsOfDay;
    } else if (sourceType == blobValue) {
        return DbErr_ConversionFailed;
    } else if (!IsKnownType(sourceType)) {
        DB_ASSERT_FAILED("FALSE");
        return DbErr_ConversionFailed;
    } else if (!IntegerOf(source, sourceType, value)) {
        // Reached by NaN, infinities and doubles outside the 64-bit ranges, and by decimals whose
        // integer part cannot be taken.
        return DbErr_ConversionFailed;
    }

    switch (destType) {
    case int8sValue: return StoreIfFits<int8_t>(value, destination);
    case int8uValue: return StoreIfFits<uint8_t>(value, destination);
    case int16sValue: return StoreIfFits<int16_t>(value, destination);
    case int16uValue: return StoreIfFits<uint16_t>(value, destination);
    case int32sValue: return StoreIfFits<int32_t>(value, destination);
    case int32uValue: return StoreIfFits<uint32_t>(value, destination);
    case int64sValue: return StoreIfFits<int64_t>(value, destination);
    case int64uValue: return StoreIfFits<uint64_t>(value, destination);
    // The test sees the integer, after any fraction is gone: 256 gives 1, but a double 0.5 has
    // already become 0 and gives 0.
    case booleanValue: Store(destination, static_cast<uint16_t>(value != 0 ? 1 : 0)); return DbErr_NoError;
    default: DB_ASSERT_FAILED("FALSE"); return DbErr_ConversionFailed;
    }
}

uint32_t convertToNumber(const void* source, uint32_t sourceType, double* destination)
{
    double value = 0;
    switch (sourceType) {
    case int8sValue: value = Load<int8_t>(source); break;
    case int8uValue: value = Load<uint8_t>(source); break;
    case int16sValue:
    case booleanValue: value = Load<int16_t>(source); break;
    case int16uValue: value = Load<uint16_t>(source); break;
    case int32sValue: value = Load<int32_t>(source); break;
    case int32uValue: value = Load<uint32_t>(source); break;
    case int64sValue:
    case opaque64Value:
    case interfaceValue: value = static_cast<double>(Load<int64_t>(source)); break;
    case int64uValue: {
        const uint64_t u = Load<uint64_t>(source);
        // A failed check is only logged; the largest value is still converted, and rounds to 2^64
        // as a double.
        DB_ASSERT(u < UINT64_MAX, "*(Int64u *) srcBuffer < MaxInt64u");
        value = static_cast<double>(u);
        break;
    }
    case currencyValue: value = static_cast<double>(Load<int64_t>(source)) / CURRENCY_SCALE; break;
    case dateValue:
    case datetimeValue: value = Load<DbDateTime>(source).julianDay; break;
    case timeValue: value = Load<DbDateTime>(source).secondsOfDay; break;
    case numberValue: value = Load<double>(source); break;
    case decimalValue: {
        const DECIMAL d = Load<DECIMAL>(source);
        // The OLE call writes to the local value, so the caller's destination stays unchanged when
        // it fails.
        if (FAILED(VarR8FromDec(&d, &value))) return DbErr_ConversionFailed;
        break;
    }
    case stringValue:
    case memoValue:
        if (!SWCharStringConv::FromString(static_cast<const WCHAR*>(source), value)) return DbErr_ConversionFailed;
        break;
    case blobValue: return DbErr_ConversionFailed;
    default: DB_ASSERT_FAILED("FALSE"); return DbErr_ConversionFailed;
    }
    *destination = value;
    return DbErr_NoError;
}

uint32_t convertToCurrency(const void* source, uint32_t sourceType, int64_t* destination)
{
    int64_t value = 0;
    switch (sourceType) {
    case currencyValue: value = Load<int64_t>(source); break;
    case numberValue: {
        const double x = Load<double>(source);
        // Rounds to the nearest ten-thousandth, halves upward: 0.03125 scales to 312.5 and gives
        // 313, while -0.03125 gives -312. Non-finite input becomes NAN, which fails the negated
        // comparison below, as every comparison with it is false.
        const double scaled = std::isfinite(x) ? std::floor(x * CURRENCY_SCALE + 0.5) : NAN;
        // Exactly representable bounds: [-2^63, 2^63).
        if (!(scaled >= -9223372036854775808.0 && scaled < 9223372036854775808.0)) return DbErr_ConversionFailed;
        value = static_cast<int64_t>(scaled);
        break;
    }
    case stringValue:
    case memoValue: {
        CY cy{};
        // The OLE call parses and scales the text itself, so cy.int64 already counts
        // ten-thousandths and must not be multiplied again.
        if (FAILED(VarCyFromStr(static_cast<const WCHAR*>(source), 0, 0, &cy))) return DbErr_ConversionFailed;
        value = cy.int64;
        break;
    }
    case decimalValue: {
        const DECIMAL d = Load<DECIMAL>(source);
        CY cy{};
        if (FAILED(VarCyFromDec(&d, &cy))) return DbErr_ConversionFailed;
        value = cy.int64;
        break;
    }
    case booleanValue: value = int64_t{Load<int16_t>(source)} * CURRENCY_SCALE; break;
    case dateValue:
    // Widened to 64 bits before multiplying, because a day such as 2415018 times 10000 does not
    // fit 32 bits.
    case datetimeValue: value = int64_t{Load<DbDateTime>(source).julianDay} * CURRENCY_SCALE; break;
    case timeValue: value = int64_t{Load<DbDateTime>(source).secondsOfDay} * CURRENCY_SCALE; break;
    case blobValue: return DbErr_ConversionFailed;
    default: {
        Int128 integer = 0;
        if (!IsKnownType(sourceType) || !IntegerOf(source, sourceType, integer)) {
            DB_ASSERT_FAILED("FALSE");
            return DbErr_ConversionFailed;
        }
        // The product is exact in 128 bits, so the check below sees the true value:
        // 922337203685477 still fits as a currency, 922337203685478 does not.
        const Int128 scaled = integer * CURRENCY_SCALE;
        if (scaled < INT64_MIN || scaled > INT64_MAX) return DbErr_ConversionFailed;
        value = static_cast<int64_t>(scaled);
        break;
    }
    }
    *destination = value;
    return DbErr_NoError;
}

uint32_t convertToTime(const void* source, uint32_t sourceType, DbDateTime* destination)
{
    DbDateTime value = NoDateTime();
    switch (sourceType) {
    // A plain date counts as midnight; its day is not carried over.
    case dateValue: value.secondsOfDay = 0; break;
    case timeValue: value = Load<DbDateTime>(source); break;
    case datetimeValue: {
        const DbDateTime dt = Load<DbDateTime>(source);
        // Only the time fields are taken, so the day stays -1 in the result.
        value.secondsOfDay = dt.secondsOfDay;
        value.nanoseconds = dt.nanoseconds;
        break;
    }
    default: {
        // A number counts seconds since midnight, so 3661 is 01:01:01, and SECONDS_PER_DAY itself
        // is already refused. The day and the nanoseconds keep their starting values.
        const uint32_t status =
            NumberAsDateField(source, sourceType, "FALSE", 0, SECONDS_PER_DAY - 1, value.secondsOfDay);
        if (status != DbErr_NoError) return status;
        break;
    }
    }
    *destination = value;
    return DbErr_NoError;
}

uint32_t convertToDate(const void* source, uint32_t sourceType, DbDateTime* destination)
{
    DbDateTime value = NoDateTime();
    switch (sourceType) {
    case dateValue:
    case timeValue:
    // All three fields are copied, time included; convertValue strips the time when the
    // destination is a dateValue. A time without a day stays without one.
    case datetimeValue: value = Load<DbDateTime>(source); break;
    default: {
        // A number is a day number whose fraction is dropped: 2415018.75 gives day 2415018 with no
        // time, not 18:00.
        const uint32_t status =
            NumberAsDateField(source, sourceType, "false", MIN_JULIAN_DAY, MAX_JULIAN_DAY, value.julianDay);
        if (status != DbErr_NoError) return status;
        break;
    }
    }
    *destination = value;
    return DbErr_NoError;
}

uint32_t convertToDecimal(const void* source, uint32_t sourceType, DECIMAL* destination)
{
    DECIMAL value = ZeroDecimal();
    switch (sourceType) {
    case decimalValue: value = Load<DECIMAL>(source); break;
    case currencyValue: {
        value = DecimalFromInteger(Load<int64_t>(source));
        // The count of ten-thousandths becomes the DECIMAL's digits unchanged, and the scale
        // places the point: 12345 with scale 4 is 1.2345. No precision is lost.
        value.scale = 4;
        break;
    }
    case numberValue:
        if (!NumberToDecimal(value, Load<double>(source))) return DbErr_ConversionFailed;
        break;
    case stringValue:
    case memoValue:
        if (!TextToDecimal(value, static_cast<const WCHAR*>(source))) return DbErr_ConversionFailed;
        break;
    case booleanValue: value = DecimalFromInteger(Load<int16_t>(source)); break;
    case dateValue:
    case datetimeValue: value = DecimalFromInteger(Load<DbDateTime>(source).julianDay); break;
    case timeValue: value = DecimalFromInteger(Load<DbDateTime>(source).secondsOfDay); break;
    case blobValue: return DbErr_ConversionFailed;
    default: {
        Int128 integer = 0;
        // Only the integer types and the two 64-bit codes get past this test, since the other
        // convertible types have their own case above.
        if (!IsKnownType(sourceType) || !IntegerOf(source, sourceType, integer)) {
            DB_ASSERT_FAILED("FALSE");
            return DbErr_ConversionFailed;
        }
        value = DecimalFromInteger(integer);
        break;
    }
    }
    *destination = value;
    return DbErr_NoError;
}

uint32_t valueToText(const void* source, uint32_t sourceType, WCHAR* destination, uint64_t capacity)
{
    SWCharString text;
    switch (sourceType) {
    case int8sValue:
    case int8uValue:
    case int16sValue:
    case int16uValue:
    case int32sValue:
    case int32uValue:
    case int64sValue: {
        Int128 value = 0;
        // The status can be ignored because IntegerOf cannot fail for the types listed above, and
        // all their values fit the int64_t cast.
        IntegerOf(source, sourceType, value);
        text = SWCharStringConv::ToString(static_cast<int64_t>(value), 10);
        break;
    }
    case int64uValue:
    case opaque64Value:
    case interfaceValue: text = SWCharStringConv::ToString(Load<uint64_t>(source), 10); break;
    case booleanValue: text = Load<uint16_t>(source) != 0 ? u"1" : u"0"; break;
    case numberValue: {
        const double x = Load<double>(source);
        const double magnitude = std::fabs(x);
        // Zero passes, but NaN, infinities and magnitudes outside 1e-75 to 1e75 have no text here
        // and are refused.
        if (std::isnan(x) || (x != 0 && (magnitude < 1e-75 || magnitude > 1e75))) return DbErr_ConversionFailed;
        text = SWCharStringConv::ToString(x).left(MAX_TEXT_CHARS);
        break;
    }
    case currencyValue: {
        CY cy{};
        cy.int64 = Load<int64_t>(source);
        if (!BstrText([&](BSTR* out) { return VarBstrFromCy(cy, 0, 0, out); }, text)) return DbErr_ConversionFailed;
        break;
    }
    case decimalValue: {
        const DECIMAL d = Load<DECIMAL>(source);
        if (!BstrText([&](BSTR* out) { return VarBstrFromDec(&d, 0, 0, out); }, text)) return DbErr_ConversionFailed;
        break;
    }
    case dateValue: {
        const DbDateTime value = Load<DbDateTime>(source);
        if (!HasValidDate(value)) return DbErr_ConversionFailed;
        text = DateText(value);
        break;
    }
    case timeValue: {
        const DbDateTime value = Load<DbDateTime>(source);
        if (!HasValidTime(value)) return DbErr_ConversionFailed;
        text = TimeText(value);
        break;
    }
    case datetimeValue: {
        DbDateTime value = Load<DbDateTime>(source);
        // A date and time without its time is at midnight.
        if (value.secondsOfDay == -1) value = DbDateTime{value.julianDay, 0, 0};
        // The day must be valid even when the time was filled in: a datetime holding only a time
        // fails, while one holding only a date prints with midnight.
        if (!HasValidDate(value) || !HasValidTime(value)) return DbErr_ConversionFailed;
        text = DateText(value) + u" " + TimeText(value);
        break;
    }
    case blobValue: return DbErr_ConversionFailed;
    case stringValue:
    // Text is not a source for this function. convertValue copies text to text itself, so only a
    // direct caller gets here.
    case memoValue: DB_ASSERT_FAILED("FALSE"); return DbErr_GeneralFailure;
    default: DB_ASSERT_FAILED("FALSE"); return DbErr_ConversionFailed;
    }
    // Capacity is in bytes, and halving it gives characters; an odd last byte is not used. A text
    // that is cut still returns success.
    CopyTextBounded(destination, text, capacity / 2);
    return DbErr_NoError;
}

uint32_t convertValue(const void* source, uint32_t sourceType, uint32_t flags, void* destination, uint32_t destType,
                      uint64_t capacity)
{
    if (!source || !destination || destType == blobValue || destType == unknownValue) {
        DB_ASSERT_FAILED("FALSE");
        return DbErr_InvalidArgument;
    }
    // Folding both memo codes into stringValue makes memo and string compare as equal below, so
    // such a pair is copied as text.
    if (sourceType == memoValue) sourceType = stringValue;
    if (destType == memoValue) destType = stringValue;
    // Only fixed-size destinations can be too small; a text destination is cut to its capacity
    // instead.
    if (IsFixedSizeValue(destType) && capacity < getValueSize(destType)) return DbErr_BufferTooSmall;
    const bool mbcs = (flags & CONVERT_MBCS_SOURCE) != 0;

    if (sourceType == destType) {
        if (destType == stringValue) {
            auto* out = static_cast<WCHAR*>(destination);
            if (mbcs) MbcsToWide(static_cast<const char*>(source), out, capacity / 2);
            else CopyTextBounded(out, static_cast<const WCHAR*>(source), capacity / 2);
            return DbErr_NoError;
        }
        // Equal codes prove nothing about the code itself, so one without a representation is
        // refused before the copy needs its size.
        if (!IsKnownType(destType)) {
            DB_ASSERT_FAILED("false");
            return DbErr_ConversionFailed;
        }
        // The byte count parameter has 32 bits. Limiting the capacity first keeps 2^32 from
        // turning into 0.
        CopyValueData(source, destination, static_cast<uint32_t>(std::min<uint64_t>(capacity, UINT32_MAX)), destType);
        return DbErr_NoError;
    }

    // Declared outside the block because source points into it until the conversion is done. The
    // flag has no effect on sources that are not text.
    std::u16string wideSource;
    if (sourceType == stringValue && mbcs) {
        wideSource = TamLib500::FromUtf8(static_cast<const char*>(source));
        source = wideSource.c_str();
    }

    switch (destType) {
    case int8sValue:
    case int8uValue:
    case int16sValue:
    case int16uValue:
    case int32sValue:
    case int32uValue:
    case booleanValue:
    case int64sValue:
    case int64uValue: {
        // Eight bytes hold the largest of these types. Only the destination type's own size is
        // copied out, so the unset remainder is never read.
        uint8_t result[8];
        const uint32_t status = convertToInteger(source, sourceType, result, destType);
        if (status == DbErr_NoError) std::memcpy(destination, result, getValueSize(destType));
        return status;
    }
    case numberValue: {
        double result = 0;
        const uint32_t status = convertToNumber(source, sourceType, &result);
        if (status == DbErr_NoError) Store(destination, result);
        return status;
    }
    case currencyValue: {
        int64_t result = 0;
        const uint32_t status = convertToCurrency(source, sourceType, &result);
        if (status == DbErr_NoError) Store(destination, result);
        return status;
    }
    case decimalValue: {
        DECIMAL result{};
        const uint32_t status = convertToDecimal(source, sourceType, &result);
        if (status == DbErr_NoError) Store(destination, result);
        return status;
    }
    case dateValue:
    case datetimeValue: {
        DbDateTime result{};
        // Both destinations share one conversion; they differ only in the time. Day 2415018 with
        // 3600 seconds stays whole as a datetimeValue and becomes day 2415018 with -1 seconds as a
        // dateValue.
        const uint32_t status = convertToDate(source, sourceType, &result);
        if (status != DbErr_NoError) return status;
        if (destType == dateValue) {
            // A date never carries a time.
            result.secondsOfDay = -1;
            result.nanoseconds = 0;
        }
        Store(destination, result);
        return DbErr_NoError;
    }
    case timeValue: {
        DbDateTime result{};
        const uint32_t status = convertToTime(source, sourceType, &result);
        if (status == DbErr_NoError) Store(destination, result);
        return status;
    }
    // Text sources were handled above, so the source is a non-text type here.
    case stringValue: return valueToText(source, sourceType, static_cast<WCHAR*>(destination), capacity);
    default: DB_ASSERT_FAILED("false"); return DbErr_ConversionFailed;
    }
}

uint32_t convertValueAlloc(const void* source, uint32_t sourceType, uint32_t flags, void** destination,
                           uint32_t destType)
{
    if (!destination) return DbErr_InvalidArgument;
    *destination = nullptr;
    // Checked after the output pointer is cleared, so from here on each failure leaves the caller
    // with null and nothing to free.
    if (!source || destType == blobValue || destType == unknownValue) return DbErr_InvalidArgument;
    const bool mbcs = (flags & CONVERT_MBCS_SOURCE) != 0;
    const bool textDest = IsText(destType);
    // Wide text needs no conversion and is duplicated at its full length; UTF-8 text takes the
    // longer way through convertValue.
    if (IsText(sourceType) && textDest && !mbcs) {
        *destination = duplicateWideString(static_cast<const WCHAR*>(source));
        return *destination ? DbErr_NoError : DbErr_OutOfMemory;
    }
    if (!textDest && !IsKnownType(destType)) {
        // Nothing converts into it, and FreeValueData could not free it.
        DB_ASSERT_FAILED("destType == stringValue");
        return DbErr_ConversionFailed;
    }

    void* buffer = nullptr;
    uint64_t capacity = 0;
    if (textDest) {
        // Room for 63 characters and the NUL when the source is not text; valueToText cuts
        // anything longer.
        size_t chars = 64;
        // One extra unit is for the NUL: the three bytes of "abc" ask for four characters, that is
        // 8 bytes of capacity.
        if (IsText(sourceType)) {
            // A UTF-8 byte never gives more than one UTF-16 unit.
            chars = (mbcs ? std::strlen(static_cast<const char*>(source))
                          : TamLib500::WideLength(static_cast<const WCHAR*>(source))) + 1;
        }
        buffer = new (std::nothrow) WCHAR[chars]();
        capacity = uint64_t{chars} * sizeof(WCHAR);
    } else {
        buffer = AllocateValueData(destType);
        capacity = getValueSize(destType);
    }
    if (!buffer) return DbErr_OutOfMemory;
    const uint32_t status = convertValue(source, sourceType, flags, buffer, destType, capacity);
    // The buffer still belongs to this function until it is handed over, so a failed conversion
    // has to release it here.
    if (status != DbErr_NoError) {
        FreeValueData(buffer, destType);
        return status;
    }
    *destination = buffer;
    return DbErr_NoError;
}
