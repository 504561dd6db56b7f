/*
 * Reads VARIANTs along two paths. The interface functions follow nested VT_VARIANT references to
 * the innermost value and work with the pointer found there. The value functions take a matching
 * type directly and leave the rest to VariantChangeType, giving zero, false or an empty text when
 * that fails. NumberToDecimalString stands apart and writes digits into the caller's buffer.
 */
#include "dbcommon/vtconvert.h"

#include "com/bstr.h"
#include "com/variant.h"
#include "dbcommon/dbassert.h"
#include "tamlib/SWCharStringConv.h"

using TamLib500::SWCharString;

namespace {

// VT_VARIANT references nest; a chain this deep is taken for a cycle.
constexpr int MAX_VARIANT_DEPTH = 16;

// The VARIANT that a VT_VARIANT reference ends at; null for a null reference
// or a chain too deep to follow.
const VARIANT* FollowVariantReferences(const VARIANT& value)
{
    const VARIANT* current = &value;
    for (int depth = 0; current; ++depth) {
        // VT_ARRAY stays in the comparison, so an array of variants ends the walk like a plain
        // value. The result may itself still carry VT_BYREF, as a reference to a VT_I4 does.
        if ((current->vt & ~VT_BYREF) != VT_VARIANT) return current;
        if (depth == MAX_VARIANT_DEPTH) return nullptr;
        current = current->pvarVal;
    }
    return nullptr;
}

// The value converted to `vt` in `converted`; false when it does not convert.
bool ConvertVariant(const VARIANT& value, VARTYPE vt, VARIANT& converted)
{
    // VariantChangeType clears its destination first, so that has to be a valid VARIANT. Integer
    // and boolean results own nothing, but a BSTR result must be cleared by the caller.
    VariantInit(&converted);
    return SUCCEEDED(VariantChangeType(&converted, &value, 0, vt));
}

}  // namespace

VARTYPE BaseVariantType(const VARIANT& value)
{
    const VARIANT* base = FollowVariantReferences(value);
    return base ? static_cast<VARTYPE>(base->vt & ~VT_BYREF) : VARTYPE(VT_EMPTY);
}

bool IsInterfaceVariant(const VARIANT& value)
{
    const VARTYPE vt = BaseVariantType(value);
    return vt == VT_UNKNOWN || vt == VT_DISPATCH;
}

IUnknown* GetVariantUnknown(const VARIANT& value)
{
    if (!IsInterfaceVariant(value)) return nullptr;
    const VARIANT* base = FollowVariantReferences(value);
    // base cannot be null here: a chain that leads nowhere counts as VT_EMPTY and was turned away
    // above. VT_DISPATCH can be read as punkVal because IDispatch derives from IUnknown.
    if (!(base->vt & VT_BYREF)) return base->punkVal;
    auto* const* slot = static_cast<IUnknown* const*>(base->byref);
    return slot ? *slot : nullptr;
}

bool QueryVariantInterface(const VARIANT& value, REFIID iid)
{
    IUnknown* unknown = GetVariantUnknown(value);
    if (!unknown) return false;
    void* queried = nullptr;
    if (FAILED(unknown->QueryInterface(iid, &queried)) || !queried) return false;
    // Only the answer matters, so the reference that QueryInterface added is given back at once.
    static_cast<IUnknown*>(queried)->Release();
    return true;
}

int32_t VariantToLong(const VARIANT& value)
{
    if (value.vt == VT_I4) return value.lVal;
    VARIANT converted;
    return ConvertVariant(value, VT_I4, converted) ? converted.lVal : 0;
}

int16_t VariantToShort(const VARIANT& value)
{
    if (value.vt == VT_I2) return value.iVal;
    VARIANT converted;
    return ConvertVariant(value, VT_I2, converted) ? converted.iVal : 0;
}

bool VariantToBool(const VARIANT& value)
{
    if (value.vt == VT_BOOL) return value.boolVal != VARIANT_FALSE;
    VARIANT converted;
    return ConvertVariant(value, VT_BOOL, converted) && converted.boolVal == VARIANT_TRUE;
}

SWCharString VariantToString(const VARIANT& value)
{
    if (value.vt == VT_EMPTY || value.vt == VT_NULL) return SWCharString();
    // A text is taken as it is, without a converted copy.
    if (value.vt == VT_BSTR)
        return value.bstrVal ? SWCharString(value.bstrVal, SysStringLen(value.bstrVal)) : SWCharString();
    VARIANT converted;
    if (!ConvertVariant(value, VT_BSTR, converted)) return SWCharString();
    SWCharString text(converted.bstrVal, SysStringLen(converted.bstrVal));
    // The converted BSTR is owned here and is freed only after the text has been built from it.
    VariantClear(&converted);
    return text;
}

WCHAR* NumberToDecimalString(uint32_t number, WCHAR* buffer, size_t capacity, uint32_t radix)
{
    if (!buffer || capacity == 0) return buffer;
    const SWCharString digits = TamLib500::SWCharStringConv::ToString(number, static_cast<int>(radix));
    // The NUL needs a place too: 255 in radix 16 is ff, which fits a capacity of 3, while 2 gives
    // the empty text.
    if (digits.getNChars() >= capacity) {
        // Cut digits would be another number.
        DB_ASSERT_FAILED("nChars < capacity");
        buffer[0] = u'\0';
        return buffer;
    }
    digits.toWChar(buffer, capacity);
    return buffer;
}
