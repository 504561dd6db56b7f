#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "ado/logon/VaultryLogon.h"
#include "ado/adocommon.h"
#include "ado/logon/adologon.h"
#include "ado/logon/connectstring.h"
#include "ado/provider.h"
#include "ado/secretmask.h"
#include "ado/serverh.h"
#include "dbcommon/dbassert.h"
#include "dbcommon/dbdllcommon.h"
#include "dbcommon/dbtrace.h"
#include "dbcommon/resdllmgr.h"
#include "dbcommon/vtconvert.h"
#include "vxdb_shared/dbapi.h"
#include "vxdb_shared/product.h"

using TamLib500::SWCharString;

namespace {

constexpr DWORD CREDENTIALS_FLAG_CHARS = 4;
constexpr uint32_t CONNECTION_STRING_ID = 55;
constexpr uint32_t PROMPT_NEVER = 4;

// An administrator can keep user and password out of Open's arguments; the
// connection string still carries what the record puts there.
bool CredentialsGoIntoOpen()
{
    WCHAR value[CREDENTIALS_FLAG_CHARS] = {};
    return !(ReadRegistryValueUserThenMachine(PRODUCT_REGISTRY_KEY, u"Database", u"useCredentialsInConnectionString",
                                              value, CREDENTIALS_FLAG_CHARS) &&
             SWCharString(value).compareNoCase(u"yes") == 0);
}

bool DataLinkFileExists(const DbAdoLogonInfo& info, const SWCharString& startDirectory)
{
    if (info.dataLinkFile.isEmpty()) return false;
    return FileExists(ResolveRelativePath(info.dataLinkFile, startDirectory).c_str());
}

// Raises the COM error of a failed creation.
void CreateConnection(_ConnectionPtr& connection)
{
    const HRESULT hr = connection.CreateInstance(u"ADODB.Connection", nullptr,
                                                 CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER);
    if (FAILED(hr)) _com_issue_error(hr);
}

// The connection's properties listed once: asking for one that the provider
// does not have then costs a search instead of a raised error.
class ConnectionPropertyList {
public:
    explicit ConnectionPropertyList(Properties* properties)
    {
        const int32_t count = properties->GetCount();
        entries_.reserve(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) {
            PropertyPtr property = properties->GetItem(_variant_t(i));
            if (property) entries_.emplace_back(property->GetName(), property);
        }
    }

    // As ReadConnectionProperty.
    bool read(const WCHAR* name, VARIANT& value) const
    {
        VariantClear(&value);
        for (const auto& [entryName, property] : entries_)
            if (TamLib500::EqualsNoCase(std::u16string_view(entryName, entryName.length()), name)) {
                try {
                    value = property->GetValue().Detach();
                    return true;
                } catch (const _com_error&) {
                    return false;
                }
            }
        return false;
    }

private:
    std::vector<std::pair<_bstr_t, PropertyPtr>> entries_;
};

}  // namespace

