// The logon dialog's two exports: the description of the dialog for a logon
// and the dispatch of the host's requests to their handlers. The protocol
// keeps no state: every request carries the dialog's current values.
#include "ado/dialog/logondialog.h"

#include <memory>
#include <new>
#include <string>

#include "ado/provider.h"
#include "ado/serverh.h"
#include "dbcommon/dbassert.h"
#include "dbcommon/dbdllcommon.h"
#include "dbcommon/dbrecordcopy.h"
#include "dbcommon/dbtrace.h"
#include "dbcommon/resdllmgr.h"
#include "vxdb_shared/dbapi.h"

using TamLib500::SIArray;
using TamLib500::SWCharString;

namespace {

constexpr uint32_t CAPTION_ID = 1;
constexpr uint32_t USE_DSN_DEFAULTS_ID = 68;
constexpr uint32_t ODBC_DSN_ID = 48;

}  // namespace

SWCharString DialogName(uint32_t stringId) { return loadResString(g_resManager, stringId, u""); }

SWCharString DialogNumberText(uint32_t number)
{
    // Not std::to_string: its digit table would pin the module in memory.
    std::u16string digits;
    do {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + number % 10));
        number /= 10;
    } while (number != 0);
    return SWCharString(std::move(digits));
}

bool IsDialogMessage(const SWCharString& message, const WCHAR* expected) { return message.compareNoCase(expected) == 0; }

std::unique_ptr<DbProperty> NewDialogControl(uint32_t stringId, const SWCharString& locale, uint32_t type,
                                             uint32_t flags)
{
    auto control = std::make_unique<DbProperty>();
    control->name = duplicateWideString(DialogName(stringId).c_str());
    control->displayName = duplicateWideString(loadResString(g_resManager, stringId, locale).c_str());
    control->type = type;
    control->flags = flags;
    return control;
}

void NameDialogPage(DbProperty& page, uint32_t pageId, uint32_t descriptionId, const SWCharString& locale)
{
    page.name = duplicateWideString(DialogName(pageId).c_str());
    page.displayName = duplicateWideString(loadResString(g_resManager, pageId, locale).c_str());
    page.description = duplicateWideString(loadResString(g_resManager, descriptionId, locale).c_str());
}

void AddBooleanMeta(DbProperty& property, const WCHAR* name, uint8_t value)
{
    DbProperty meta;
    meta.name = duplicateWideString(name);
    meta.type = booleanValue;
    meta.setBooleanValue(value);
    AddPropInfoSubProperty(&property, &meta);
}

void AddTabProperties(DbProperty& page, DialogControls& controls)
{
    DbProperty tab;
    tab.name = duplicateWideString(u"PropInfo_TabProperties");
    tab.subProperties = new (std::nothrow) DbPropertyCollection;
    for (const auto& control : controls) {
        if (tab.subProperties) tab.subProperties->addProperty(control.get());
    }
    controls.clear();
    AddPropInfoSubProperty(&page, &tab);
}

SWCharString RequestText(const DbPropertyCollection* request, const SWCharString& name)
{
    if (!request || name.isEmpty()) return SWCharString();
    const DbValue* value = request->findPropertyValue(name.c_str(), 0);
    return value ? value->getStringValue() : SWCharString();
}

uint32_t ResolveDialogRequest(const DbPropertyCollection* request, const SWCharString& locale,
                              const SWCharString& startDirectory, DbAdoLogonInfo& resolved)
{
    if (!request) return DbErr_GeneralFailure;
    DbAdoLogonInfo record;
    PropertiesToAdoLogonInfo(request, locale, record);
    // Pages are rebuilt after a change elsewhere: a data source picked on the
    // ODBC page is newer than the one the connection page showed before.
    const SWCharString picked = RequestText(request, DialogName(ODBC_DSN_ID));
    if (!picked.isEmpty() && record.dataLinkFile.isEmpty() && IsOdbcProvider(record.provider))
        record.dataSource = picked;
    return ResolveAdoLogonInfo(record, locale, startDirectory, resolved);
}

bool NewAnswer(DbPropertyCollection** answer)
{
    *answer = new (std::nothrow) DbPropertyCollection;
    return *answer != nullptr;
}

bool IsSecretDialogEntry(const SWCharString& name, bool markedAsPassword)
{
    return markedAsPassword || IsSecretPropertyName(name);
}

void FillLogonUIInfo(const DbAdoLogonInfo& logonInfo, const SWCharString& locale, DbPropertyCollection& collection)
{
    DbProperty caption;
    caption.name = duplicateWideString(u"PropInfo_DialogCaption");
    caption.type = stringValue;
    caption.setStringValue(loadResString(g_resManager, CAPTION_ID, locale).c_str());
    collection.addProperty(&caption);

    // Each dialog lists the ODBC data sources afresh.
    ClearLogonListCache();

    DbProperty providerPage;
    BuildProviderPage(logonInfo, locale, providerPage);
    collection.addProperty(&providerPage);

    DbProperty odbcPage;
    BuildOdbcDataSourcePage(odbcPage, locale, logonInfo.dataSource, false, IsOdbcProvider(logonInfo.provider) ? 1 : 0);
    AddPropInfoRequestHandler(&odbcPage, DbUIRequest_OdbcPage);
    collection.addProperty(&odbcPage);

    DbProperty connectionPage;
    BuildConnectionPage(connectionPage, locale, logonInfo);
    AddPropInfoRequestHandler(&connectionPage, DbUIRequest_ConnectionPage);
    collection.addProperty(&connectionPage);

    DbProperty advancedPage;
    BuildAdvancedPage(logonInfo, locale, advancedPage);
    collection.addProperty(&advancedPage);

    const std::unique_ptr<DbProperty> useDefaults = NewDialogControl(USE_DSN_DEFAULTS_ID, locale, booleanValue, 0);
    useDefaults->setBooleanValue(logonInfo.useDsnDefaultProperties);
    collection.addProperty(useDefaults.get());

    uint32_t activePage = GetInitialDialogPage(logonInfo);
    if (activePage != 0) {
        DbProperty active;
        active.name = duplicateWideString(u"PropInfo_ActivePage");
        active.type = int32uValue;
        active.setValue(&activePage, 1);
        collection.addProperty(&active);
    }
}

