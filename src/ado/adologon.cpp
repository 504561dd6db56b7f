#include "ado/adologon.h"

#include "ado/provider.h"
#include "dbcommon/dbassert.h"
#include "dbcommon/dbdllcommon.h"
#include "dbcommon/resdllmgr.h"
#include "win32/lasterror.h"

using TamLib500::SIArray;
using TamLib500::SWCharString;

namespace {

constexpr DWORD REGISTRY_STRING_BYTES = 1024;
constexpr SWCharString::size_type MAX_FILE_NAME_CHARS = 255;
constexpr const WCHAR* ODBC_INI_KEY = u"Software\\ODBC\\ODBC.INI\\";

SIArray<SWCharString> SplitList(const SWCharString& text)
{
    SIArray<SWCharString> entries;
    TokenizeToList(text, u";", entries);
    return entries;
}

// Walks the English and the localised list in step: the entry of one that
// equals the text ignoring case gives the other's entry at its position.
SWCharString TranslateInStep(const SIArray<SWCharString>& types, const SIArray<SWCharString>& localTypes,
                             const SWCharString& text, bool fromEnglish, const SWCharString& fallback)
{
    DB_ASSERT(localTypes.size() == types.size(), "locDatabaseTypes.size () == databaseTypes.size ()");
    for (size_t i = 0; i < types.size() && i < localTypes.size(); ++i) {
        DB_ASSERT(!types[i].isEmpty(), "!listType.isEmpty ()");
        DB_ASSERT(!localTypes[i].isEmpty(), "!locListType.isEmpty ()");
        if ((fromEnglish ? types[i] : localTypes[i]).compareNoCase(text) == 0)
            return fromEnglish ? localTypes[i] : types[i];
    }
    return fallback;
}

// A name that stays within its own entry of the ODBC.INI key.
bool IsPlainDataSourceName(const SWCharString& name)
{
    for (const WCHAR c : name.str()) {
        if (c == u']' || c == u'[' || c == u'\\' || c == u'=' || c == u'\r' || c == u'\n') return false;
    }
    return true;
}

// The file name part of a driver path ("/" or "\" separated) without its
// extension.
SWCharString DriverBaseName(const SWCharString& path)
{
    const SWCharString::size_type slash = path.str().find_last_of(u"/\\");
    SWCharString name = slash == SWCharString::npos ? path : path.right(slash + 1);
    const SWCharString::size_type dot = name.findLast(u'.');
    if (dot != SWCharString::npos) name = name.left(dot);
    if (name.getNChars() > MAX_FILE_NAME_CHARS) name = name.left(MAX_FILE_NAME_CHARS);
    return name;
}

}  // namespace

bool DbAdoLogonInfo::isUsingMSSampleProvider() const { return IsSampleProvider(provider); }

bool IsSecretPropertyName(const SWCharString& name)
{
    SWCharString upper = name;
    upper.toUpper();
    for (const char16_t* word : {u"PWD", u"PASSWD", u"PASSWORD", u"TOKEN"}) {
        if (upper.find(word) != SWCharString::npos) return true;
    }
    return false;
}

SWCharString EscapeTraceText(const SWCharString& text)
{
    SWCharString escaped;
    for (const WCHAR c : text.str()) {
        if (c == u'\r') {
            escaped += u"\\r";
        } else if (c == u'\n') {
            escaped += u"\\n";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

SWCharString DatabaseTypeToDisplayText(const SWCharString& type, const SWCharString& locale, uint32_t listId)
{
    const SWCharString localText = loadResString(g_resManager, listId, locale);
    DB_ASSERT(!localText.isEmpty(), "!locDatabaseTypesString.isEmpty ()");
    const SIArray<SWCharString> localTypes = SplitList(localText);
    const SWCharString defaultType = localTypes.empty() ? SWCharString() : localTypes.front();
    DB_ASSERT(!defaultType.isEmpty(), "!defaultLocType.isEmpty ()");
    if (type.isEmpty()) return defaultType;
    for (const SWCharString& entry : localTypes) {
        DB_ASSERT(!entry.isEmpty(), "!locListType.isEmpty ()");
        if (entry.compareNoCase(type) == 0) return entry;
    }
    const SWCharString englishText = loadResString(g_resManager, listId, u"");
    DB_ASSERT(!englishText.isEmpty(), "!databaseTypesString.isEmpty ()");
    if (englishText.compare(localText) == 0) return defaultType;
    return TranslateInStep(SplitList(englishText), localTypes, type, true, defaultType);
}

SWCharString DatabaseTypeFromDisplayText(const SWCharString& text, const SWCharString& locale, uint32_t listId)
{
    const SWCharString fallback = u"Access";
    if (text.isEmpty()) return fallback;
    const SWCharString englishText = loadResString(g_resManager, listId, u"");
    DB_ASSERT(!englishText.isEmpty(), "!databaseTypesString.isEmpty ()");
    const SIArray<SWCharString> types = SplitList(englishText);
    for (const SWCharString& entry : types) {
        DB_ASSERT(!entry.isEmpty(), "!listType.isEmpty ()");
        if (entry.compareNoCase(text) == 0) return entry;
    }
    const SWCharString localText = loadResString(g_resManager, listId, locale);
    DB_ASSERT(!localText.isEmpty(), "!locDatabaseTypesString.isEmpty ()");
    if (localText.compare(englishText) == 0) return fallback;
    return TranslateInStep(types, SplitList(localText), text, false, fallback);
}

SWCharString ProviderNameFromDisplayText(const SWCharString& text)
{
    const SWCharString prefix = u"OLEDB - ";
    if (!StartsWith(text, prefix, false)) return SWCharString();
    const SWCharString rest = text.right(prefix.getNChars());
    const SWCharString::size_type separator = rest.find(u" - ");
    return separator == SWCharString::npos ? rest : rest.left(separator);
}

SWCharString ReadRegistryString(HKEY key, const WCHAR* valueName)
{
    WCHAR buffer[REGISTRY_STRING_BYTES / sizeof(WCHAR)] = {};
    DWORD type = REG_NONE;
    DWORD size = REGISTRY_STRING_BYTES;
    if (RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS)
        return SWCharString();
    if (type != REG_SZ) {
        DB_ASSERT_FAILED("FALSE");
        return SWCharString();
    }
    // A value that fills the buffer without its terminator is cut at the
    // buffer's last character.
    buffer[REGISTRY_STRING_BYTES / sizeof(WCHAR) - 1] = 0;
    return SWCharString(buffer);
}

bool ReadOdbcDsnInfo(const SWCharString& dataSourceName, SWCharString& driver, SWCharString& database,
                     SWCharString& user)
{
    if (dataSourceName.isEmpty() || !IsPlainDataSourceName(dataSourceName)) return false;
    const SWCharString keyPath = SWCharString(ODBC_INI_KEY) + dataSourceName;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS &&
        RegOpenKeyExW(HKEY_CURRENT_USER, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    const SWCharString driverPath = ReadRegistryString(key, u"Driver");
    if (!driverPath.isEmpty()) {
        driver = DriverBaseName(driverPath);
        DB_ASSERT(!driver.isEmpty(), "!driver.isEmpty ()");
    }
    database = ReadRegistryString(key, u"Database");
    if (database.isEmpty()) database = ReadRegistryString(key, u"DBQ");
    user.empty();
    for (const char16_t* name : {u"LastUser", u"LogonID", u"User ID", u"UserID", u"UID"}) {
        user = ReadRegistryString(key, name);
        if (!user.isEmpty()) break;
    }
    RegCloseKey(key);
    return !driver.isEmpty();
}
