// Exact decimal arithmetic shared by the Var... routines and VariantChangeType.
#pragma once

#include <string>
#include <string_view>

#include "com/comtypes.h"

namespace ComNumbers {

using UInt128 = unsigned __int128;

// A decimal number: magnitude times 10^-scale.
struct DecimalParts {
    UInt128 magnitude = 0;
    int scale = 0;
    bool negative = false;
};

// A number text split into sign, significant digits and a power of ten.
struct NumberText {
    bool negative = false;
    std::string digits;  // without leading zeros; empty for zero
    long exponent = 0;
    std::string ascii;   // the number itself without blanks, for std::from_chars
};

// False when the text is not one whole number.
bool ParseNumberText(std::u16string_view text, NumberText& out);
// Rounds half to even to at most maxScale decimals and to 96 bits;
// DISP_E_OVERFLOW when the integer part does not fit.
HRESULT PartsFromNumberText(const NumberText& text, int maxScale, DecimalParts& out);

HRESULT PartsFromDecimal(const DECIMAL& in, DecimalParts& out);  // E_INVALIDARG for a bad scale
void PartsToDecimal(const DecimalParts& in, DECIMAL& out);        // magnitude below 2^96
DecimalParts PartsFromCurrency(CY value);
HRESULT PartsToCurrency(const DecimalParts& in, CY& out);         // rounds to 4 decimals
HRESULT PartsFromDouble(double value, int maxScale, DecimalParts& out);
double PartsToDouble(const DecimalParts& in);
// Rounds half to even to `scale` decimals (scale not above the current one).
DecimalParts RoundToScale(const DecimalParts& in, int scale);
std::string FormatParts(const DecimalParts& in);

// Calendar helpers on OLE dates.
bool DateFromParts(int year, int month, int day, int hour, int minute, int second, DATE& out);
bool PartsFromDate(DATE value, int& year, int& month, int& day, int& hour, int& minute, int& second, int& weekday);

}  // namespace ComNumbers