uint32_t DbServerHandle::logon(const DbAdoLogonInfo& info, DbAdoLogonInfo* usedInfo, bool asynchronous,
                               const SWCharString& startDirectory, const DbValue* token, DbErrorInfo** ppErrorInfo,
                               bool singleSignOn)
{
    DB_TRACE(20, u"Beginning DbServerHandle::logon");
    logonSecrets = LogonSecrets(info, SWCharString());
    providerDefaulted = info.providerDefaulted;
    const DbSecretScope secretScope(logonSecrets);
    try {
        if (!adoConnection) CreateConnection(adoConnection);
        adoConnection->PutMode(adModeRead);
        // The catalog calls wait on the server no longer than a query may.
        if (maxTimeFetchLimit > 0)
            adoConnection->PutCommandTimeout(static_cast<int32_t>(std::min<uint32_t>(maxTimeFetchLimit, INT32_MAX)));
        const bool fileFound = DataLinkFileExists(info, startDirectory);
        if (!info.provider.isEmpty() && !(info.useDsnDefaultProperties && fileFound))
            adoConnection->PutProvider(_bstr_t(info.provider.c_str()));
        const bool credentialsInOpen = CredentialsGoIntoOpen();

        SWCharString connectString;
        BuildAdoConnectString(info, fileFound, startDirectory, info.useDsnDefaultProperties != 0, singleSignOn,
                              connectString);
        if (IsRowsetProvider(info.provider)) {
            const SWCharString sessionToken = GetKeystoneLogonToken(token);
            // Quoted like every other value, so that the token cannot add keys.
            if (!sessionToken.isEmpty()) connectString += u";Keystone Token=" + QuoteConnectStringValue(sessionToken);
        }
        CollectConnectionStringSecrets(connectString, logonSecrets);
        adoConnection->PutConnectionString(_bstr_t(connectString.c_str()));
        setPromptProperty(PROMPT_NEVER);

        if (usedInfo) {
            ConnectionToAdoLogonInfo(adoConnection, locale, *usedInfo);
            if (credentialsInOpen && !info.userID.isEmpty()) usedInfo->userID = info.userID;
            if (!info.password.isEmpty()) usedInfo->password = info.password;
            usedInfo->dataLinkFile = info.dataLinkFile;
            if (!info.jetSystemDatabase.isEmpty()) usedInfo->jetSystemDatabase = info.jetSystemDatabase;
            if (!info.dataSource.isEmpty()) usedInfo->dataSource = info.dataSource;
            usedInfo->useIntegratedSecurity = info.useIntegratedSecurity;
            usedInfo->useDsnDefaultProperties = info.useDsnDefaultProperties;
            usedInfo->dataLinkFileFound = fileFound ? 1 : 0;
        }

        providerName = static_cast<const WCHAR*>(adoConnection->GetProvider());
        // The directory provider would bind anonymously without a password.
        if (!singleSignOn && !info.useIntegratedSecurity &&
            kindOfProviderName() == DbProviderKind_ActiveDirectory && info.password.isEmpty())
            return 202;

        readDataSourceProperties();
        const SWCharString noText;
        adoConnection->Open(_bstr_t(), _bstr_t(credentialsInOpen ? info.userID.c_str() : noText.c_str()),
                            _bstr_t(credentialsInOpen ? info.password.c_str() : noText.c_str()),
                            asynchronous ? adAsyncConnect : adConnectUnspecified);
        const uint32_t state = checkConnectionState(ppErrorInfo);
        if (state != 0) return state;

        logOpenResult(info, SWCharString(static_cast<const WCHAR*>(adoConnection->GetConnectionString())), true);
        DB_TRACE(20, u"Finishing DbServerHandle::logon");
        return 0;
    } catch (const _com_error& error) {
        SWCharString used;
        if (adoConnection) {
            try {
                used = static_cast<const WCHAR*>(adoConnection->GetConnectionString());
            } catch (const _com_error&) {
            }
        }
        logOpenResult(info, used, false);
        return noteDefaultProvider(SetErrorFromAdo(error, adoConnection, ppErrorInfo, locale, 202, databaseTypeCode),
                                   ppErrorInfo);
    }
}

uint32_t DbServerHandle::noteDefaultProvider(uint32_t status, DbErrorInfo** ppErrorInfo) const
{
    if (!providerDefaulted || !ppErrorInfo) return status;
    const SWCharString text =
        u"No Provider was named, so the logon went to the ODBC bridge MSDASQL. Name one with Provider=; the "
        u"providers here: " + ProviderNamesText();
    auto* record = new (std::nothrow) DbErrorInfo();
    if (!record) return status;
    record->assign(status, text.c_str(), *ppErrorInfo);
    DbErrorInfo::freeChain(*ppErrorInfo);
    *ppErrorInfo = record;
    return status;
}

uint32_t DbServerHandle::checkConnectionState(DbErrorInfo** ppErrorInfo)
{
    if (!adoConnection) return 11;
    const DbSecretScope secretScope(logonSecrets);
    try {
        const int32_t state = adoConnection->GetState();
        if (state & adStateExecuting) return 300;
        if (state & adStateOpen) return 0;
        // Closed: an asynchronous open that failed raises its failure on the
        // next call, with the connection's errors.
        adoConnection->GetProperties();
        _com_issue_error(E_FAIL);
    } catch (const _com_error& error) {
        return noteDefaultProvider(
            SetErrorFromAdo(error, adoConnection, ppErrorInfo, locale, 202, DbDatabaseType_Unknown), ppErrorInfo);
    }
}

SWCharString DbServerHandle::getServerName() const
{
    if (!adoConnection) return SWCharString();
    if (!dataSourceName.isEmpty()) return dataSourceName;
    if (!serverName.isEmpty()) return serverName;
    DB_ASSERT_FAILED("false");
    return loadResString(g_resManager, CONNECTION_STRING_ID, locale);
}

