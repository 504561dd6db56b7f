// The logon dialog's connection-information page and its requests: the page
// itself, the "Integrated Security" check box, and the two drop-down lists
// whose entries come from the provider's source enumerator and from the
// catalogs of a logon made for the purpose.
#include "ado/dialog/logondialog.h"
#include "ado/provider.h"
#include "ado/serverh.h"
#include "dbcommon/dbassert.h"
#include "dbcommon/dbdllcommon.h"
#include "dbcommon/resdllmgr.h"
#include "vxdb_shared/dbapi.h"

using TamLib500::SIArray;
using TamLib500::SWCharString;

namespace {

constexpr uint32_t CONNECTION_PAGE_DESCRIPTION_ID = 30;
constexpr uint32_t DATA_SOURCE_ID = 5;
constexpr uint32_t USER_ID_ID = 35;
constexpr uint32_t PASSWORD_ID = 36;
constexpr uint32_t DATABASE_ID = 37;
constexpr uint32_t SERVER_ID = 40;
constexpr uint32_t SERVICE_ID = 41;
constexpr uint32_t INTEGRATED_SECURITY_ID = 43;
constexpr uint32_t JET_SYSTEM_DATABASE_ID = 44;
constexpr uint32_t JET_DATABASE_PASSWORD_ID = 45;
constexpr uint32_t JET_FILE_FILTER_ID = 46;
constexpr uint32_t JET_WORKSPACE_FILTER_ID = 47;
constexpr uint32_t DATABASE_NAME_ID = 51;
constexpr uint32_t JET_TYPES_ID = 52;
constexpr uint32_t JET_TYPE_CONTROL_ID = 53;
constexpr uint32_t ACE_FILE_FILTER_ID = 69;
constexpr uint32_t ACE_TYPES_ID = 70;
constexpr uint32_t ACE_TYPE_CONTROL_ID = 71;
constexpr const WCHAR* CONNECT_TIMEOUT = u"Connect Timeout";

const WCHAR* const DROP_DOWN = u"UI_Message_DropDown";

// A fixed drop-down of database types: the list's entries in the locale, the
// record's type shown in the locale.
std::unique_ptr<DbProperty> DatabaseTypeControl(uint32_t controlId, uint32_t listId, const DbAdoLogonInfo& info,
                                                const SWCharString& locale)
{
    std::unique_ptr<DbProperty> control = NewDialogControl(controlId, locale, stringValue, 0);
    control->setStringValue(DatabaseTypeToDisplayText(info.jetDatabaseType, locale, listId).c_str());
    AddPropInfoUiControlType(control.get(), DbUIControlType_FixedDropDown);
    const SWCharString types = loadResString(g_resManager, listId, locale);
    DB_ASSERT(!types.isEmpty(), "!databaseTypesString.isEmpty ()");
    SIArray<SWCharString> entries;
    if (!types.isEmpty()) TokenizeToList(types, u";", entries);
    AddPropInfoListValues(control.get(), entries);
    return control;
}

std::unique_ptr<DbProperty> DataSourceControl(const DbAdoLogonInfo& info, const SWCharString& locale,
                                              uint32_t defaultsFlag)
{
    const bool odbc = IsOdbcProvider(info.provider);
    std::unique_ptr<DbProperty> control =
        NewDialogControl(DataSourceLabelId(info.provider), locale, stringValue, odbc ? DB_UI_FLAG_DSN_DEFAULTS : defaultsFlag);
    if (!info.dataSource.isEmpty()) control->setStringValue(info.dataSource.c_str());
    if (odbc) {
        AddPropInfoUiControlType(control.get(), DbUIControlType_TextBox);
    } else if (IsJetProvider(info.provider)) {
        AddPropInfoUiControlType(control.get(), DbUIControlType_FilePath);
        AddPropInfoFileBrowseFilter(control.get(), loadResString(g_resManager, JET_FILE_FILTER_ID, locale).c_str());
    } else if (IsAceProvider(info.provider)) {
        AddPropInfoUiControlType(control.get(), DbUIControlType_FilePath);
        AddPropInfoFileBrowseFilter(control.get(), loadResString(g_resManager, ACE_FILE_FILTER_ID, locale).c_str());
    } else if (FindProviderEnumeratorByDescription(info.provider)) {
        AddPropInfoUiControlType(control.get(), DbUIControlType_DropDown);
        AddPropInfoRequestHandler(control.get(), DbUIRequest_DataSourceDropDown);
    } else if (IsSampleProvider(info.provider)) {
        AddPropInfoUiControlType(control.get(), DbUIControlType_SampleDataSource);
    } else {
        AddPropInfoUiControlType(control.get(), DbUIControlType_TextBox);
    }
    return control;
}

// The record's "Connect Timeout" property, or null when it has none.
DbAdditionalProp* FindConnectTimeout(DbAdoLogonInfo& info)
{
    for (DbAdditionalProp& prop : info.additionalProps) {
        if (prop.name.compareNoCase(CONNECT_TIMEOUT) == 0) return &prop;
    }
    return nullptr;
}

// A logon made only to fill a list must not wait on an unreachable server
// for longer than the logon's connection would: the record's own timeout, or
// else the connection's.
void BoundConnectTimeout(DbServerHandle& handle, DbAdoLogonInfo& info)
{
    DbAdditionalProp* timeout = FindConnectTimeout(info);
    if (timeout && !timeout->value.isEmpty()) return;
    if (!handle.adoConnection) {
        const HRESULT hr = handle.adoConnection.CreateInstance(
            u"ADODB.Connection", nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER);
        if (FAILED(hr)) return;
    }
    const int32_t connectionTimeout = handle.adoConnection->GetConnectionTimeout();
    if (connectionTimeout <= 0) return;  // the connection itself waits without a limit
    const SWCharString seconds = DialogNumberText(static_cast<uint32_t>(connectionTimeout));
    if (timeout) {
        timeout->value = seconds;
    } else {
        info.additionalProps.push_back({CONNECT_TIMEOUT, seconds, 0, 0});
    }
}

}  // namespace

