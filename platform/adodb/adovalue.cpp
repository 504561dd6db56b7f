/*
 * Converts values between the provider's cells and values and the VARIANTs that callers see.
 * Reading a field goes through CellToVariant(), which tries the column's declared type first and
 * falls back to Natural(), the form the cell has by itself. Values from callers go through
 * VariantToValue(), and ValueToVariant() leads back, sharing Natural() for texts, GUIDs and bytes.
 * Strings and arrays made here belong to the VARIANT they are stored in, and failed allocations
 * are raised as COM errors.
 */
#include "adodb/adovalue.h"

#include <cstring>

#include "adodb/cursor.h"
#include "tamlib/strconv.h"

namespace adocore {

using dbprov::Cell;
using dbprov::Value;

namespace {

BSTR AllocBstr(const char16_t* p, size_t n)
{
    // A BSTR stores its length in bytes in 32 bits and takes two bytes per character, so half that
    // range is the most it can describe.
    if (n > UINT32_MAX / 2)
        _com_issue_error(E_OUTOFMEMORY);
    BSTR b = SysAllocStringLen(p, static_cast<UINT>(n));
    if (!b)
        _com_issue_error(E_OUTOFMEMORY);
    return b;
}

BSTR TextBstr(const Cell& c)
{
    if (c.kind == Cell::Kind::Text16)
        return AllocBstr(static_cast<const char16_t*>(c.s.p), c.s.n);
    auto p = static_cast<const unsigned char*>(c.s.p);
    size_t n = c.s.n;
    // Plain ASCII widens straight into the BSTR in one pass; at the first
    // other byte the text is converted whole.
    BSTR b = AllocBstr(nullptr, n);
    size_t i = 0;
    for (; i < n && p[i] < 0x80; ++i)
        b[i] = p[i];
    if (i == n)
        return b;
    // The first non-ASCII byte means the final length is not known yet, as UTF-8 "é" has two bytes
    // but one UTF-16 unit. The buffer sized by bytes is given up and a fitting one made.
    SysFreeString(b);
    std::u16string wide = TamLib500::FromUtf8({static_cast<const char*>(c.s.p), n});
    return AllocBstr(wide.data(), wide.size());
}

// Copies the bytes into a new one-dimensional array starting at index 0. Zero bytes give an empty
// array, not a null value.
void BytesToVariant(const void* p, size_t n, VARIANT* out)
{
    if (n > UINT32_MAX)
        _com_issue_error(E_OUTOFMEMORY);
    SAFEARRAY* sa = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(n));
    if (!sa)
        _com_issue_error(E_OUTOFMEMORY);
    if (n) {
        void* data = nullptr;
        if (FAILED(SafeArrayAccessData(sa, &data))) {
            SafeArrayDestroy(sa);
            _com_issue_error(E_OUTOFMEMORY);
        }
        std::memcpy(data, p, n);
        SafeArrayUnaccessData(sa);
    }
    // Set once the array is complete, so a failure above leaves the VARIANT as it was.
    out->vt = VT_ARRAY | VT_UI1;
    out->parray = sa;
}

bool IsText(DataTypeEnum t)
{
    return t == adBSTR || t == adChar || t == adWChar || t == adVarChar || t == adVarWChar || t == adLongVarChar ||
           t == adLongVarWChar;
}

// The cell's own VARIANT, whatever the column says.
void Natural(const Cell& c, VARIANT* out)
{
    switch (c.kind) {
    case Cell::Kind::Null: out->vt = VT_NULL; break;
    case Cell::Kind::Int: out->vt = VT_I8, out->llVal = c.i; break;
    case Cell::Kind::Double: out->vt = VT_R8, out->dblVal = c.d; break;
    case Cell::Kind::Bool: out->vt = VT_BOOL, out->boolVal = c.i ? VARIANT_TRUE : VARIANT_FALSE; break;
    case Cell::Kind::Date: out->vt = VT_DATE, out->date = c.d; break;
    case Cell::Kind::Currency: out->vt = VT_CY, out->cyVal.int64 = c.i; break;
    case Cell::Kind::Decimal: {
        DECIMAL d = c.dec;
        out->decVal = d;  // writes the whole 16 bytes, so vt goes after it
        out->vt = VT_DECIMAL;
        break;
    }
    case Cell::Kind::Text8:
    // The type is set after the string exists. If the allocation throws, the VARIANT does not
    // claim a BSTR it has no pointer for, and clearing it frees nothing.
    case Cell::Kind::Text16: out->bstrVal = TextBstr(c), out->vt = VT_BSTR; break;
    case Cell::Kind::Guid: {
        std::u16string text;
        CellToText(c, text);
        out->bstrVal = AllocBstr(text.data(), text.size());
        out->vt = VT_BSTR;
        break;
    }
    case Cell::Kind::Bytes: BytesToVariant(c.s.p, c.s.n, out); break;
    case Cell::Kind::Chapter: out->vt = VT_EMPTY; break;
    }
}

}  // namespace

