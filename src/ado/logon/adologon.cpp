#include "ado/logon/adologon.h"

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <iterator>
#include <mutex>
#include <set>

#include "ado/ado.h"

#include "ado/adocommon.h"
#include "ado/logon/connectstring.h"
#include "ado/provider.h"
#include "com/oleauto.h"
#include "dbcommon/dbassert.h"
#include "dbcommon/dbdllcommon.h"
#include "dbcommon/resdllmgr.h"
#include "vxdb_shared/dbapi.h"
#include "vxdb_shared/product.h"
#include "win32/lasterror.h"

using TamLib500::SIArray;
using TamLib500::SWCharString;

namespace {

constexpr DWORD REGISTRY_STRING_BYTES = 1024;
constexpr SWCharString::size_type MAX_FILE_NAME_CHARS = 255;
constexpr const WCHAR* ODBC_INI_KEY = u"Software\\ODBC\\ODBC.INI\\";
constexpr const WCHAR* ODBCINST_INI_KEY = u"Software\\ODBC\\ODBCINST.INI\\";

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

// Closes an open registry key when it goes, an exception's way included.
class OpenKey {
public:
    OpenKey() = default;
    ~OpenKey()
    {
        if (key_) RegCloseKey(key_);
    }
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    HKEY* out() { return &key_; }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

}  // namespace

SWCharString DriverBaseName(const SWCharString& path)
{
    const SWCharString::size_type slash = path.str().find_last_of(u"/\\");
    SWCharString name = slash == SWCharString::npos ? path : path.right(slash + 1);
    const SWCharString::size_type dot = name.findLast(u'.');
    if (dot != SWCharString::npos) name = name.left(dot);
    if (name.getNChars() > MAX_FILE_NAME_CHARS) name = name.left(MAX_FILE_NAME_CHARS);
    return name;
}

namespace {

// A data source may name its driver by the name it was installed under; the
// file is then the one the driver's entry names. The name itself when there
// is no such entry.
SWCharString InstalledDriverFile(const SWCharString& driverName)
{
    if (!IsPlainDataSourceName(driverName)) return driverName;
    OpenKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (SWCharString(ODBCINST_INI_KEY) + driverName).c_str(), 0, KEY_READ,
                      key.out()) != ERROR_SUCCESS)
        return driverName;
    const SWCharString file = ReadRegistryString(key.get(), u"Driver");
    return file.isEmpty() ? driverName : file;
}

}  // namespace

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
    OpenKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ, key.out()) != ERROR_SUCCESS &&
        RegOpenKeyExW(HKEY_CURRENT_USER, keyPath.c_str(), 0, KEY_READ, key.out()) != ERROR_SUCCESS)
        return false;
    SWCharString driverPath = ReadRegistryString(key.get(), u"Driver");
    if (!driverPath.isEmpty() && driverPath.str().find_first_of(u"/\\") == std::u16string::npos)
        driverPath = InstalledDriverFile(driverPath);
    if (!driverPath.isEmpty()) {
        driver = DriverBaseName(driverPath);
        DB_ASSERT(!driver.isEmpty(), "!driver.isEmpty ()");
    }
    database = ReadRegistryString(key.get(), u"Database");
    if (database.isEmpty()) database = ReadRegistryString(key.get(), u"DBQ");
    user.empty();
    for (const char16_t* name : {u"LastUser", u"LogonID", u"User ID", u"UserID", u"UID"}) {
        user = ReadRegistryString(key.get(), name);
        if (!user.isEmpty()) break;
    }
    return !driver.isEmpty();
}

namespace {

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
    if (!value.isEmpty()) field = value;
}

}  // namespace