uint32_t DataSourceLabelId(const SWCharString& providerName)
{
    if (IsProviderInList15(providerName)) return SERVICE_ID;
    if (IsProviderInList49(providerName)) return SERVER_ID;
    if (IsProviderInList50(providerName)) return DATABASE_NAME_ID;
    return DATA_SOURCE_ID;
}

uint32_t BuildConnectionPage(DbProperty& page, const SWCharString& locale, const DbAdoLogonInfo& logonInfo)
{
    DbAdoLogonInfo info = logonInfo;
    if (IsOdbcProvider(info.provider)) ApplyOdbcDsnDefaults(info);
    NameDialogPage(page, DB_UI_CONNECTION_PAGE, CONNECTION_PAGE_DESCRIPTION_ID, locale);
    AddBooleanMeta(page, u"PropInfo_Tab", 1);

    const uint32_t defaultsFlag = info.useDsnDefaultProperties && info.dataLinkFileFound ? DB_UI_FLAG_DSN_DEFAULTS : 0;
    DialogControls controls;
    controls.push_back(DataSourceControl(info, locale, defaultsFlag));
    if (IsJetProvider(info.provider)) controls.push_back(DatabaseTypeControl(JET_TYPE_CONTROL_ID, JET_TYPES_ID, info, locale));
    if (IsAceProvider(info.provider)) controls.push_back(DatabaseTypeControl(ACE_TYPE_CONTROL_ID, ACE_TYPES_ID, info, locale));
    if (info.includeSecurityProps) {
        auto user = NewDialogControl(USER_ID_ID, locale, stringValue, 0);
        if (!info.userID.isEmpty()) user->setStringValue(info.userID.c_str());
        AddPropInfoUiControlType(user.get(), DbUIControlType_TextBox);
        controls.push_back(std::move(user));
        // Never a value: the password stays with the host.
        auto password = NewDialogControl(PASSWORD_ID, locale, stringValue, DB_UI_FLAG_PASSWORD);
        AddPropInfoUiControlType(password.get(), DbUIControlType_TextBox);
        controls.push_back(std::move(password));
    }
    if (info.includeJetSecurityProps) {
        auto system = NewDialogControl(JET_SYSTEM_DATABASE_ID, locale, stringValue, 0);
        if (!info.jetSystemDatabase.isEmpty()) system->setStringValue(info.jetSystemDatabase.c_str());
        AddPropInfoUiControlType(system.get(), DbUIControlType_FilePath);
        AddPropInfoFileBrowseFilter(system.get(), loadResString(g_resManager, JET_WORKSPACE_FILTER_ID, locale).c_str());
        controls.push_back(std::move(system));
        auto password = NewDialogControl(JET_DATABASE_PASSWORD_ID, locale, stringValue, DB_UI_FLAG_PASSWORD);
        AddPropInfoUiControlType(password.get(), DbUIControlType_TextBox);
        controls.push_back(std::move(password));
    }
    if (info.includeInitialCatalogProp) {
        auto database = NewDialogControl(DATABASE_ID, locale, stringValue, defaultsFlag);
        if (!info.initialCatalog.isEmpty()) database->setStringValue(info.initialCatalog.c_str());
        AddPropInfoUiControlType(database.get(), DbUIControlType_DropDown);
        AddPropInfoRequestHandler(database.get(), DbUIRequest_DatabaseDropDown);
        controls.push_back(std::move(database));
    }
    if (info.includeIntegratedSecurityProp) {
        auto integrated = NewDialogControl(INTEGRATED_SECURITY_ID, locale, booleanValue, 0);
        integrated->setBooleanValue(info.useIntegratedSecurity);
        AddPropInfoUiControlType(integrated.get(), DbUIControlType_CheckBox);
        AddPropInfoRequestHandler(integrated.get(), DbUIRequest_IntegratedSecurity);
        controls.push_back(std::move(integrated));
    }
    AddTabProperties(page, controls);
    return 0;
}

