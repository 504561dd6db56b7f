// Numbers to and from text, independent of the process locale.
#pragma once

#include <cstdint>
#include <string_view>

#include "tamlib/SWCharString.h"

namespace TamLib500 {

class SWCharStringConv {
public:
    // Digits of a radix from 2 to 36 (lower-case letters above 9), "-" before a
    // negative value; another radix gives an empty text.
    static SWCharString ToString(int16_t value, int radix);
    static SWCharString ToString(uint16_t value, int radix);
    static SWCharString ToString(int32_t value, int radix);
    static SWCharString ToString(uint32_t value, int radix);
    static SWCharString ToString(int64_t value, int radix);
    static SWCharString ToString(uint64_t value, int radix);
    // The shortest text that reads back as the same double, "." as the decimal
    // point ("0.1", "-2.5", "1e+100"); "nan", "inf", "-inf" for the others.
    static SWCharString ToString(double value);

    // A finite decimal number, optionally signed and with an exponent, with
    // nothing else but blanks around it. False (value untouched) otherwise,
    // also when it lies outside the range of a double.
    static bool FromString(std::u16string_view text, double& value);
};

class NeutralString {
public:
    // Decimal digits with an optional sign and blanks around them; false (value
    // untouched) for anything else and when the number does not fit.
    static bool ToNumber(std::u16string_view text, int64_t& value);
    static bool ToNumber(std::u16string_view text, uint64_t& value);
};

// Copies the NUL-terminated `source` (null reads as empty) into `destination`
// of `capacity` characters, cutting it to fit; always terminated when the
// capacity is not 0. True when the whole text fitted.
bool CopyString(WCHAR* destination, size_t capacity, const WCHAR* source);

}  // namespace TamLib500
