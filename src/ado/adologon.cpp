/*
 * Fills a DbAdoLogonInfo from the name and value pairs of a logon. PairsToAdoLogonInfo walks the
 * pairs in order, recognises names by fixed literals or by string-table texts in English and in
 * the locale, and settles after the loop what depends on several pairs. Database types are
 * translated through ";"-separated lists whose entries correspond by position. A separate road
 * reads driver, database and user of an ODBC data source from the registry. Pair order matters,
 * because several names are judged by the provider known so far.
 */
#include "ado/adologon.h"

#include <initializer_list>
#include <iterator>
#include <set>

#include "ado/ado.h"

#include "ado/provider.h"
#include "dbcommon/dbassert.h"
#include "dbcommon/dbdllcommon.h"
#include "dbcommon/resdllmgr.h"
#include "vxdb_shared/dbapi.h"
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
    // Stopping at the shorter list keeps the index valid in both when the sizes differ. With
    // English "Access;Excel;Text" and a localised list of two entries, "Text" finds no partner and
    // gives the fallback.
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
    // `right` takes a start position, so slash + 1 skips the separator. "C:\drv\my.odbc.dll"
    // becomes "my.odbc.dll" and then "my.odbc", since the last dot is the one that cuts.
    const SWCharString::size_type slash = path.str().find_last_of(u"/\\");
    SWCharString name = slash == SWCharString::npos ? path : path.right(slash + 1);
    const SWCharString::size_type dot = name.findLast(u'.');
    if (dot != SWCharString::npos) name = name.left(dot);
    if (name.getNChars() > MAX_FILE_NAME_CHARS) name = name.left(MAX_FILE_NAME_CHARS);
    return name;
}

}  // namespace

bool DbAdoLogonInfo::isUsingMSSampleProvider() const { return IsSampleProvider(provider); }

// Searches for substrings, so "Session Password" and "AccessTokenId" both count. The upper-casing
// works on a copy and leaves the caller's name as it is.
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

// Accepts the type in English or in the language of `locale` and answers the localised entry in
// the list's own spelling. The first localised entry stands in for an empty or unknown type, so
// the order of the list in the string table decides the default.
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

// The reverse of DatabaseTypeToDisplayText: the answer is the English entry. English is tried
// first, so an English text is understood under any locale. Here the fallback is the fixed
// "Access" and not the first entry of the list.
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

// Takes the part between the prefix and the next " - ": "OLEDB - MSDASQL - Sales" gives "MSDASQL",
// and so does "OLEDB - MSDASQL". A text without the prefix gives an empty name.
SWCharString ProviderNameFromDisplayText(const SWCharString& text)
{
    const SWCharString prefix = u"OLEDB - ";
    if (!StartsWith(text, prefix, false)) return SWCharString();
    const SWCharString rest = text.right(prefix.getNChars());
    const SWCharString::size_type separator = rest.find(u" - ");
    return separator == SWCharString::npos ? rest : rest.left(separator);
}

// Failures give an empty text, so a caller cannot tell a missing value from an empty one. That
// includes a value of more than 1024 bytes, for which the query answers ERROR_MORE_DATA, and a
// type other than REG_SZ.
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
    // The machine's entry wins over the user's, and `&&` tries the second key only after the first
    // has failed. One handle at most is open, so the single RegCloseKey at the end is enough.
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

