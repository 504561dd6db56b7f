// The logon dialog's provider, ODBC data source and advanced pages, the
// reading of the provider the user chose, and the requests those pages raise.
#include <new>

#include "ado/dialog/logondialog.h"
#include "ado/provider.h"
#include "ado/secretmask.h"
#include "ado/serverh.h"
#include "dbcommon/dbdllcommon.h"
#include "dbcommon/resdllmgr.h"

using TamLib500::SIArray;
using TamLib500::SWCharString;

namespace {

constexpr uint32_t DATA_LINK_FILE_ID = 3;
constexpr uint32_t PROVIDER_ID = 4;
constexpr uint32_t PROVIDER_PAGE_DESCRIPTION_ID = 22;
constexpr uint32_t USE_DATA_LINK_FILE_ID = 24;
constexpr uint32_t ODBC_PAGE_DESCRIPTION_ID = 27;
constexpr uint32_t ADVANCED_PAGE_DESCRIPTION_ID = 32;
constexpr uint32_t DATA_LINK_FILTER_ID = 33;
constexpr uint32_t ODBC_DSN_ID = 48;

const WCHAR* const SELECTION_CHANGED = u"UI_Message_SeletionChanged";
const WCHAR* const DOUBLE_CLICK = u"UI_Message_DoubleClick";

// One control of the advanced page per additional property; secrets show no
// value, whichever name they go by, and a value that is a connection string
// (Extended Properties) shows it without its secret items.
void AddAdditionalControls(const DbAdoLogonInfo& info, bool withPropertyFlags, DialogControls& controls)
{
    for (const DbAdditionalProp& prop : info.additionalProps) {
        const bool secret = IsSecretDialogEntry(prop.name, prop.isPassword != 0);
        auto control = std::make_unique<DbProperty>();
        control->name = duplicateWideString(prop.name.c_str());
        control->displayName = duplicateWideString(prop.name.c_str());
        control->type = stringValue;
        control->flags = (secret ? DB_UI_FLAG_PASSWORD : 0) | (withPropertyFlags ? prop.propertyFlags : 0);
        if (!prop.value.isEmpty() && !secret) control->setStringValue(RemoveConnectionStringSecrets(prop.value).c_str());
        controls.push_back(std::move(control));
    }
}

}  // namespace

void BuildProviderPage(const DbAdoLogonInfo& info, const SWCharString& locale, DbProperty& page)
{
    NameDialogPage(page, DB_UI_PROVIDER_PAGE, PROVIDER_PAGE_DESCRIPTION_ID, locale);
    AddBooleanMeta(page, u"PropInfo_Tab", 1);
    DialogControls controls;

    auto provider = NewDialogControl(PROVIDER_ID, locale, stringValue, DB_UI_FLAG_LIST_CHOICE);
    if (!info.provider.isEmpty()) {
        const SWCharString description = LookupProvider(info.provider);
        provider->setStringValue((description.isEmpty() ? info.provider : description).c_str());
    }
    AddPropInfoUiControlType(provider.get(), DbUIControlType_SelectionList);
    AddPropInfoListValues(provider.get(), EnsureProviderCatalogue());
    AddPropInfoRequestHandler(provider.get(), DbUIRequest_ProviderList);
    controls.push_back(std::move(provider));

    auto useFile = NewDialogControl(USE_DATA_LINK_FILE_ID, locale, booleanValue, 0);
    useFile->setBooleanValue(info.dataLinkFile.isEmpty() ? 0 : 1);
    AddPropInfoUiControlType(useFile.get(), DbUIControlType_CheckBox);
    AddPropInfoRequestHandler(useFile.get(), DbUIRequest_UseDataLinkFile);
    controls.push_back(std::move(useFile));

    auto file = NewDialogControl(DATA_LINK_FILE_ID, locale, stringValue, DB_UI_FLAG_LIST_CHOICE);
    if (!info.dataLinkFile.isEmpty()) file->setStringValue(info.dataLinkFile.c_str());
    AddPropInfoUiControlType(file.get(), DbUIControlType_FilePath);
    AddPropInfoFileBrowseFilter(file.get(), loadResString(g_resManager, DATA_LINK_FILTER_ID, locale).c_str());
    controls.push_back(std::move(file));

    AddTabProperties(page, controls);
}