// Gives the cell the VARIANT type of its column where kind and value allow it. Cases that return
// have converted; those that break, including null cells, reach Natural() at the end, so a
// mismatch between column and cell yields the cell's own type and not an error.
void CellToVariant(const Cell& c, DataTypeEnum type, VARIANT* out)
{
    out->vt = VT_EMPTY;
    const bool integral = c.kind == Cell::Kind::Int || c.kind == Cell::Kind::Bool;
    const bool number = integral || c.kind == Cell::Kind::Double;
    switch (type) {
    case adBoolean:
        if (number) {
            out->vt = VT_BOOL;
            out->boolVal = (integral ? c.i != 0 : c.d != 0) ? VARIANT_TRUE : VARIANT_FALSE;
            return;
        }
        break;
    case adTinyInt: if (integral) { out->vt = VT_I1; out->cVal = static_cast<char>(c.i); return; } break;
    case adUnsignedTinyInt: if (integral) { out->vt = VT_UI1; out->bVal = static_cast<uint8_t>(c.i); return; } break;
    case adSmallInt: if (integral) { out->vt = VT_I2; out->iVal = static_cast<int16_t>(c.i); return; } break;
    case adUnsignedSmallInt: if (integral) { out->vt = VT_UI2; out->uiVal = static_cast<uint16_t>(c.i); return; } break;
    case adInteger:
        // A value that does not fit is passed on in a wider type instead of being cut: 3000000000
        // in an adInteger column comes out as VT_I8.
        if (integral && c.i >= INT32_MIN && c.i <= INT32_MAX) {
            out->vt = VT_I4;
            out->lVal = static_cast<int32_t>(c.i);
            return;
        }
        break;
    case adUnsignedInt:
        if (integral && c.i >= 0 && c.i <= UINT32_MAX) {
            out->vt = VT_UI4;
            out->ulVal = static_cast<uint32_t>(c.i);
            return;
        }
        break;
    case adBigInt: if (integral) { out->vt = VT_I8; out->llVal = c.i; return; } break;
    case adUnsignedBigInt: if (integral) { out->vt = VT_UI8; out->ullVal = static_cast<uint64_t>(c.i); return; } break;
    case adSingle: if (number) { out->vt = VT_R4; out->fltVal = static_cast<float>(integral ? c.i : c.d); return; } break;
    case adDouble: if (number) { out->vt = VT_R8; out->dblVal = integral ? static_cast<double>(c.i) : c.d; return; } break;
    case adCurrency:
        if (c.kind == Cell::Kind::Double) {
            CY cy;
            // If the number is too large for a currency the conversion fails, and the cell goes
            // out as a double.
            if (SUCCEEDED(VarCyFromR8(c.d, &cy))) {
                out->vt = VT_CY;
                out->cyVal = cy;
                return;
            }
        }
        break;
    case adDecimal:
    case adNumeric:
    case adVarNumeric:
        if (number) {
            DECIMAL d{};
            HRESULT hr = integral ? VarDecFromI8(c.i, &d) : VarDecFromR8(c.d, &d);
            if (SUCCEEDED(hr)) {
                // The decimal covers the whole VARIANT, including the type field, so vt has to be
                // written after it.
                out->decVal = d;
                out->vt = VT_DECIMAL;
                return;
            }
        }
        break;
    case adDate:
    case adDBDate:
    case adDBTime:
    case adDBTimeStamp:
        if (c.kind == Cell::Kind::Double) {
            out->vt = VT_DATE;
            out->date = c.d;
            return;
        }
        break;
    default:
        // A number in a text column is given as text, so callers get the type the column
        // announces.
        if (IsText(type) && number) {
            std::u16string text;
            CellToText(c, text);
            out->bstrVal = AllocBstr(text.data(), text.size());
            out->vt = VT_BSTR;
            return;
        }
        break;
    }
    Natural(c, out);
}

