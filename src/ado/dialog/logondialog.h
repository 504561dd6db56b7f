// The logon dialog that the host draws: its description (caption, four pages
// and their controls) and the handlers of the requests the host sends while
// the user works it. Every page and control is named by the English text of
// its string-table id; display names are the texts in the call's locale.
#pragma once

#include <cstdint>
#include <memory>

#include "ado/logon/adologon.h"
#include "dbcommon/propcoll.h"
#include "tamlib/SWCharString.h"
#include "vxdb_shared/dbproperty.h"

// Control kinds ("PropInfo_UiControlType").
enum DbUIControlType : uint32_t {
    DbUIControlType_TextBox = 1,
    DbUIControlType_SelectionList = 3,
    DbUIControlType_FixedDropDown = 4,
    DbUIControlType_DropDown = 5,
    DbUIControlType_CheckBox = 6,
    DbUIControlType_FilePath = 7,
    DbUIControlType_SampleDataSource = 9,
};

// Request codes ("PropInfo_RequestHandler").
enum DbUIRequestCode : uint32_t {
    DbUIRequest_ProviderList = 1,
    DbUIRequest_OdbcDsnList = 2,
    DbUIRequest_UseDataLinkFile = 3,
    DbUIRequest_ConnectionPage = 4,
    DbUIRequest_AdvancedPage = 5,
    DbUIRequest_OdbcPage = 6,
    DbUIRequest_IntegratedSecurity = 1000,
    DbUIRequest_DataSourceDropDown = 1001,
    DbUIRequest_DatabaseDropDown = 1002,
};

// Flags words of controls.
constexpr uint32_t DB_UI_FLAG_DSN_DEFAULTS = 1;
constexpr uint32_t DB_UI_FLAG_PASSWORD = 8;
constexpr uint32_t DB_UI_FLAG_LIST_CHOICE = 32;

// String-table ids of the pages.
constexpr uint32_t DB_UI_PROVIDER_PAGE = 21;
constexpr uint32_t DB_UI_ODBC_PAGE = 26;
constexpr uint32_t DB_UI_CONNECTION_PAGE = 29;
constexpr uint32_t DB_UI_ADVANCED_PAGE = 31;

// ---- shared building blocks (logondialog.cpp) --------------------------------

// The English text of a string-table id: the name pages and controls go by.
TamLib500::SWCharString DialogName(uint32_t stringId);
// The number in decimal digits.
TamLib500::SWCharString DialogNumberText(uint32_t number);
// Whether the request's message is this one, ignoring case.
bool IsDialogMessage(const TamLib500::SWCharString& message, const WCHAR* expected);
// A control named by the English text of the id, displayed by its text in the
// locale, of type stringValue or booleanValue.
std::unique_ptr<DbProperty> NewDialogControl(uint32_t stringId, const TamLib500::SWCharString& locale, uint32_t type,
                                             uint32_t flags);
// The controls of a page while it is built, owned until they are added, so
// that none is lost when memory runs out on the way.
using DialogControls = TamLib500::SIArray<std::unique_ptr<DbProperty>>;
// Gives the page its name, display name and description.
void NameDialogPage(DbProperty& page, uint32_t pageId, uint32_t descriptionId, const TamLib500::SWCharString& locale);
void AddBooleanMeta(DbProperty& property, const WCHAR* name, uint8_t value);
// Appends "PropInfo_TabProperties" holding copies of the controls, which it
// then frees.
void AddTabProperties(DbProperty& page, DialogControls& controls);
// The text of a value of the request (by name or display name, top level
// first, then depth first); empty when absent.
TamLib500::SWCharString RequestText(const DbPropertyCollection* request, const TamLib500::SWCharString& name);
// The request's values read as a logon record and resolved through an
// unopened connection: 0, 11 without a request, or the status of resolving.
// For a page rebuilt after a change, the ODBC page's data source, when it
// names one, wins over the connection page's.
uint32_t ResolveDialogRequest(const DbPropertyCollection* request, const TamLib500::SWCharString& locale,
                              const TamLib500::SWCharString& startDirectory, DbAdoLogonInfo& resolved);
// A new answer collection in *answer; false when it cannot be made.
bool NewAnswer(DbPropertyCollection** answer);
// Whether a property (or connection-string key) holds a secret: the masking's
// name rule, or the password mark.
bool IsSecretDialogEntry(const TamLib500::SWCharString& name, bool markedAsPassword);

// ---- the description ------------------------------------------------------