uint32_t BuildOdbcDataSourcePage(DbProperty& page, const SWCharString& locale, const SWCharString& dataSourceName,
                                 bool fillList, uint8_t isTab)
{
    NameDialogPage(page, DB_UI_ODBC_PAGE, ODBC_PAGE_DESCRIPTION_ID, locale);
    AddBooleanMeta(page, u"PropInfo_Tab", isTab);
    DialogControls controls;
    auto dsn = NewDialogControl(ODBC_DSN_ID, locale, stringValue, DB_UI_FLAG_LIST_CHOICE);
    dsn->setStringValue(dataSourceName.c_str());
    AddPropInfoUiControlType(dsn.get(), DbUIControlType_SelectionList);
    if (fillList) {
        SIArray<SWCharString> names;
        GetLogonListCache(names);
        AddPropInfoListValues(dsn.get(), names);
    }
    AddPropInfoRequestHandler(dsn.get(), DbUIRequest_OdbcDsnList);
    controls.push_back(std::move(dsn));
    AddTabProperties(page, controls);
    return 0;
}

void BuildAdvancedPage(const DbAdoLogonInfo& info, const SWCharString& locale, DbProperty& page)
{
    NameDialogPage(page, DB_UI_ADVANCED_PAGE, ADVANCED_PAGE_DESCRIPTION_ID, locale);
    AddBooleanMeta(page, u"PropInfo_AdvanceTab", 1);
    AddPropInfoRequestHandler(&page, DbUIRequest_AdvancedPage);
    DialogControls controls;
    AddAdditionalControls(info, true, controls);
    AddTabProperties(page, controls);
}

uint32_t ReadDialogSelection(const DbPropertyCollection* request, const SWCharString& /*locale*/,
                             const SWCharString& startDirectory, SWCharString& provider, bool& useDataLinkFile,
                             SWCharString& dataLinkFile)
{
    provider.empty();
    dataLinkFile.empty();
    useDataLinkFile = false;
    if (request) {
        const DbValue* useFile = request->findPropertyValue(DialogName(USE_DATA_LINK_FILE_ID).c_str(), 0);
        if (useFile) useDataLinkFile = useFile->getBooleanValue(0) != 0;
        if (useDataLinkFile) {
            const DbValue* file = request->findPropertyValue(DialogName(DATA_LINK_FILE_ID).c_str(), 0);
            if (file) {
                dataLinkFile = file->getStringValue();
                provider = getProviderFromDataLinkFile(dataLinkFile, startDirectory);
            }
        } else {
            const DbValue* chosen = request->findPropertyValue(DialogName(PROVIDER_ID).c_str(), 0);
            if (chosen) provider = chosen->getStringValue();
        }
    }
    const SWCharString known = GetProviderRecord(provider);
    if (!known.isEmpty()) provider = known;
    return 0;
}

uint32_t HandleUIRequest1(const SWCharString& message, const SWCharString& locale, const SWCharString& startDirectory,
                          const DbPropertyCollection* request, DbPropertyCollection** answer)
{
    *answer = nullptr;
    const bool changed = IsDialogMessage(message, SELECTION_CHANGED);
    const bool doubleClick = IsDialogMessage(message, DOUBLE_CLICK);
    if (!changed && !doubleClick) return 0;
    SWCharString provider;
    SWCharString dataLinkFile;
    bool useDataLinkFile = false;
    ReadDialogSelection(request, locale, startDirectory, provider, useDataLinkFile, dataLinkFile);
    const bool odbc = IsOdbcProvider(provider);
    if (!NewAnswer(answer)) return DbErr_OutOfMemory;
    if (changed) {
        AddPropInfoUpdateBoolean2(*answer, DialogName(DB_UI_ODBC_PAGE).c_str(), odbc ? 1 : 0);
        AddPropInfoUpdateBoolean7(*answer, DialogName(DB_UI_CONNECTION_PAGE).c_str());
        AddPropInfoUpdateBoolean7(*answer, DialogName(DB_UI_ADVANCED_PAGE).c_str());
        if (!odbc) AddPropInfoUpdateBoolean7(*answer, DialogName(DB_UI_ODBC_PAGE).c_str());
    } else {
        AddPropInfoUpdateBoolean4(*answer, DialogName(odbc ? DB_UI_ODBC_PAGE : DB_UI_CONNECTION_PAGE).c_str(), 1);
    }
    return 0;
}