uint32_t GetInitialDialogPage(const DbAdoLogonInfo& logonInfo)
{
    if (logonInfo.provider.isEmpty() || !GetProviderRecordByName(logonInfo.provider)) return 0;
    if (!IsOdbcProvider(logonInfo.provider) || FindInLogonListCache(logonInfo.dataSource)) return 2;
    return 1;
}

VXDB_EXPORT uint32_t DbFetchLogonUIInfo(void* /*reserved*/, const DbLogonInfo* logonInfo, const WCHAR* startDirectory,
                                        const WCHAR* locale, DbLogonInfo** description)
{
    DB_TRACE(20, u"Beginning DbFetchLogonUIInfo");
    if (!description) return DbErr_InvalidArgument;
    *description = nullptr;
    if (const uint32_t refused = HostRecordCheck().record(logonInfo).status(nullptr)) return refused;
    if (!logonInfo || !logonInfo->logonProperties) return DbErr_InvalidArgument;
    try {
        const SWCharString localeText(locale ? locale : u"");
        const SWCharString start(startDirectory ? startDirectory : u"");
        DbAdoLogonInfo record;
        PropertiesToAdoLogonInfo(logonInfo->logonProperties, localeText, record);

        // Handed out only once filled: a failure leaves the host nothing to free.
        std::unique_ptr<DbLogonInfo> made(new (std::nothrow) DbLogonInfo());
        if (!made || !made->logonProperties) return DbErr_OutOfMemory;
        if (!record.dataLinkFile.isEmpty())
            record.dataLinkFileFound = FileExists(ResolveRelativePath(record.dataLinkFile, start).c_str()) ? 1 : 0;
        FillLogonUIInfo(record, localeText, *made->logonProperties);
        *description = made.release();
        return DbErr_NoError;
    } catch (const std::bad_alloc&) {
        return DbErr_OutOfMemory;
    } catch (...) {
        return DbErr_GeneralFailure;
    }
}

namespace {

using DbUIRequestHandler = uint32_t (*)(const SWCharString&, const SWCharString&, const SWCharString&,
                                        const DbPropertyCollection*, DbPropertyCollection**);

DbUIRequestHandler FindHandler(uint32_t code)
{
    switch (code) {
    case DbUIRequest_ProviderList: return HandleUIRequest1;
    case DbUIRequest_OdbcDsnList: return HandleUIRequest2;
    case DbUIRequest_UseDataLinkFile: return HandleUIRequest3;
    case DbUIRequest_ConnectionPage: return HandleUIRequest4;
    case DbUIRequest_AdvancedPage: return HandleUIRequest5;
    case DbUIRequest_OdbcPage: return HandleUIRequest6;
    case DbUIRequest_IntegratedSecurity: return HandleUIRequest1000;
    case DbUIRequest_DataSourceDropDown: return HandleUIRequest1001;
    case DbUIRequest_DatabaseDropDown: return HandleUIRequest1002;
    default: return nullptr;
    }
}

}  // namespace

VXDB_EXPORT uint32_t DbHandleUIPropertyRequest(void* /*reserved1*/, uint32_t requestCode, const WCHAR* message,
                                               const WCHAR* startDirectory, const WCHAR* locale,
                                               const DbPropertyCollection* request, DbPropertyCollection** answer,
                                               void* /*reserved2*/)
{
    DB_TRACE(20, (u"Beginning DbHandleUIPropertyRequest " + DialogNumberText(requestCode)).c_str());
    if (!answer) return DbErr_InvalidArgument;
    // A host that passed an old pointer and got nothing back must not free it twice.
    *answer = nullptr;
    if (const uint32_t refused = HostRecordCheck().record(request).status(nullptr)) return refused;
    const DbUIRequestHandler handler = FindHandler(requestCode);
    if (!handler) {
        DB_ASSERT_FAILED("false");
        return DbErr_InvalidArgument;
    }
    uint32_t status = DbErr_GeneralFailure;
    try {
        status = handler(SWCharString(message ? message : u""), SWCharString(locale ? locale : u""),
                         SWCharString(startDirectory ? startDirectory : u""), request, answer);
    } catch (const std::bad_alloc&) {
        status = DbErr_OutOfMemory;
    } catch (...) {
        status = DbErr_GeneralFailure;
    }
    if (status != DbErr_NoError && *answer) {
        DbFreePropertyCollection(*answer);
        *answer = nullptr;
    }
    return status;
}