void PairsToAdoLogonInfo(const SIArray<LogonPropertyPair>& pairs, const SWCharString& locale, DbAdoLogonInfo& info)
{
    std::set<std::u16string> ignored(std::begin(IGNORED_PROPERTY_NAMES), std::end(IGNORED_PROPERTY_NAMES));
    SWCharString extendedProperties;
    SWCharString location;
    bool locationSeen = false;
    const auto isRes = [&locale](const SWCharString& name, uint32_t id) { return IsResourceName(name, id, locale); };
    // A connection string that names its ODBC driver names the server for that
    // driver: "Server" then goes on to it as written instead of naming a DSN.
    const bool namesDriver = std::any_of(pairs.begin(), pairs.end(), [](const LogonPropertyPair& pair) {
        return pair.name.compareNoCase(u"Driver") == 0 && !pair.value.isEmpty();
    });

    for (const LogonPropertyPair& pair : pairs) {
        const SWCharString& name = pair.name;
        const SWCharString& value = pair.value;
        if (name.compareNoCase(u"Application Name") == 0 && IsSqlServerProvider(info.provider))
            ignored.erase(u"Application Name");
        if (ignored.count(name.str())) continue;
        if (isRes(name, 4)) {
            const SWCharString resolved = GetProviderRecord(value);
            info.provider = resolved.isEmpty() ? value : resolved;
        } else if (isRes(name, 66)) {
            info.repositoryFileLocation = value;
        } else if (namesDriver && isRes(name, 40)) {
            info.additionalProps.push_back({name, value, 0, 0});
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
            info.additionalProps.push_back({name, value, static_cast<uint8_t>(IsSecretPropertyName(name)), 0});
        }
    }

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
    if (!canImpersonate && info.useIntegratedSecurity && !info.userID.isEmpty()) info.useIntegratedSecurity = 0;
    if (info.provider.isEmpty() && !info.dataSource.isEmpty()) {
        info.provider = u"MSDASQL";
        info.providerDefaulted = 1;
    }
    if (locationSeen && (IsRowsetProvider(info.provider) || IsLawsonProvider(info.provider)))
        info.additionalProps.insert(info.additionalProps.begin(), DbAdditionalProp{u"Location", location, 0, 0});
}

// ---- building, comparing and writing back the record ----------------------------

namespace {

constexpr uint32_t PROPERTY_FLAG_PASSWORD = 8;
constexpr DWORD INTEGRATED_SECURITY_CHARS = 3;

struct OdbcNameCache {
    std::mutex lock;
    std::atomic<bool> loaded{false};
    SIArray<SWCharString> names;
};
OdbcNameCache g_odbcNames;

// Fills the cache unless it is; a failed enumeration leaves it for the next
// use. The caller holds the lock.
void LoadLogonListCacheLocked()
{
    if (g_odbcNames.loaded.load()) return;
    SIArray<DbProviderSource> sources;
    if (FAILED(BindProviderEnumerator(u"MSDASQL", sources))) return;
    for (const DbProviderSource& source : sources) g_odbcNames.names.push_back(source.name);
    g_odbcNames.loaded.store(true);
}

void CollectPair(DbProperty* property, void* context)
{
    auto* pairs = static_cast<SIArray<LogonPropertyPair>*>(context);
    DB_ASSERT(property != nullptr, "prop != NULL");
    if (!property) return;
    SWCharString value;
    if (property->value && property->value->hasSingleValue()) value = property->value->getStringValue();
    pairs->push_back({SWCharString(property->name), value});
}

bool HasSubCollection(const DbPropertyCollection& collection)
{
    for (uint32_t i = 0; collection.items && i < collection.count; ++i) {
        if (collection.items[i] && collection.items[i]->subProperties) return true;
    }
    return false;
}

DbProperty* NewLogonProperty(const SWCharString& name, const SWCharString& displayName, uint32_t type,
                             uint32_t flags)
{
    auto* property = new DbProperty();
    property->name = duplicateWideString(name.c_str());
    property->displayName = duplicateWideString(displayName.c_str());
    property->type = type;
    property->flags = flags;
    return property;
}

void AppendProperty(DbPropertyCollection& collection, DbProperty* property)
{
    collection.addProperty(property);
    delete property;
}

void AddLogonBooleanProperty(DbPropertyCollection& collection, const SWCharString& locale, uint32_t stringId,
                             uint8_t value)
{
    DbProperty* property = NewLogonProperty(loadResString(g_resManager, stringId, u""),
                                            loadResString(g_resManager, stringId, locale), booleanValue, 0);
    property->setBooleanValue(value);
    AppendProperty(collection, property);
}

}  // namespace