uint32_t HandleUIRequest2(const SWCharString& message, const SWCharString& /*locale*/,
                          const SWCharString& /*startDirectory*/, const DbPropertyCollection* /*request*/,
                          DbPropertyCollection** answer)
{
    *answer = nullptr;
    if (IsDialogMessage(message, SELECTION_CHANGED)) {
        if (!NewAnswer(answer)) return DbErr_OutOfMemory;
        AddPropInfoUpdateBoolean7(*answer, DialogName(DB_UI_CONNECTION_PAGE).c_str());
        AddPropInfoUpdateBoolean7(*answer, DialogName(DB_UI_ADVANCED_PAGE).c_str());
    } else if (IsDialogMessage(message, DOUBLE_CLICK)) {
        if (!NewAnswer(answer)) return DbErr_OutOfMemory;
        AddPropInfoUpdateBoolean4(*answer, DialogName(DB_UI_CONNECTION_PAGE).c_str(), 1);
    }
    return 0;
}

uint32_t HandleUIRequest3(const SWCharString& /*message*/, const SWCharString& locale,
                          const SWCharString& startDirectory, const DbPropertyCollection* request,
                          DbPropertyCollection** answer)
{
    *answer = nullptr;
    SWCharString provider;
    SWCharString dataLinkFile;
    bool useDataLinkFile = false;
    ReadDialogSelection(request, locale, startDirectory, provider, useDataLinkFile, dataLinkFile);
    if (!NewAnswer(answer)) return DbErr_OutOfMemory;
    AddPropInfoUpdateBoolean(*answer, DialogName(PROVIDER_ID).c_str(), useDataLinkFile ? 0 : 1);
    AddPropInfoUpdateBoolean(*answer, DialogName(DATA_LINK_FILE_ID).c_str(), useDataLinkFile ? 1 : 0);
    AddPropInfoUpdateBoolean2(*answer, DialogName(DB_UI_ODBC_PAGE).c_str(), IsOdbcProvider(provider) ? 1 : 0);
    AddPropInfoUpdateBoolean7(*answer, DialogName(DB_UI_CONNECTION_PAGE).c_str());
    AddPropInfoUpdateBoolean7(*answer, DialogName(DB_UI_ADVANCED_PAGE).c_str());
    return 0;
}

uint32_t HandleUIRequest5(const SWCharString& /*message*/, const SWCharString& locale,
                          const SWCharString& startDirectory, const DbPropertyCollection* request,
                          DbPropertyCollection** answer)
{
    *answer = nullptr;
    DbAdoLogonInfo resolved;
    const uint32_t status = ResolveDialogRequest(request, locale, startDirectory, resolved);
    if (status != 0) return status;
    if (!NewAnswer(answer)) return DbErr_OutOfMemory;
    DbProperty holder;
    DialogControls controls;
    AddAdditionalControls(resolved, false, controls);
    AddTabProperties(holder, controls);
    // The answer is the page's control list itself, not an update entry.
    if (holder.subProperties) (*answer)->appendAll(holder.subProperties);
    return 0;
}

uint32_t HandleUIRequest6(const SWCharString& /*message*/, const SWCharString& locale,
                          const SWCharString& /*startDirectory*/, const DbPropertyCollection* request,
                          DbPropertyCollection** answer)
{
    *answer = nullptr;
    if (!request) return DbErr_GeneralFailure;
    const SWCharString chosen = RequestText(request, DialogName(ODBC_DSN_ID));
    if (!NewAnswer(answer)) return DbErr_OutOfMemory;
    DbProperty page;
    BuildOdbcDataSourcePage(page, locale, chosen, true, 1);
    AddPropInfoUpdateProperties(*answer, DialogName(DB_UI_ODBC_PAGE).c_str(), &page);
    return 0;
}