namespace {

// Names that PairsToAdoLogonInfo drops. They are looked up exactly, case included, unlike the
// names tested there with compareNoCase.
constexpr const char16_t* IGNORED_PROPERTY_NAMES[] = {
    u"Persist Security Info", u"Window Handle", u"Prompt", u"Cache Authentication", u"Encrypt Password",
    u"Mask Password", u"Mode", u"Network Address", u"Network Library", u"Use Procedure for Prepare",
    u"Packet Size", u"Application Name", u"Workstation ID", u"Asynchronous Processing", u"Lawson IOS Version",
    u"Lawson User Default ProductLine", u"Lawson Server Type"};

constexpr uint32_t JET_TYPES_LIST = 52;
constexpr uint32_t ACE_TYPES_LIST = 70;

// The name is the English text of a string or its text in the locale.
bool IsResourceName(const SWCharString& name, uint32_t id, const SWCharString& locale)
{
    const SWCharString english = loadResString(g_resManager, id, u"");
    if (!english.isEmpty() && name.compareNoCase(english) == 0) return true;
    const SWCharString local = loadResString(g_resManager, id, locale);
    return !local.isEmpty() && name.compareNoCase(local) == 0;
}

bool IsAnyName(const SWCharString& name, std::initializer_list<const char16_t*> literals)
{
    for (const char16_t* literal : literals) {
        if (name.compareNoCase(literal) == 0) return true;
    }
    return false;
}

bool IsTrueText(const SWCharString& value)
{
    return value.compareNoCase(u"TRUE") == 0 || value.compare(u"1") == 0 || value.compare(u"-1") == 0;
}

SWCharString OfficeDatabaseType(const SWCharString& text, const SWCharString& locale)
{
    const SWCharString type = DatabaseTypeFromDisplayText(text, locale, ACE_TYPES_LIST);
    return type.compareNoCase(u"Excel") == 0 ? SWCharString(u"Excel 12.0") : type;
}

void SetIfNotEmpty(SWCharString& field, const SWCharString& value)
{
    // Lets several names feed one field: with Data Source "db1" followed by an empty
    // PreQEServerName, the field stays "db1". Of two non-empty values the later one wins.
    if (!value.isEmpty()) field = value;
}

}  // namespace

