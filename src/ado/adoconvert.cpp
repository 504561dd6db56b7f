/*
 * Translates between ADO and the driver's own types: table type names, column types in both
 * directions, parameter directions, and raw values into VARIANTs. The column mapping also fixes
 * the byte size and flags that go with a type. valueToVariant picks the VARIANT field by value
 * type and hands blobs to blobToVariant; both empty the target first and set the tag only once the
 * content is in place, so a failed conversion leaves no half-filled value. They answer 0 for
 * success, 10 when a copy cannot be made, 11 for input or a target they cannot handle and 12 for a
 * null target.
 */
#include "ado/adoconvert.h"

#include <cstring>
#include <limits>

#include "com/bstr.h"
#include "com/safearray.h"
#include "com/variant.h"
#include "dbcommon/dbassert.h"
#include "dbcommon/dbdatetime.h"
#include "tamlib/strconv.h"
#include "vxdb_shared/dbquerycodes.h"
#include "vxdb_shared/dbtypes.h"
#include "win32/globalmem.h"

namespace {

struct TableTypeName {
    const char16_t* text;
    uint32_t tableType;
};

constexpr TableTypeName TABLE_TYPE_NAMES[] = {
    {u"TABLE", TableType_Table},
    {u"PASS-THROUGH", TableType_Table},
    {u"LINK", TableType_Table},
    {u"VIEW", TableType_View},
    {u"SYSTEM TABLE", TableType_SystemTable},
    {u"ACCESS TABLE", TableType_SystemTable},
    {u"SYSTEM VIEW", TableType_SystemTable},
    {u"SYNONYM", TableType_Synonym},
    {u"PROCEDURE", TableType_StoredProc},
    {u"ALIAS", TableType_Alias},
};

// OLE DB's XML column type, which ADO's DataTypeEnum does not name.
constexpr uint32_t ADO_TYPE_XML = 141;

// A text column's byte size: room for the characters of the defined size and
// the NUL, two bytes each; `unknown` when the size is unknown or too large to
// count in 32 bits.
int32_t TextByteSize(uint32_t definedSize, uint32_t limit, int64_t charsPerUnit, int32_t unknown)
{
    // 50 characters need (50 + 1) * 2 = 102 bytes; 50 binary bytes written as two characters each
    // need (100 + 1) * 2 = 202. The sum is done in 64 bits so that a size just under the limit is
    // seen to be too large instead of wrapping.
    if (definedSize == 0 || definedSize >= limit) return unknown;
    const int64_t bytes = (charsPerUnit * definedSize + 1) * 2;
    return bytes <= std::numeric_limits<int32_t>::max() ? static_cast<int32_t>(bytes) : unknown;
}

// Copies the value's bytes into the VARIANT's field and tags it.
template <class T>
uint32_t Store(T& field, const void* data, VARTYPE vt, VARIANT* value)
{
    // Copied bytewise because `data` need not be aligned for T; the field's type sets how many
    // bytes are read.
    std::memcpy(&field, data, sizeof(T));
    value->vt = vt;
    return 0;
}

// Empties the VARIANT; false when what it holds cannot be freed now (an array
// in use), so that it is kept rather than leaked.
bool ResetVariant(VARIANT* value)
{
    if (VariantClear(value) == DISP_E_ARRAYISLOCKED) return false;
    value->vt = VT_EMPTY;  // also for a type tag that holds nothing to free
    return true;
}

// DECIMAL holds sign and magnitude apart, so -5 is stored as 5 with DECIMAL_NEG. The tag shares
// memory with decVal and must be written after it.
void SetDecimalFromMagnitude(VARIANT* value, uint64_t magnitude, bool negative)
{
    DECIMAL d{};
    d.scale = 0;
    d.sign = negative ? DECIMAL_NEG : 0;
    d.Hi32 = 0;
    d.Lo64 = magnitude;
    value->decVal = d;
    value->vt = VT_DECIMAL;
}

}  // namespace

uint32_t TableTypeFromText(const WCHAR* text)
{
    if (text && *text) {
        for (const TableTypeName& entry : TABLE_TYPE_NAMES) {
            if (TamLib500::CompareNoCase(text, entry.text) == 0) return entry.tableType;
        }
    }
    DB_ASSERT_FAILED("false");
    return TableType_Table;
}

