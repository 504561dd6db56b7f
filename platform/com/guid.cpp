/*
 * Converts GUIDs to and from their 38-character braced text. Parsing checks length and punctuation
 * first, then reads the hex groups at fixed offsets into a local GUID and stores the result only
 * when every group is valid. Formatting emits the same groups in order through one helper.
 */
#include "com/guid.h"

namespace {

constexpr int GUID_TEXT_LENGTH = 38;  // without the NUL

int HexValue(WCHAR c)
{
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Reads `digits` hex digits at text[pos]; false on any other character.
bool ReadHex(const WCHAR* text, int pos, int digits, uint32_t& value)
{
    value = 0;
    for (int i = 0; i < digits; ++i) {
        const int v = HexValue(text[pos + i]);
        if (v < 0) return false;
        // Each digit shifts the value left by four bits, so "1F" gives 1 and then 31; more than
        // eight digits would push bits out of the 32-bit value.
        value = (value << 4) | static_cast<uint32_t>(v);
    }
    return true;
}

}  // namespace

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid)
{
    if (!text || !clsid) return E_INVALIDARG;
    // Stop at the first NUL: never read past the end of a short text.
    int length = 0;
    while (length <= GUID_TEXT_LENGTH && text[length]) ++length;
    // The count stops at 39 for longer text, so trailing characters fail here too; after this test
    // every fixed offset below is in range.
    if (length != GUID_TEXT_LENGTH || text[0] != u'{' || text[37] != u'}' || text[9] != u'-' || text[14] != u'-' ||
        text[19] != u'-' || text[24] != u'-')
        return CO_E_CLASSSTRING;
    GUID g{};
    uint32_t v = 0;
    if (!ReadHex(text, 1, 8, v)) return CO_E_CLASSSTRING;
    g.Data1 = v;
    if (!ReadHex(text, 10, 4, v)) return CO_E_CLASSSTRING;
    g.Data2 = static_cast<uint16_t>(v);
    if (!ReadHex(text, 15, 4, v)) return CO_E_CLASSSTRING;
    g.Data3 = static_cast<uint16_t>(v);
    // The first two bytes stand before the hyphen at 24, which is why 22 is followed by 25.
    static constexpr int BYTE_POS[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!ReadHex(text, BYTE_POS[i], 2, v)) return CO_E_CLASSSTRING;
        g.Data4[i] = static_cast<uint8_t>(v);
    }
    *clsid = g;
    return S_OK;
}

HRESULT IIDFromString(LPCOLESTR text, IID* iid) { return CLSIDFromString(text, iid); }

int StringFromGUID2(const GUID& guid, LPOLESTR buffer, int capacity)
{
    if (!buffer || capacity < GUID_TEXT_LENGTH + 1) return 0;
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    int pos = 0;
    // Writes the highest digit first and keeps leading zeros: 0x1F in four digits shifts by 12, 8,
    // 4 and 0 and gives 001F.
    const auto put = [&](uint32_t value, int digits) {
        for (int i = digits - 1; i >= 0; --i) buffer[pos++] = static_cast<WCHAR>(DIGITS[(value >> (4 * i)) & 0xF]);
    };
    buffer[pos++] = u'{';
    put(guid.Data1, 8);
    buffer[pos++] = u'-';
    put(guid.Data2, 4);
    buffer[pos++] = u'-';
    put(guid.Data3, 4);
    buffer[pos++] = u'-';
    put(guid.Data4[0], 2);
    put(guid.Data4[1], 2);
    buffer[pos++] = u'-';
    for (int i = 2; i < 8; ++i) put(guid.Data4[i], 2);
    buffer[pos++] = u'}';
    buffer[pos++] = u'\0';
    return pos;
}