uint32_t ResolveAdoLogonInfo(const DbAdoLogonInfo& info, const SWCharString& locale, const SWCharString& startDirectory,
                             DbAdoLogonInfo& resolved)
{
    _ConnectionPtr connection;
    try {
        CreateConnection(connection);
        const bool fileFound = DataLinkFileExists(info, startDirectory);
        if (!info.provider.isEmpty() && !fileFound) connection->PutProvider(_bstr_t(info.provider.c_str()));
        SWCharString connectString;
        BuildAdoConnectString(info, fileFound, startDirectory, info.useDsnDefaultProperties != 0, false,
                              connectString);
        connection->PutConnectionString(_bstr_t(connectString.c_str()));
        ConnectionToAdoLogonInfo(connection, locale, resolved);
        resolved.dataLinkFile = info.dataLinkFile;
        resolved.useDsnDefaultProperties = info.useDsnDefaultProperties;
        resolved.dataLinkFileFound = fileFound ? 1 : 0;
        if (!info.jetSystemDatabase.isEmpty()) resolved.jetSystemDatabase = info.jetSystemDatabase;
        if (!info.dataSource.isEmpty()) resolved.dataSource = info.dataSource;
        return 0;
    } catch (const _com_error& error) {
        DbErrorInfo* discarded = nullptr;
        const uint32_t code = SetErrorFromAdo(error, connection, &discarded, locale, 11, DB_DATABASE_TYPE_NONE);
        DbFreeErrorInfo(discarded);
        return code;
    }
}

SWCharString getProviderFromDataLinkFile(const SWCharString& dataLinkFile, const SWCharString& startDirectory)
{
    try {
        _ConnectionPtr connection;
        CreateConnection(connection);
        const SWCharString path = ResolveRelativePath(dataLinkFile, startDirectory);
        connection->PutConnectionString(_bstr_t((u"File Name=" + path).c_str()));
        connection->GetProperties()->GetCount();  // makes the connection read the file
        const SWCharString provider = static_cast<const WCHAR*>(connection->GetProvider());
        DB_ASSERT(provider.compare(dataLinkFile) != 0, "providerName.compare (dataLinkFile) != 0");
        return provider;
    } catch (const _com_error&) {
        return SWCharString();
    }
}

uint32_t DbServerHandle::kindOfProviderName()
{
    if (kindProviderName_.compare(providerName) != 0) {
        kindOfProviderName_ = getProviderKind(providerName);
        kindProviderName_ = providerName;
    }
    return kindOfProviderName_;
}

uint32_t DbServerHandle::readDataSourceProperties()
{
    if (!adoConnection) return 11;
    try {
        providerName = static_cast<const WCHAR*>(adoConnection->GetProvider());
        PropertiesPtr list = adoConnection->GetProperties();
        if (!list) return 11;
        const ConnectionPropertyList properties(list);
        _variant_t value;
        if (properties.read(u"Catalog Location", value))
            catalogAtStart = VariantToLong(value) == 2 ? 0 : 1;
        if (properties.read(u"Quoted Catalog Names", value))
            quotedCatalogNames = VariantToBool(value) ? 1 : 0;
        if (properties.read(u"SQL Support", value))
            sqlSupport = static_cast<uint32_t>(VariantToLong(value));
        // A driver may name the server by the connection string it was given:
        // the names handed back never show the logon's secrets.
        const DbSecretScope secretScope(logonSecrets);
        if (properties.read(u"Data Source Name", value)) dataSourceName = MaskErrorText(VariantToString(value));
        if (dataSourceName.isEmpty() && properties.read(u"Data Source", value))
            dataSourceName = MaskErrorText(VariantToString(value));
        if (properties.read(u"Server Name", value)) serverName = MaskErrorText(VariantToString(value));
        if (properties.read(u"DBMS Name", value)) dbmsName = VariantToString(value);
        if (properties.read(u"DBMS Version", value)) dbmsVersion = VariantToString(value);
        if (properties.read(u"Catalog Usage", value))
            catalogSupported = (VariantToLong(value) & 1) ? 1 : 0;
        if (properties.read(u"Schema Usage", value))
            schemaSupported = (VariantToLong(value) & 1) ? 1 : 0;
        providerKind = kindOfProviderName();
        if (providerKind == DbProviderKind_Odbc) {
            SWCharString driver;
            SWCharString database;
            SWCharString user;
            ReadOdbcDsnInfo(dataSourceName, driver, database, user);
            // A logon without a data source name names its driver to the
            // connection only.
            if (driver.isEmpty() && properties.read(u"Driver Name", value))
                driver = DriverBaseName(VariantToString(value));
            odbcDriverName = driver;
        }
        databaseTypeCode = DatabaseTypeFromProperties(providerKind, dbmsName, getDbmsMajorVersion(), odbcDriverName);
        if (databaseTypeCode == DbDatabaseType_Access || databaseTypeCode == DbDatabaseType_Oracle9 ||
            databaseTypeCode == DbDatabaseType_Oracle8)
            catalogSupported = 0;
        return 0;
    } catch (const _com_error& error) {
        DbErrorInfo* discarded = nullptr;
        const uint32_t code = SetErrorFromAdo(error, adoConnection, &discarded, locale, 11, 999);
        DbFreeErrorInfo(discarded);
        return code;
    }
}