bool AdoTypeToDbValueType(uint32_t adoType, uint32_t definedSize, bool isLong, uint32_t& valueType, int32_t& byteSize,
                          uint32_t& flags)
{
    flags = 0;
    const auto set = [&](uint32_t type, int32_t size, uint32_t added = 0) {
        valueType = type;
        byteSize = size;
        flags |= added;
        return true;
    };
    const auto text = [&](uint32_t added) {
        if (isLong) return set(memoValue, -1, added);
        return set(stringValue, TextByteSize(definedSize, 0x7FFFFFFF, 1, 512), added);
    };
    switch (adoType) {
    case adEmpty:
    case adPropVariant: return set(stringValue, 510, ADO_FIELD_UNICODE);
    // The mapping back is not the exact reverse: adTinyInt widens to a two-byte integer here,
    // while DbValueTypeToAdoType gives adTinyInt for int8sValue.
    case adSmallInt:
    case adTinyInt: return set(int16sValue, 2);
    case adInteger: return set(int32sValue, 4);
    case adSingle:
    case adDouble: return set(numberValue, 8);
    case adCurrency: return set(currencyValue, 8);
    case adDate:
    case adFileTime:
    case adDBTimeStamp: return set(datetimeValue, 12);
    case adError:
    case adUnsignedInt: return set(int32uValue, 4);
    case adBoolean: return set(booleanValue, 2);
    case adVariant:
    case adArray | adVariant: return set(stringValue, -1);
    case adDecimal:
    case adNumeric:
    case adVarNumeric: return set(decimalValue, 16);
    case adUnsignedTinyInt: return set(int8uValue, 1);
    case adUnsignedSmallInt: return set(int16uValue, 2);
    case adBigInt: return set(int64sValue, 8);
    case adUnsignedBigInt: return set(int64uValue, 8);
    case adGUID: return set(stringValue, 102);
    case adBinary:
    case adVarBinary:
        if (isLong) return set(blobValue, -1);
        // Each byte becomes two characters: 10 bytes need (20 + 1) * 2 = 42. The limit is about
        // half that for text because of this doubling, and the fallback of 1022 is the size for
        // 255 bytes.
        return set(stringValue, TextByteSize(definedSize, 0x3FFFFFFF, 2, 1022), ADO_FIELD_BINARY_AS_TEXT);
    case adUserDefined: return text(ADO_FIELD_USER_DEFINED);
    case adChar:
    case ADO_TYPE_XML:
    case adVarChar: return text(0);
    case adBSTR:
    case adWChar:
    case adVarWChar: return text(ADO_FIELD_UNICODE);
    case adDBDate: return set(dateValue, 12);
    case adDBTime: return set(timeValue, 12);
    case adLongVarChar: return set(memoValue, -1);
    case adLongVarWChar: return set(memoValue, -1, ADO_FIELD_UNICODE);
    case adLongVarBinary: return set(blobValue, -1);
    // The outputs are filled even for an unknown type, so a caller that ignores the answer reads
    // unknownValue and size 0.
    default:
        DB_ASSERT_FAILED("false");
        set(unknownValue, 0);
        return false;
    }
}

bool DbValueTypeToAdoType(uint32_t valueType, DataTypeEnum& adoType)
{
    switch (valueType) {
    case int8sValue: adoType = adTinyInt; break;
    case int8uValue: adoType = adUnsignedTinyInt; break;
    case int16sValue: adoType = adSmallInt; break;
    case int16uValue: adoType = adUnsignedSmallInt; break;
    case int32sValue: adoType = adInteger; break;
    case int32uValue: adoType = adUnsignedInt; break;
    case numberValue: adoType = adDouble; break;
    case currencyValue: adoType = adCurrency; break;
    case booleanValue: adoType = adBoolean; break;
    case dateValue: adoType = adDBDate; break;
    case timeValue: adoType = adDBTime; break;
    case stringValue:
    case memoValue: adoType = adBSTR; break;
    case blobValue: adoType = adVarBinary; break;
    case datetimeValue: adoType = adDate; break;
    case decimalValue: adoType = adDecimal; break;
    case int64sValue: adoType = adBigInt; break;
    case int64uValue: adoType = adUnsignedBigInt; break;
    default: break;
    }
    return true;
}

bool MapParameterDirection(uint32_t direction, ParameterDirectionEnum& adoDirection)
{
    switch (direction) {
    case adParamInput:
    case adParamOutput:
    case adParamInputOutput:
    case adParamReturnValue: adoDirection = static_cast<ParameterDirectionEnum>(direction); return true;
    default: DB_ASSERT_FAILED("false"); return false;
    }
}

