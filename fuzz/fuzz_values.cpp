// Values to and from text: VariantChangeType between texts and every scalar
// type, the DECIMAL/CY/DATE routines, and the driver's DbValue conversions.
// A value written as text and read back must write the same text again.
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "com/bstr.h"
#include "com/oleauto.h"
#include "com/variant.h"
#include "dbcommon/dbconvert.h"
#include "dbcommon/dbtypes.h"
#include "vxdb_shared/dbvalue.h"
#include "fuzzinput.h"

namespace {

const VARTYPE SCALARS[] = {VT_I2,  VT_I4,  VT_R4,  VT_R8,  VT_CY,  VT_DATE, VT_BOOL, VT_DECIMAL,
                           VT_I1,  VT_UI1, VT_UI2, VT_UI4, VT_I8,  VT_UI8,  VT_INT,  VT_UINT, VT_ERROR};

std::u16string TextOf(const VARIANT& v)
{
    return v.bstrVal ? std::u16string(v.bstrVal, SysStringLen(v.bstrVal)) : std::u16string();
}

// Writes the value as text, reads it back as its type and writes it again.
void CheckTextIsStable(const VARIANT& value)
{
    VARIANT text1, back, text2;
    VariantInit(&text1);
    VariantInit(&back);
    VariantInit(&text2);
    if (SUCCEEDED(VariantChangeType(&text1, &value, 0, VT_BSTR))) {
        if (FAILED(VariantChangeType(&back, &text1, 0, value.vt))) std::abort();  // its own text does not read
        if (FAILED(VariantChangeType(&text2, &back, 0, VT_BSTR))) std::abort();
        // Seven digits do not tell every float apart (nor fifteen every
        // subnormal double): those texts need only read back.
        const bool exactText = value.vt != VT_R4 && (value.vt != VT_R8 || std::fabs(value.dblVal) >= DBL_MIN ||
                                                     value.dblVal == 0);
        if (exactText && TextOf(text1) != TextOf(text2)) std::abort();
    }
    VariantClear(&text1);
    VariantClear(&back);
    VariantClear(&text2);
}

void FromText(const std::u16string& text)
{
    VARIANT source;
    VariantInit(&source);
    source.vt = VT_BSTR;
    source.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    for (const VARTYPE vt : SCALARS) {
        VARIANT value;
        VariantInit(&value);
        if (SUCCEEDED(VariantChangeType(&value, &source, 0, vt))) CheckTextIsStable(value);
        VariantClear(&value);
    }
    VariantClear(&source);

    const std::u16string terminated(text.c_str());
    DECIMAL dec{};
    if (SUCCEEDED(VarDecFromStr(terminated.c_str(), 0, 0, &dec))) {
        BSTR written = nullptr;
        if (FAILED(VarBstrFromDec(&dec, 0, 0, &written))) std::abort();
        DECIMAL again{};
        if (FAILED(VarDecFromStr(written, 0, 0, &again)) || VarDecCmp(&dec, &again) != VARCMP_EQ) std::abort();
        SysFreeString(written);
        DECIMAL whole{};
        VarDecInt(&dec, &whole);
        double d = 0;
        VarR8FromDec(&dec, &d);
        CY cy{};
        VarCyFromDec(&dec, &cy);
    }
    CY cy{};
    if (SUCCEEDED(VarCyFromStr(terminated.c_str(), 0, 0, &cy))) {
        BSTR written = nullptr;
        if (FAILED(VarBstrFromCy(cy, 0, 0, &written))) std::abort();
        CY again{};
        if (FAILED(VarCyFromStr(written, 0, 0, &again)) || again.int64 != cy.int64) std::abort();
        SysFreeString(written);
    }

    // The driver's own conversions from a text to every value type.
    for (uint32_t type = int8sValue; type <= int64uValue; ++type) {
        if (type == 12) continue;
        uint8_t out[64] = {};
        if (type == stringValue || type == memoValue) {
            std::vector<WCHAR> buffer(terminated.size() + 1);
            convertValue(terminated.c_str(), stringValue, 0, buffer.data(), type, buffer.size() * sizeof(WCHAR));
            continue;
        }
        if (type == blobValue) continue;
        if (convertValue(terminated.c_str(), stringValue, 0, out, type, sizeof out) == 0) {
            WCHAR written[128];
            valueToText(out, type, written, sizeof written);
        }
        void* allocated = nullptr;
        if (convertValueAlloc(terminated.c_str(), stringValue, 0, &allocated, type) == 0) FreeValueData(allocated, type);
    }
    std::string narrow;
    for (char16_t c : terminated) narrow.push_back(static_cast<char>(c));
    uint8_t out[64] = {};
    convertValue(narrow.c_str(), stringValue, CONVERT_MBCS_SOURCE, out, decimalValue, sizeof out);
    convertValue(narrow.c_str(), stringValue, CONVERT_MBCS_SOURCE, out, datetimeValue, sizeof out);
}

// A value of the type from raw bytes, written as text and read back.
void FromBytes(vxfuzz::Reader& in)
{
    const VARTYPE vt = SCALARS[in.byte() % (sizeof SCALARS / sizeof SCALARS[0])];
    VARIANT value;
    VariantInit(&value);
    if (vt == VT_DECIMAL) {
        value.decVal = in.number<DECIMAL>();
    } else {
        value.llVal = in.number<int64_t>();
    }
    value.vt = vt;
    CheckTextIsStable(value);
    VARIANT text;
    VariantInit(&text);
    VariantChangeType(&text, &value, 0, VT_BSTR);
    VariantClear(&text);
    for (const VARTYPE to : SCALARS) {
        VARIANT converted;
        VariantInit(&converted);
        VariantChangeType(&converted, &value, 0, to);
        VariantClear(&converted);
    }

    SYSTEMTIME st = in.number<SYSTEMTIME>();
    DATE date = 0;
    if (SystemTimeToVariantTime(&st, &date)) {
        SYSTEMTIME back{};
        VariantTimeToSystemTime(date, &back);
    }
    VariantTimeToSystemTime(in.number<double>(), &st);

    // The driver's conversions from raw data of each type to text and back.
    const uint32_t type = in.byte() % 19;
    if (type == 12 || type == stringValue || type == memoValue || type == blobValue) return;
    uint8_t raw[32] = {};
    for (uint8_t& b : raw) b = in.byte();
    const DbValue held(type, raw, 1);
    held.getStringValue();
    WCHAR written[128] = {};
    if (valueToText(raw, type, written, sizeof written) == 0) {
        uint8_t again[32] = {};
        // Numbers read back from their text; dates and booleans read texts as
        // numbers, so theirs do not.
        const bool number = type != booleanValue && type != dateValue && type != timeValue && type != datetimeValue;
        if (convertValue(written, stringValue, 0, again, type, sizeof again) != 0 && number) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    if (data[0] == 0xFF) {
        vxfuzz::Reader in(data + 1, size - 1);
        FromBytes(in);
    } else {
        FromText(vxfuzz::DecodeText(data, size));
    }
    return 0;
}