void FetchCatalogNamesForDialog(const DbPropertyCollection* request, const SWCharString& locale,
                                const SWCharString& startDirectory, SIArray<SWCharString>& names)
{
    DbAdoLogonInfo record;
    PropertiesToAdoLogonInfo(request, locale, record);
    DbServerHandle handle(locale);
    DbErrorInfo* errors = nullptr;
    try {
        BoundConnectTimeout(handle, record);
        if (handle.logon(record, nullptr, false, startDirectory, nullptr, &errors, false) == 0)
            handle.fetchCatalogNames(names, &errors);
    } catch (const _com_error&) {
        // the list stays as far as it got
    }
    DbFreeErrorInfo(errors);
}

uint32_t HandleUIRequest4(const SWCharString& /*message*/, const SWCharString& locale,
                          const SWCharString& startDirectory, const DbPropertyCollection* request,
                          DbPropertyCollection** answer)
{
    *answer = nullptr;
    DbAdoLogonInfo resolved;
    const uint32_t status = ResolveDialogRequest(request, locale, startDirectory, resolved);
    if (status != 0) return status;
    if (!NewAnswer(answer)) return DbErr_OutOfMemory;
    DbProperty page;
    BuildConnectionPage(page, locale, resolved);
    AddPropInfoUpdateProperties(*answer, DialogName(DB_UI_CONNECTION_PAGE).c_str(), &page);
    return 0;
}

uint32_t HandleUIRequest1000(const SWCharString& /*message*/, const SWCharString& /*locale*/,
                             const SWCharString& /*startDirectory*/, const DbPropertyCollection* request,
                             DbPropertyCollection** answer)
{
    *answer = nullptr;
    const DbValue* value =
        request ? request->findPropertyValue(DialogName(INTEGRATED_SECURITY_ID).c_str(), 0) : nullptr;
    const uint8_t integrated = value ? value->getBooleanValue(0) : 0;
    if (!NewAnswer(answer)) return DbErr_OutOfMemory;
    AddPropInfoUpdateBoolean(*answer, DialogName(USER_ID_ID).c_str(), integrated ? 0 : 1);
    AddPropInfoUpdateBoolean(*answer, DialogName(PASSWORD_ID).c_str(), integrated ? 0 : 1);
    return 0;
}

uint32_t HandleUIRequest1001(const SWCharString& message, const SWCharString& locale,
                             const SWCharString& startDirectory, const DbPropertyCollection* request,
                             DbPropertyCollection** answer)
{
    *answer = nullptr;
    if (!IsDialogMessage(message, DROP_DOWN)) return 0;
    SWCharString provider;
    SWCharString dataLinkFile;
    bool useDataLinkFile = false;
    ReadDialogSelection(request, locale, startDirectory, provider, useDataLinkFile, dataLinkFile);
    if (provider.isEmpty()) return DbErr_GeneralFailure;
    SIArray<DbProviderSource> sources;
    if (FAILED(BindProviderEnumerator(provider, sources))) return DbErr_GeneralFailure;
    SIArray<SWCharString> names;
    for (const DbProviderSource& source : sources) names.push_back(source.name);
    if (!NewAnswer(answer)) return DbErr_OutOfMemory;
    AddPropInfoUpdateList(*answer, DialogName(DataSourceLabelId(provider)).c_str(), names);
    return 0;
}

uint32_t HandleUIRequest1002(const SWCharString& message, const SWCharString& locale,
                             const SWCharString& startDirectory, const DbPropertyCollection* request,
                             DbPropertyCollection** answer)
{
    *answer = nullptr;
    if (!IsDialogMessage(message, DROP_DOWN)) return 0;
    if (!NewAnswer(answer)) return DbErr_OutOfMemory;
    SIArray<SWCharString> names;
    FetchCatalogNamesForDialog(request, locale, startDirectory, names);
    AddPropInfoUpdateList(*answer, DialogName(DATABASE_ID).c_str(), names);
    return 0;
}