void PropertiesToAdoLogonInfo(const DbPropertyCollection* properties, const SWCharString& locale, DbAdoLogonInfo& info)
{
    SIArray<LogonPropertyPair> pairs;
    if (properties) {
        properties->forEachProperty(CollectPair, &pairs, u"PropInfo_TabProperties");
        if (HasSubCollection(*properties)) {
            const SWCharString useDsnDefaults = loadResString(g_resManager, 68, u"");
            for (uint32_t i = 0; i < properties->count; ++i) {
                DbProperty* property = properties->items[i];
                if (property && property->name && useDsnDefaults.compareNoCase(property->name) == 0) {
                    CollectPair(property, &pairs);
                    break;
                }
            }
        }
    }
    PairsToAdoLogonInfo(pairs, locale, info);
}

void ConnectStringToAdoLogonInfo(const SWCharString& connectString, const SWCharString& locale, DbAdoLogonInfo& info)
{
    SIArray<SWCharString> keys;
    SIArray<SWCharString> values;
    SplitConnectString(connectString.c_str(), keys, values);
    DB_ASSERT(keys.size() == values.size(), "tokens.size () == values.size ()");
    SIArray<LogonPropertyPair> pairs;
    for (size_t i = 0; i < keys.size() && i < values.size(); ++i) pairs.push_back({keys[i], values[i]});
    PairsToAdoLogonInfo(pairs, locale, info);
}

void ConnectionToAdoLogonInfo(_ConnectionPtr connection, const SWCharString& locale, DbAdoLogonInfo& info)
{
    DB_ASSERT(connection != nullptr, "adoConnection != NULL");
    SIArray<LogonPropertyPair> pairs;
    if (connection) {
        try {
            PropertiesPtr properties = connection->GetProperties();
            DB_ASSERT(properties != nullptr, "properties != NULL");
            const int32_t count = properties ? properties->GetCount() : 0;
            for (int32_t i = 0; i < count; ++i) {
                PropertyPtr property = properties->GetItem(_variant_t(i));
                const SWCharString name(static_cast<const WCHAR*>(property->GetName()));
                _variant_t value = property->GetValue();
                SWCharString text;
                if (value.vt == VT_BSTR || SUCCEEDED(VariantChangeType(&value, &value, 0, VT_BSTR)))
                    text = value.bstrVal ? SWCharString(value.bstrVal) : SWCharString();
                pairs.push_back({name, text});
            }
        } catch (const _com_error&) {
            // what was read so far still maps
        }
        try {
            const SWCharString provider(static_cast<const WCHAR*>(connection->GetProvider()));
            const SWCharString resolved = GetProviderRecord(provider);
            info.provider = resolved.isEmpty() ? provider : resolved;
        } catch (const _com_error&) {
            // the provider stays as it was
        }
    }
    PairsToAdoLogonInfo(pairs, locale, info);
}

bool MatchAdoLogonInfo(const DbAdoLogonInfo& a, const DbAdoLogonInfo& b, bool matchAuthenticationProps)
{
    if (a.useDsnDefaultProperties != b.useDsnDefaultProperties || a.dataLinkFile.compareNoCase(b.dataLinkFile) != 0 ||
        a.provider.compareNoCase(b.provider) != 0 || a.dataSource.compareNoCase(b.dataSource) != 0 ||
        a.initialCatalog.compareNoCase(b.initialCatalog) != 0)
        return false;
    if (matchAuthenticationProps &&
        (a.userID.compareNoCase(b.userID) != 0 || a.password.compare(b.password) != 0 ||
         a.useIntegratedSecurity != b.useIntegratedSecurity ||
         a.jetSystemDatabase.compareNoCase(b.jetSystemDatabase) != 0 ||
         a.jetDatabasePassword.compare(b.jetDatabasePassword) != 0))
        return false;
    WCHAR setting[INTEGRATED_SECURITY_CHARS] = {};
    if (ReadRegistryValueUserThenMachine(PRODUCT_REGISTRY_KEY, u"Database", u"useIntegratedSecurity", setting,
                                         INTEGRATED_SECURITY_CHARS) &&
        SWCharString(setting).compareNoCase(u"no") != 0 && a.useIntegratedSecurity != b.useIntegratedSecurity) {
        DB_TRACE(30, u"useIntegratedSecurity not MATCH");
        return false;
    }
    if (a.ssoKey.compare(b.ssoKey) != 0) {
        DB_TRACE(30, u"ssoKey not equale");
        return false;
    }
    return true;
}