uint32_t valueToVariant(const void* data, uint32_t valueType, VARIANT* value)
{
    if (!value) return 12;
    if (value->vt != VT_EMPTY) {
        DB_ASSERT_FAILED("VV_VT(vtValue) == VT_EMPTY");
        // Whatever it holds would leak under the new value.
        if (!ResetVariant(value)) return 11;
    }
    // No data is a success that leaves VT_EMPTY, not an error.
    if (!data) return 0;
    switch (valueType) {
    case int8sValue: return Store(value->cVal, data, VT_I1, value);
    case int8uValue: return Store(value->bVal, data, VT_UI1, value);
    case int16sValue: return Store(value->iVal, data, VT_I2, value);
    case int16uValue: return Store(value->uiVal, data, VT_UI2, value);
    case int32sValue: return Store(value->lVal, data, VT_I4, value);
    case int32uValue: return Store(value->ulVal, data, VT_UI4, value);
    case numberValue: return Store(value->dblVal, data, VT_R8, value);
    case currencyValue: return Store(value->cyVal, data, VT_CY, value);
    case decimalValue: {
        // The DECIMAL covers the tag's bytes too, so the tag goes in last.
        std::memcpy(&value->decVal, data, sizeof(DECIMAL));
        value->vt = VT_DECIMAL;
        return 0;
    }
    case booleanValue: {
        uint16_t word = 0;
        std::memcpy(&word, data, sizeof word);
        // VARIANT_TRUE is -1, so the word cannot be copied as it is: a stored 1 has to become -1.
        value->boolVal = word != 0 ? VARIANT_TRUE : VARIANT_FALSE;
        value->vt = VT_BOOL;
        return 0;
    }
    case dateValue:
    case timeValue:
    case datetimeValue: {
        // Date, time and timestamp values share one DbDateTime layout and one VARIANT type, so the
        // result no longer tells which of them it came from.
        DbDateTime dt{};
        std::memcpy(&dt, data, sizeof dt);
        value->date = DateTimeToOleDate(dt);
        value->vt = VT_DATE;
        return 0;
    }
    case stringValue:
    case memoValue: {
        // For text, `data` is the first character itself; for blobs and interfaces it is the
        // address of the handle or pointer. The copy belongs to the VARIANT, and if it cannot be
        // made the tag stays VT_EMPTY.
        BSTR copy = SysAllocString(static_cast<const WCHAR*>(data));
        if (!copy) return 10;
        value->bstrVal = copy;
        value->vt = VT_BSTR;
        return 0;
    }
    case blobValue: {
        HGLOBAL handle = nullptr;
        std::memcpy(&handle, data, sizeof handle);
        return blobToVariant(handle, value);
    }
    case int64sValue: {
        // Passed as a DECIMAL, whose 96-bit magnitude holds both int64 extremes. For -5 the
        // unsigned subtraction 0 - (2^64 - 5) wraps to 5, without the overflow that negating the
        // smallest int64 would cause.
        int64_t v = 0;
        std::memcpy(&v, data, sizeof v);
        // The magnitude of the smallest int64 is 2^63, which only unsigned holds.
        const uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        SetDecimalFromMagnitude(value, magnitude, v < 0);
        return 0;
    }
    case int64uValue: {
        uint64_t v = 0;
        std::memcpy(&v, data, sizeof v);
        SetDecimalFromMagnitude(value, v, false);
        return 0;
    }
    case interfaceValue: {
        IUnknown* unknown = nullptr;
        std::memcpy(&unknown, data, sizeof unknown);
        // VariantClear releases a VT_UNKNOWN, so the VARIANT needs a reference of its own. A null
        // pointer is kept as a null VT_UNKNOWN.
        if (unknown) unknown->AddRef();
        value->punkVal = unknown;
        value->vt = VT_UNKNOWN;
        return 0;
    }
    default: DB_ASSERT_FAILED("FALSE"); return 11;
    }
}

uint32_t blobToVariant(HGLOBAL handle, VARIANT* value)
{
    if (!value) return 12;
    if (!ResetVariant(value)) return 11;
    // Tested before the size, because GlobalSize answers 0 both for an empty block and for a bad
    // handle.
    if (GlobalFlags(handle) == GMEM_INVALID_HANDLE) {
        DB_ASSERT_FAILED("FALSE");
        return 11;
    }
    const SIZE_T size = GlobalSize(handle);
    // An empty block has no bytes to lock; it is still a value, not NULL.
    const void* bytes = nullptr;
    if (size != 0) {
        bytes = GlobalLock(handle);
        if (!bytes) return 11;
    }
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(size));
    void* target = nullptr;
    const bool filled = array && SUCCEEDED(SafeArrayAccessData(array, &target));
    if (filled) {
        if (size != 0) std::memcpy(target, bytes, size);
        // Must come before the array is handed over: an array still locked makes VariantClear fail
        // with DISP_E_ARRAYISLOCKED, the case ResetVariant refuses.
        SafeArrayUnaccessData(array);
    }
    if (size != 0) GlobalUnlock(handle);
    if (!filled) {
        if (array) SafeArrayDestroy(array);
        return 10;
    }
    // Ownership of the array passes to the VARIANT; the global block stays with the caller.
    value->parray = array;
    value->vt = VT_ARRAY | VT_UI1;
    return 0;
}