// Works in two phases: the loop assigns pairs to fields, and the part after it resolves what needs
// the final provider, password and user. Fields that neither phase touches keep what `info` held
// on entry. The include flags record that a name occurred, even if its value was empty.
void PairsToAdoLogonInfo(const SIArray<LogonPropertyPair>& pairs, const SWCharString& locale, DbAdoLogonInfo& info)
{
    std::set<std::u16string> ignored(std::begin(IGNORED_PROPERTY_NAMES), std::end(IGNORED_PROPERTY_NAMES));
    SWCharString extendedProperties;
    SWCharString location;
    bool locationSeen = false;
    const auto isRes = [&locale](const SWCharString& name, uint32_t id) { return IsResourceName(name, id, locale); };

    for (const LogonPropertyPair& pair : pairs) {
        const SWCharString& name = pair.name;
        const SWCharString& value = pair.value;
        // SQL Server keeps its Application Name, which is taken off this call's own copy of the
        // list. The provider must be known by now: if its pair comes later, an Application Name
        // before it is ignored.
        if (name.compareNoCase(u"Application Name") == 0 && IsSqlServerProvider(info.provider))
            ignored.erase(u"Application Name");
        if (ignored.count(name.str())) continue;
        if (isRes(name, 4)) {
            const SWCharString resolved = GetProviderRecord(value);
            info.provider = resolved.isEmpty() ? value : resolved;
        } else if (isRes(name, 66)) {
            info.repositoryFileLocation = value;
        } else if (IsAnyName(name, {u"Data Source", u"PreQEServerName"}) || isRes(name, 40) || isRes(name, 41) ||
                   isRes(name, 51) || isRes(name, 48)) {
            SetIfNotEmpty(info.dataSource, value);
        } else if (IsAnyName(name, {u"Initial Catalog", u"PreQEDatabaseName"}) || isRes(name, 37)) {
            SetIfNotEmpty(info.initialCatalog, value);
            info.includeInitialCatalogProp = 1;
        } else if (isRes(name, 35) || IsAnyName(name, {u"UserID", u"UID"}) ||
                   (IsJetProvider(info.provider) && IsAnyName(name, {u"Session UserID"}))) {
            SetIfNotEmpty(info.userID, value);
            info.includeSecurityProps = 1;
        } else if (isRes(name, 36) || IsAnyName(name, {u"Password", u"PWD"}) ||
                   (IsJetProvider(info.provider) && IsAnyName(name, {u"Session Password"}))) {
            SetIfNotEmpty(info.password, value);
            info.includeSecurityProps = 1;
        } else if (isRes(name, 43)) {
            info.useIntegratedSecurity = IsTrueText(value) || value.compareNoCase(u"SSPI") == 0;
            info.includeIntegratedSecurityProp = 1;
        } else if (IsAnyName(name, {u"SSOKEY"})) {
            info.ssoKey = value;
        } else if (IsAnyName(name, {u"Jet OLEDB:System database"}) || isRes(name, 44)) {
            // The two Jet names tested here and in the next branch must come before the branch
            // that drops whatever else starts with "Jet OLEDB:". Behind it, their values would be
            // lost.
            SetIfNotEmpty(info.jetSystemDatabase, value);
            info.includeJetSecurityProps = 1;
        } else if (IsAnyName(name, {u"Jet OLEDB:Database Password"}) || isRes(name, 45)) {
            SetIfNotEmpty(info.jetDatabasePassword, value);
            info.includeJetSecurityProps = 1;
        } else if (IsAnyName(name, {u"File Name", u"Data File"}) || isRes(name, 3)) {
            SetIfNotEmpty(info.dataLinkFile, value);
        } else if (isRes(name, 24) || StartsWith(name, u"Jet OLEDB:", false)) {
            // dropped
        } else if (isRes(name, 53)) {
            info.jetDatabaseType = DatabaseTypeFromDisplayText(value, locale, JET_TYPES_LIST);
        } else if (isRes(name, 71)) {
            info.jetDatabaseType = OfficeDatabaseType(value, locale);
        } else if (IsAnyName(name, {u"Extended Properties"})) {
            // Held back until the loop ends, since its meaning depends on the provider, which may
            // come in a later pair.
            extendedProperties = value;
        } else if (IsAnyName(name, {u"PreQEServerType"})) {
            if (info.provider.isEmpty()) info.provider = ProviderNameFromDisplayText(value);
        } else if (IsAnyName(name, {u"Location"})) {
            location = value;
            locationSeen = true;
        } else if (isRes(name, 57)) {
            info.keystoneToken = value;
        } else if (isRes(name, 68)) {
            info.useDsnDefaultProperties = IsTrueText(value);
        } else if (IsLawsonProvider(info.provider) && IsAnyName(name, {u"Session UserID", u"Session Password"})) {
            // dropped
        } else {
            // Unrecognised names travel on in their order of arrival, marked when the name
            // suggests a secret. "Session Password" gets here when the provider is neither Jet nor
            // Lawson, and its mark is 1.
            info.additionalProps.push_back({name, value, static_cast<uint8_t>(IsSecretPropertyName(name)), 0});
        }
    }

    // One password text can carry two: "abc", a line feed and "def" leave "abc" as the password
    // and put "def" in the Jet database password, replacing one set by its own pair. If nothing
    // follows the line feed, the Jet password stays as it was.
    const SWCharString::size_type lineFeed = info.password.find(u'\n');
    if (lineFeed != SWCharString::npos) {
        const SWCharString second = info.password.right(lineFeed + 1);
        info.password = info.password.left(lineFeed);
        if (!second.isEmpty()) {
            info.jetDatabasePassword = second;
            info.includeJetSecurityProps = 1;
        }
    }
    if (!extendedProperties.isEmpty()) {
        if (IsAceProvider(info.provider)) info.jetDatabaseType = OfficeDatabaseType(extendedProperties, locale);
        if (IsJetProvider(info.provider)) {
            info.jetDatabaseType = DatabaseTypeFromDisplayText(extendedProperties, locale, JET_TYPES_LIST);
        } else {
            info.additionalProps.push_back({u"Extended Properties", extendedProperties, 0, 0});
        }
    }
    const bool canImpersonate = GetHostMode() == DbHostMode_Impersonation && IsWindowsNT();
    // An explicit user takes precedence over integrated security unless the host impersonates on
    // Windows NT. Without a user name integrated security stays on.
    if (!canImpersonate && info.useIntegratedSecurity && !info.userID.isEmpty()) info.useIntegratedSecurity = 0;
    // MSDASQL is the OLE DB provider for ODBC, so a bare data source is treated as an ODBC one.
    // The Jet and ACE tests above still see an empty provider in that case.
    if (info.provider.isEmpty() && !info.dataSource.isEmpty()) info.provider = u"MSDASQL";
    // The flag decides and not the text, so a Location given with an empty value is still passed
    // on, in front of the other properties.
    if (locationSeen && (IsRowsetProvider(info.provider) || IsLawsonProvider(info.provider)))
        info.additionalProps.insert(info.additionalProps.begin(), DbAdditionalProp{u"Location", location, 0, 0});
}