void ApplyOdbcDsnDefaults(DbAdoLogonInfo& info)
{
    if (info.dataSource.isEmpty() || !IsOdbcProvider(info.provider)) return;
    SWCharString driver;
    SWCharString database;
    SWCharString user;
    if (!ReadOdbcDsnInfo(info.dataSource, driver, database, user)) return;
    if (info.initialCatalog.isEmpty()) info.initialCatalog = database;
    if (info.userID.isEmpty()) info.userID = user;
    if (StartsWith(driver, u"odbcjt", false) || IsProviderInResourceList(driver, 14)) {
        info.initialCatalog.empty();
        info.includeInitialCatalogProp = 0;
    }
    if (IsProviderInResourceList(driver, 16)) info.includeIntegratedSecurityProp = 1;
}

void AddLogonStringProperty(DbPropertyCollection& collection, const SWCharString& locale, uint32_t stringId,
                            const SWCharString& value, bool isPassword)
{
    DbProperty* property = NewLogonProperty(loadResString(g_resManager, stringId, u""),
                                            loadResString(g_resManager, stringId, locale), stringValue,
                                            isPassword ? PROPERTY_FLAG_PASSWORD : 0);
    if (!value.isEmpty()) property->setStringValue(value.c_str());
    AppendProperty(collection, property);
}

void AdoLogonInfoToProperties(const DbAdoLogonInfo& logonInfo, const SWCharString& locale,
                              DbPropertyCollection& collection)
{
    DbAdoLogonInfo info = logonInfo;
    if (IsOdbcProvider(info.provider)) ApplyOdbcDsnDefaults(info);
    if (!info.dataLinkFile.isEmpty()) AddLogonStringProperty(collection, locale, 3, info.dataLinkFile, false);
    AddLogonStringProperty(collection, locale, 4, info.provider, false);
    AddLogonStringProperty(collection, locale, 5, info.dataSource, false);
    if (info.includeInitialCatalogProp) AddLogonStringProperty(collection, locale, 42, info.initialCatalog, false);
    if (info.includeSecurityProps) {
        AddLogonStringProperty(collection, locale, 35, info.userID, false);
        AddLogonStringProperty(collection, locale, 36, info.password, true);
    }
    if (info.includeIntegratedSecurityProp) AddLogonBooleanProperty(collection, locale, 43, info.useIntegratedSecurity);
    if (info.includeJetSecurityProps) {
        AddLogonStringProperty(collection, locale, 44, info.jetSystemDatabase, false);
        AddLogonStringProperty(collection, locale, 45, info.jetDatabasePassword, true);
    }
    if (IsJetProvider(info.provider)) AddLogonStringProperty(collection, locale, 53, info.jetDatabaseType, false);
    if (IsAceProvider(info.provider)) AddLogonStringProperty(collection, locale, 71, info.jetDatabaseType, false);
    if (IsRowsetProvider(info.provider)) AddLogonStringProperty(collection, locale, 57, info.keystoneToken, true);
    AddLogonBooleanProperty(collection, locale, 68, info.useDsnDefaultProperties);
    for (const DbAdditionalProp& prop : info.additionalProps) {
        // A property the provider lists without a value would only override
        // the provider's default with an empty text.
        if (prop.value.isEmpty() && !prop.isPassword) continue;
        DbProperty* property =
            NewLogonProperty(prop.name, prop.name, stringValue,
                             (prop.isPassword ? PROPERTY_FLAG_PASSWORD : 0) | prop.propertyFlags);
        if (!prop.value.isEmpty() && !prop.isPassword) property->setStringValue(prop.value.c_str());
        AppendProperty(collection, property);
    }
    if (!info.repositoryFileLocation.isEmpty())
        AddLogonStringProperty(collection, locale, 66, info.repositoryFileLocation, false);
}

void GetLogonListCache(SIArray<SWCharString>& names)
{
    std::lock_guard<std::mutex> guard(g_odbcNames.lock);
    LoadLogonListCacheLocked();
    names = g_odbcNames.names;
}

bool FindInLogonListCache(const SWCharString& name)
{
    std::lock_guard<std::mutex> guard(g_odbcNames.lock);
    LoadLogonListCacheLocked();
    for (const SWCharString& cached : g_odbcNames.names) {
        if (cached.compareNoCase(name) == 0) return true;
    }
    return false;
}

void ClearLogonListCache()
{
    std::lock_guard<std::mutex> guard(g_odbcNames.lock);
    g_odbcNames.names.clear();
    g_odbcNames.loaded.store(false);
}
