/*
 * Converts DECIMAL, CY, double and text into one another by way of DecimalParts. A number routine
 * checks its pointers, reads the source into parts and writes the parts in the target form; the
 * numcore helpers do the reading, rounding and range checks. VarDecInt and VarDecCmp also compute
 * on the parts themselves. The two date routines only pass SYSTEMTIME fields to and from the
 * calendar helpers.
 */
#include "com/oleauto.h"

#include "com/bstr.h"
#include "com/numcore.h"

using namespace ComNumbers;

namespace {

// Cannot fail; it returns a result so that callers can end with it in one expression.
HRESULT StoreDecimal(const DecimalParts& parts, DECIMAL* out)
{
    PartsToDecimal(parts, *out);
    return S_OK;
}

// Malformed text is a type mismatch, while a well-formed number that is too large gets its error
// from PartsFromNumberText. Passing the target's own maxScale means rounding once. With 4
// decimals, 0.00005 followed by zeros and a 1 in the 30th decimal gives 0.0001; cutting it to 28
// decimals first would leave an exact half, which rounds to 0.0000.
HRESULT ParseText(LPCOLESTR text, int maxScale, DecimalParts& parts)
{
    NumberText number;
    if (!ParseNumberText(text, number)) return DISP_E_TYPEMISMATCH;
    return PartsFromNumberText(number, maxScale, parts);
}

HRESULT StoreText(const std::string& ascii, BSTR* out)
{
    // Widening char by char is right because the text holds ASCII only.
    const std::u16string wide(ascii.begin(), ascii.end());
    *out = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

HRESULT VarDecFromI8(LONGLONG value, DECIMAL* out)
{
    if (!out) return E_INVALIDARG;
    DecimalParts p;
    p.negative = value < 0;
    const auto bits = static_cast<uint64_t>(value);
    // Negating the unsigned bits also works for the lowest value: -2^63 has the bits 2^63, and 0 -
    // 2^63 is again 2^63. Negating the signed value would overflow there.
    p.magnitude = p.negative ? 0 - bits : bits;
    return StoreDecimal(p, out);
}

HRESULT VarDecFromI4(LONG value, DECIMAL* out) { return VarDecFromI8(value, out); }

HRESULT VarDecFromUI8(ULONGLONG value, DECIMAL* out)
{
    if (!out) return E_INVALIDARG;
    DecimalParts p;
    p.magnitude = value;
    return StoreDecimal(p, out);
}

HRESULT VarDecFromCy(CY value, DECIMAL* out)
{
    if (!out) return E_INVALIDARG;
    return StoreDecimal(PartsFromCurrency(value), out);
}

HRESULT VarDecFromR8(double value, DECIMAL* out)
{
    if (!out) return E_INVALIDARG;
    DecimalParts p;
    const HRESULT hr = PartsFromDouble(value, DECIMAL_MAX_SCALE, p);
    // A failed conversion returns before anything is stored, so *out keeps its former value.
    return FAILED(hr) ? hr : StoreDecimal(p, out);
}

HRESULT VarDecFromStr(LPCOLESTR text, LCID, ULONG, DECIMAL* out)
{
    if (!text || !out) return E_INVALIDARG;
    DecimalParts p;
    const HRESULT hr = ParseText(text, DECIMAL_MAX_SCALE, p);
    return FAILED(hr) ? hr : StoreDecimal(p, out);
}

HRESULT VarDecInt(const DECIMAL* in, DECIMAL* out)
{
    if (!in || !out) return E_INVALIDARG;
    DecimalParts p;
    if (FAILED(PartsFromDecimal(*in, p))) return E_INVALIDARG;
    DecimalParts whole = p;
    whole.scale = 0;
    UInt128 divisor = 1;
    for (int i = 0; i < p.scale; ++i) divisor *= 10;
    // The division cuts toward zero, so a negative number that loses a fraction needs one more.
    // For -1.5 the magnitude is 15 and the divisor 10: 15 / 10 = 1 with remainder 5, which becomes
    // 2, hence -2. For -2.0 the remainder is 0 and the 2 stays.
    whole.magnitude = p.magnitude / divisor;
    if (p.negative && p.magnitude % divisor != 0) ++whole.magnitude;
    return StoreDecimal(whole, out);
}

HRESULT VarDecCmp(const DECIMAL* left, const DECIMAL* right)
{
    if (!left || !right) return E_INVALIDARG;
    DecimalParts a, b;
    if (FAILED(PartsFromDecimal(*left, a)) || FAILED(PartsFromDecimal(*right, b))) return E_INVALIDARG;
    // A zero may carry a sign or any scale, so zeros are recognised by magnitude: -0.00 equals 0.
    const bool aZero = a.magnitude == 0, bZero = b.magnitude == 0;
    if (aZero && bZero) return VARCMP_EQ;
    const bool aNeg = a.negative && !aZero, bNeg = b.negative && !bZero;
    if (aNeg != bNeg) return aNeg ? VARCMP_LT : VARCMP_GT;
    // Integer parts first, then fractions at a common scale: each product
    // stays below 10^28 and so within 128 bits.
    UInt128 ta = 1, tb = 1;
    for (int i = 0; i < a.scale; ++i) ta *= 10;
    for (int i = 0; i < b.scale; ++i) tb *= 10;
    int order = 0;
    // Scaling the full magnitudes instead could take a 96-bit number times 10^28, which 128 bits
    // do not hold. For 1.5 and 1.25 the integer parts are both 1; the fractions 5 and 25 become 50
    // and 25, so the left one is greater.
    const UInt128 ia = a.magnitude / ta, ib = b.magnitude / tb;
    if (ia != ib) {
        order = ia < ib ? -1 : 1;
    } else {
        UInt128 fa = a.magnitude % ta, fb = b.magnitude % tb;
        for (int i = a.scale; i < b.scale; ++i) fa *= 10;
        for (int i = b.scale; i < a.scale; ++i) fb *= 10;
        order = fa < fb ? -1 : (fa > fb ? 1 : 0);
    }
    // The order so far is that of the magnitudes, which is reversed below zero: -2 is less than
    // -1.
    if (aNeg) order = -order;
    // VARCMP_LT is 0, the same as S_OK, so callers must compare with the VARCMP constants.
    return order < 0 ? VARCMP_LT : (order > 0 ? VARCMP_GT : VARCMP_EQ);
}

HRESULT VarR8FromDec(const DECIMAL* in, double* out)
{
    if (!in || !out) return E_INVALIDARG;
    DecimalParts p;
    if (FAILED(PartsFromDecimal(*in, p))) return E_INVALIDARG;
    *out = PartsToDouble(p);
    return S_OK;
}

HRESULT VarCyFromDec(const DECIMAL* in, CY* out)
{
    if (!in || !out) return E_INVALIDARG;
    DecimalParts p;
    if (FAILED(PartsFromDecimal(*in, p))) return E_INVALIDARG;
    return PartsToCurrency(p, *out);
}

HRESULT VarCyFromR8(double value, CY* out)
{
    if (!out) return E_INVALIDARG;
    DecimalParts p;
    // Four decimals are what a CY can hold.
    const HRESULT hr = PartsFromDouble(value, 4, p);
    return FAILED(hr) ? hr : PartsToCurrency(p, *out);
}

HRESULT VarCyFromStr(LPCOLESTR text, LCID, ULONG, CY* out)
{
    if (!text || !out) return E_INVALIDARG;
    DecimalParts p;
    const HRESULT hr = ParseText(text, 4, p);
    return FAILED(hr) ? hr : PartsToCurrency(p, *out);
}

HRESULT VarR8FromCy(CY value, double* out)
{
    if (!out) return E_INVALIDARG;
    *out = PartsToDouble(PartsFromCurrency(value));
    return S_OK;
}

HRESULT VarBstrFromCy(CY value, LCID, ULONG, BSTR* out)
{
    if (!out) return E_INVALIDARG;
    return StoreText(FormatParts(PartsFromCurrency(value)), out);
}

HRESULT VarBstrFromDec(const DECIMAL* in, LCID, ULONG, BSTR* out)
{
    if (!in || !out) return E_INVALIDARG;
    DecimalParts p;
    if (FAILED(PartsFromDecimal(*in, p))) return E_INVALIDARG;
    return StoreText(FormatParts(p), out);
}

INT SystemTimeToVariantTime(const SYSTEMTIME* time, DATE* out)
{
    if (!time || !out) return FALSE;
    // The weekday of the input is not read, so one that disagrees with the date goes unnoticed.
    return DateFromParts(time->wYear, time->wMonth, time->wDay, time->wHour, time->wMinute, time->wSecond, *out)
               ? TRUE
               : FALSE;
}

INT VariantTimeToSystemTime(DATE value, SYSTEMTIME* out)
{
    if (!out) return FALSE;
    int year, month, day, hour, minute, second, weekday;
    // *out is written only after success. Its initialiser follows the field order of SYSTEMTIME,
    // where the weekday stands between month and day.
    if (!PartsFromDate(value, year, month, day, hour, minute, second, weekday)) return FALSE;
    *out = SYSTEMTIME{static_cast<WORD>(year),   static_cast<WORD>(month),  static_cast<WORD>(weekday),
                      static_cast<WORD>(day),    static_cast<WORD>(hour),   static_cast<WORD>(minute),
                      static_cast<WORD>(second), 0};
    return TRUE;
}