// Appends the description's entries for the record in the locale.
void FillLogonUIInfo(const DbAdoLogonInfo& logonInfo, const TamLib500::SWCharString& locale,
                     DbPropertyCollection& collection);
// The page to open on: 0 provider, 1 ODBC data source, 2 connection information.
uint32_t GetInitialDialogPage(const DbAdoLogonInfo& logonInfo);

// ---- provider, ODBC data source and advanced pages (logondialogpages.cpp) ---

void BuildProviderPage(const DbAdoLogonInfo& logonInfo, const TamLib500::SWCharString& locale, DbProperty& page);
// The list of data-source names is filled only when `fillList` is set.
uint32_t BuildOdbcDataSourcePage(DbProperty& page, const TamLib500::SWCharString& locale,
                                 const TamLib500::SWCharString& dataSourceName, bool fillList, uint8_t isTab);
void BuildAdvancedPage(const DbAdoLogonInfo& logonInfo, const TamLib500::SWCharString& locale, DbProperty& page);

// The provider chosen in the request (its catalogue name when the catalogue
// knows the text), whether a data link file is used, and that file. Always 0.
uint32_t ReadDialogSelection(const DbPropertyCollection* request, const TamLib500::SWCharString& locale,
                             const TamLib500::SWCharString& startDirectory, TamLib500::SWCharString& provider,
                             bool& useDataLinkFile, TamLib500::SWCharString& dataLinkFile);

// Request handlers. Each gets the request's message, locale and start
// directory, the request collection and the answer pointer, which is null on
// every return without an answer. 0, 10 when the answer cannot be made, 11
// when the request lacks what the handler needs, or the status of resolving
// the provider's properties.
uint32_t HandleUIRequest1(const TamLib500::SWCharString& message, const TamLib500::SWCharString& locale,
                          const TamLib500::SWCharString& startDirectory, const DbPropertyCollection* request,
                          DbPropertyCollection** answer);
uint32_t HandleUIRequest2(const TamLib500::SWCharString& message, const TamLib500::SWCharString& locale,
                          const TamLib500::SWCharString& startDirectory, const DbPropertyCollection* request,
                          DbPropertyCollection** answer);
uint32_t HandleUIRequest3(const TamLib500::SWCharString& message, const TamLib500::SWCharString& locale,
                          const TamLib500::SWCharString& startDirectory, const DbPropertyCollection* request,
                          DbPropertyCollection** answer);
uint32_t HandleUIRequest5(const TamLib500::SWCharString& message, const TamLib500::SWCharString& locale,
                          const TamLib500::SWCharString& startDirectory, const DbPropertyCollection* request,
                          DbPropertyCollection** answer);
uint32_t HandleUIRequest6(const TamLib500::SWCharString& message, const TamLib500::SWCharString& locale,
                          const TamLib500::SWCharString& startDirectory, const DbPropertyCollection* request,
                          DbPropertyCollection** answer);

// ---- connection-information page (logondialogconnection.cpp) ---------------

// Always 0.
uint32_t BuildConnectionPage(DbProperty& page, const TamLib500::SWCharString& locale,
                             const DbAdoLogonInfo& logonInfo);
// The string-table id of the data-source control's label for the provider.
uint32_t DataSourceLabelId(const TamLib500::SWCharString& providerName);
// Logs on with the request's values (within the logon's connect timeout) and
// appends the source's catalog names; a failure only leaves the list short.
void FetchCatalogNamesForDialog(const DbPropertyCollection* request, const TamLib500::SWCharString& locale,
                                const TamLib500::SWCharString& startDirectory,
                                TamLib500::SIArray<TamLib500::SWCharString>& names);

uint32_t HandleUIRequest4(const TamLib500::SWCharString& message, const TamLib500::SWCharString& locale,
                          const TamLib500::SWCharString& startDirectory, const DbPropertyCollection* request,
                          DbPropertyCollection** answer);
uint32_t HandleUIRequest1000(const TamLib500::SWCharString& message, const TamLib500::SWCharString& locale,
                             const TamLib500::SWCharString& startDirectory, const DbPropertyCollection* request,
                             DbPropertyCollection** answer);
uint32_t HandleUIRequest1001(const TamLib500::SWCharString& message, const TamLib500::SWCharString& locale,
                             const TamLib500::SWCharString& startDirectory, const DbPropertyCollection* request,
                             DbPropertyCollection** answer);
uint32_t HandleUIRequest1002(const TamLib500::SWCharString& message, const TamLib500::SWCharString& locale,
                             const TamLib500::SWCharString& startDirectory, const DbPropertyCollection* request,
                             DbPropertyCollection** answer);