// Follows nested by-reference variants, then copies the content, so the result does not depend on
// the caller's VARIANT staying alive. Types not listed raise a type mismatch.
Value VariantToValue(const VARIANT& in)
{
    const VARIANT* v = &in;
    while (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal)
        v = v->pvarVal;
    Value out;
    switch (v->vt) {
    case VT_EMPTY: return out;
    case VT_ERROR:
        // This is how COM marks an omitted optional argument, so it counts as empty; other error
        // codes are kept as integers.
        if (v->scode == DISP_E_PARAMNOTFOUND)
            return out;
        return Value::ofInt(v->scode);
    case VT_NULL: return Value::null();
    case VT_I1: return Value::ofInt(v->cVal);
    case VT_UI1: return Value::ofInt(v->bVal);
    case VT_I2: return Value::ofInt(v->iVal);
    case VT_UI2: return Value::ofInt(v->uiVal);
    case VT_I4:
    case VT_INT: return Value::ofInt(v->lVal);
    case VT_UI4:
    case VT_UINT: return Value::ofInt(v->ulVal);
    case VT_I8: return Value::ofInt(v->llVal);
    case VT_UI8: return Value::ofInt(static_cast<int64_t>(v->ullVal));
    case VT_R4: return Value::ofDouble(v->fltVal);
    case VT_R8: return Value::ofDouble(v->dblVal);
    case VT_BOOL: return Value::ofBool(v->boolVal != VARIANT_FALSE);
    case VT_DATE: return Value::ofDate(v->date);
    case VT_CY: out.kind = Value::Kind::Currency; out.i = v->cyVal.int64; return out;
    case VT_DECIMAL: out.kind = Value::Kind::Decimal; out.dec = v->decVal; return out;
    case VT_BSTR: return Value::ofText(v->bstrVal ? std::u16string(v->bstrVal, SysStringLen(v->bstrVal)) : u"");
    case VT_ARRAY | VT_UI1: {
        out.kind = Value::Kind::Bytes;
        // These bounds describe an empty array, so if they cannot be read the result is an empty
        // byte value.
        LONG lo = 0, hi = -1;
        SafeArrayGetLBound(v->parray, 1, &lo);
        SafeArrayGetUBound(v->parray, 1, &hi);
        void* data = nullptr;
        if (hi >= lo && SUCCEEDED(SafeArrayAccessData(v->parray, &data))) {
            auto p = static_cast<const uint8_t*>(data);
            // Both bounds are inclusive: 0 and 3 give 4 bytes. Widening before the subtraction
            // keeps extreme bounds from overflowing a LONG.
            out.bytes.assign(p, p + (static_cast<int64_t>(hi) - lo + 1));
            SafeArrayUnaccessData(v->parray);
        }
        return out;
    }
    default: _com_issue_error(DISP_E_TYPEMISMATCH);
    }
}

_variant_t ValueToVariant(const Value& v)
{
    _variant_t out;
    switch (v.kind) {
    case Value::Kind::Empty: break;
    case Value::Kind::Null: out.vt = VT_NULL; break;
    case Value::Kind::Int:
        // Integers are stored in 64 bits, but callers get a 32-bit variant where the value fits: 5
        // does, 3000000000 does not and stays 64-bit.
        if (v.i >= INT32_MIN && v.i <= INT32_MAX)
            out = _variant_t(static_cast<int32_t>(v.i));
        else
            out = _variant_t(static_cast<long long>(v.i));
        break;
    case Value::Kind::Double: out = _variant_t(v.d); break;
    case Value::Kind::Bool: out = _variant_t(v.i != 0); break;
    case Value::Kind::Date: out = _variant_t(v.d, VT_DATE); break;
    case Value::Kind::Currency: {
        CY cy;
        cy.int64 = v.i;
        out = _variant_t(cy);
        break;
    }
    case Value::Kind::Decimal: out = _variant_t(v.dec); break;
    case Value::Kind::Guid:
    case Value::Kind::Text:
    case Value::Kind::Bytes: {
        Cell c = v.asCell();
        Natural(c, &out);
        break;
    }
    }
    return out;
}

}  // namespace adocore
