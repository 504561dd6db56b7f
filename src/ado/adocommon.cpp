/*
 * Turns failures raised through ADO and COM into status codes and chains of DbErrorInfo records,
 * and answers a few questions about provider names and recordsets. The reporting functions for COM
 * errors all go through SetErrorFromAdo, which prefers the connection's own Errors and falls back
 * to the caught exception. Each text is built line by line from labels in the caller's locale,
 * masked, traced and put at the head of the chain. Session errors take a separate path that
 * replaces the chain. Labels and default provider lists come from g_resManager, which exists only
 * between the first DbInitialize and the last DbTerminate.
 */
#include "ado/adocommon.h"

#include <algorithm>
#include <iterator>
#include <new>

#include "ado/secretmask.h"
#include "dbcommon/dbdllcommon.h"
#include "dbcommon/dbtrace.h"
#include "dbcommon/resdllmgr.h"
#include "sso/ssosession.h"
#include "tamlib/SLocale.h"
#include "tamlib/SWCharStringConv.h"
#include "vxdb_shared/product.h"

using TamLib500::SIArray;
using TamLib500::SWCharString;
using TamLib500::SWCharStringConv;

namespace {

// Resource ids of the labels in an error text, looked up in the caller's locale.
constexpr uint32_t IDS_ADO_ERROR_CODE = 72;
constexpr uint32_t IDS_SOURCE = 73;
constexpr uint32_t IDS_DESCRIPTION = 74;
constexpr uint32_t IDS_SQL_STATE = 75;
constexpr uint32_t IDS_NATIVE_ERROR = 76;

// Counted in WCHARs, not bytes; it sizes the buffer for a list read from the registry.
constexpr DWORD CONFIGURED_LIST_SIZE = 512;

// The list is one string with entries separated by semicolons; matching a single entry is enough.
bool MatchesList(const SWCharString& name, const SWCharString& list)
{
    SIArray<SWCharString> patterns;
    TokenizeToList(list, u";", patterns);
    return MatchesAnyPattern(name.c_str(), patterns, false, u'?', u'*', u'\\');
}

struct HResultCode {
    HRESULT hr;
    uint32_t code;
};

// Searched from the top for an exact HRESULT; a value without an entry gets the caller's default
// code.
constexpr HResultCode HRESULT_CODES[] = {
    {E_NOTIMPL, DbErr_NotSupported},
    {E_NOINTERFACE, DbErr_NotSupported},
    {DISP_E_UNKNOWNINTERFACE, DbErr_NotSupported},
    {adErrFeatureNotAvailable, DbErr_NotSupported},
    {E_POINTER, DbErr_InvalidArgument},
    {DISP_E_TYPEMISMATCH, DbErr_InvalidArgument},
    {E_HANDLE, DbErr_InvalidArgument},
    {E_INVALIDARG, DbErr_InvalidArgument},
    {adErrInvalidArgument, DbErr_InvalidArgument},
    {adErrInvalidParamInfo, DbErr_InvalidArgument},
    {adErrInvalidConnection, DbErr_InvalidArgument},
    {E_OUTOFMEMORY, DbErr_OutOfMemory},
    {adErrDataConversion, DbErr_ConversionFailed},
};

// Native errors by which each kind of server says that it cannot be reached.
constexpr int32_t SQL_SERVER_UNREACHABLE[] = {4060, 53, 17, 17142};
constexpr int32_t ORACLE_UNREACHABLE[] = {12505, 12154, 12538, 12541, 12545};
// These codes are negative and are compared with their sign.
constexpr int32_t DB2_UNREACHABLE[] = {-1013, -1336, -30081};

// The same number means different things on different servers, so only the list for the given
// database type is searched. With type 4, 12541 is found but 53 is not; a type without a case
// never counts as unreachable.
bool IsUnreachableNativeError(uint32_t databaseType, int32_t nativeError)
{
    const auto contains = [nativeError](const auto& errors) {
        return std::find(std::begin(errors), std::end(errors), nativeError) != std::end(errors);
    };
    switch (databaseType) {
    case 1:
    case 2: return contains(SQL_SERVER_UNREACHABLE);
    case 4:
    case 5: return contains(ORACLE_UNREACHABLE);
    case 8: return contains(DB2_UNREACHABLE);
    default: return false;
    }
}

SWCharString ErrorCodeLine(const SWCharString& locale, HRESULT number)
{
    // The cast keeps a failing HRESULT, which is negative, from being formatted as a signed
    // number: E_FAIL reads 0x80004005.
    return loadResString(g_resManager, IDS_ADO_ERROR_CODE, locale) + u": 0x" +
           SWCharStringConv::ToString(static_cast<uint32_t>(number), 16);
}

void AppendLine(SWCharString& text, const SWCharString& locale, uint32_t labelId, const SWCharString& value)
{
    // An empty value drops the whole line, label included.
    if (value.isEmpty()) return;
    text += u"\n";
    text += loadResString(g_resManager, labelId, locale);
    text += u": ";
    text += value;
}

// Puts a new record in front of the chain and traces its text; a record that
// cannot be allocated is left out.
void PrependRecord(DbErrorInfo** ppErrorInfo, uint32_t code, const SWCharString& shownText, int32_t nativeCode)
{
    // Masking comes before both the trace and the record, so both get the same masked text.
    const SWCharString text = MaskErrorText(shownText);
    DB_TRACE(1, text);
    if (!ppErrorInfo) return;
    auto* record = new (std::nothrow) DbErrorInfo(code, text);
    if (!record) return;
    // A record without its message text is useless to the caller, so it is treated like a failed
    // allocation.
    if (!record->message) {
        delete record;
        return;
    }
    record->nativeCode = nativeCode;
    // The old head must be linked behind the new record before the head pointer is overwritten, or
    // the earlier records would be lost.
    record->next = *ppErrorInfo;
    *ppErrorInfo = record;
}

SWCharString Text(const _bstr_t& text) { return SWCharString(static_cast<const WCHAR*>(text)); }

// Step 1: the connection's Errors, in order; a failure while reading them
// keeps the records made so far. Answers whether any record was made.
bool ReportConnectionErrors(_Connection* connection, DbErrorInfo** ppErrorInfo, const SWCharString& locale,
                            uint32_t defaultCode, uint32_t databaseType, bool& unreachable)
{
    // Set after the first error has been handled, even if memory ran out for its record.
    // SetErrorFromAdo then skips its fallback text and finds the chain unchanged.
    bool made = false;
    try {
        ErrorsPtr errors = connection->GetErrors();
        if (!errors) return false;
        const int32_t count = errors->GetCount();
        for (int32_t i = 0; i < count; ++i) {
            ErrorPtr item = errors->GetItem(_variant_t(i));
            if (!item) break;
            const HRESULT number = item->GetNumber();
            const int32_t nativeError = item->GetNativeError();
            SWCharString text = ErrorCodeLine(locale, number);
            AppendLine(text, locale, IDS_SOURCE, Text(item->GetSource()));
            AppendLine(text, locale, IDS_DESCRIPTION, Text(item->GetDescription()));
            AppendLine(text, locale, IDS_SQL_STATE, Text(item->GetSQLState()));
            if (nativeError != 0) AppendLine(text, locale, IDS_NATIVE_ERROR, SWCharStringConv::ToString(nativeError, 10));
            if (IsUnreachableNativeError(databaseType, nativeError)) unreachable = true;
            // The flag stays set for the errors that follow. With database type 1 and native
            // errors 0, 17, 0, the first record gets its mapped code and the other two get
            // DbErr_DataSourceUnreachable.
            const uint32_t code = unreachable ? DbErr_DataSourceUnreachable : MapHResultToCode(number, defaultCode);
            PrependRecord(ppErrorInfo, code, text, nativeError);
            made = true;
        }
    } catch (const _com_error&) {
    } catch (const std::bad_alloc&) {
    }
    return made;
}

}  // namespace

uint32_t MapHResultToCode(HRESULT hr, uint32_t defaultCode)
{
    for (const HResultCode& entry : HRESULT_CODES) {
        if (entry.hr == hr) return entry.code;
    }
    return defaultCode;
}

// Records are prepended, so the last connection error ends up at the head and supplies the
// returned code. If any error showed an unreachable server, that status wins over the head's code.
uint32_t SetErrorFromAdo(const _com_error& error, _Connection* connection, DbErrorInfo** ppErrorInfo,
                         const SWCharString& locale, uint32_t defaultCode, uint32_t databaseType)
{
    // The status must not depend on whether the caller keeps the records: a
    // caller without an out-parameter gets a chain of its own, freed again.
    DbErrorInfo* own = nullptr;
    DbErrorInfo** chain = ppErrorInfo ? ppErrorInfo : &own;
    // The caller's chain may already hold records; comparing the head with this pointer later
    // tells whether a new one was added.
    const DbErrorInfo* const before = *chain;
    bool unreachable = false;
    bool made = connection && ReportConnectionErrors(connection, chain, locale, defaultCode, databaseType, unreachable);
    if (!made) {
        try {
            SWCharString text = ErrorCodeLine(locale, error.Error());
            AppendLine(text, locale, IDS_SOURCE, Text(error.Source()));
            AppendLine(text, locale, IDS_DESCRIPTION, Text(error.Description()));
            PrependRecord(chain, MapHResultToCode(error.Error(), defaultCode), text, 0);
        } catch (const _com_error&) {
        } catch (const std::bad_alloc&) {
        }
    }
    // Without a new record (out of memory) the code is the caught error's own.
    const uint32_t code = *chain != before ? (*chain)->code : MapHResultToCode(error.Error(), defaultCode);
    // The code has to be read before this, since the head may belong to the local chain. When the
    // caller passed a chain, own is still null and the caller's records stay.
    DbErrorInfo::freeChain(own);
    if (unreachable) return DbErr_DataSourceUnreachable;
    return code;
}

// With no connection to ask, the text comes from the exception alone.
uint32_t SetErrorFromComError(const _com_error& error, DbErrorInfo** ppErrorInfo, const SWCharString& locale)
{
    return SetErrorFromAdo(error, nullptr, ppErrorInfo, locale, DbErr_GeneralFailure, DB_DATABASE_TYPE_NONE);
}

// For callers that need only the status: the records are built and traced, then freed here.
uint32_t HandleComException(const _com_error& error, const SWCharString& locale, _Connection* connection)
{
    DbErrorInfo* chain = nullptr;
    const uint32_t code =
        SetErrorFromAdo(error, connection, &chain, locale, DbErr_GeneralFailure, DB_DATABASE_TYPE_NONE);
    DbErrorInfo::freeChain(chain);
    return code;
}

bool IsProviderInResourceList(const SWCharString& name, uint32_t stringId)
{
    if (name.isEmpty()) return false;
    return MatchesList(name, loadResString(g_resManager, stringId, u""));
}

// A list found in the registry replaces the built-in one entirely; the two are never merged. Both
// are matched against the same upper-cased key, split from the provider name at a dot.
uint16_t IsProviderInConfiguredList(const SWCharString& providerName, const WCHAR* valueName, uint32_t defaultStringId)
{
    SWCharString key;
    SWCharString ignored;
    SplitAtChar(providerName, u'.', key, ignored, true);
    key.toUpper();
    WCHAR buffer[CONFIGURED_LIST_SIZE] = {};
    if (!ReadRegistryValueUserThenMachine(PRODUCT_REGISTRY_KEY, u"Database", valueName, buffer,
                                          CONFIGURED_LIST_SIZE))
        return IsProviderInResourceList(key, defaultStringId) ? 1 : 0;
    return MatchesList(key, SWCharString(buffer)) ? 1 : 0;
}

uint16_t IsTextDatabaseType(const WCHAR* databaseType)
{
    return SWCharString(databaseType).compareNoCase(u"Text") == 0 ? 1 : 0;
}

// For example, "orders" becomes "orders#txt".
SWCharString MakeTextTableName(const SWCharString& name) { return name + u"#txt"; }

// Touching the fields of a closed recordset brings out an error still pending from its execution.
// adErrObjectClosed only says that the recordset is closed, so it is swallowed; any other error
// reaches the caller.
void RaiseFailedExecution(_Recordset* recordset)
{
    if (!recordset || recordset->GetState() != adStateClosed) return;
    try {
        recordset->GetFields();
    } catch (const _com_error& error) {
        if (error.Error() != adErrObjectClosed) throw;
    }
}

// Unlike SetErrorFromAdo, this discards the records already in the caller's chain, so *ppErrorInfo
// must be null or a valid chain on entry. If the new record cannot be allocated the chain ends up
// empty, but the code is still returned.
uint32_t SetSessionErrorInfo(const Pellibsecurity400::SessionManagerException& error, const SWCharString& locale,
                             DbErrorInfo** ppErrorInfo)
{
    const uint32_t code = mapSessionErrorKind(error.getErrorKind());
    const SWCharString message = error.getMessage(TamLib500::SLocale::Rfc1766ToLcid(locale));
    auto* record = new (std::nothrow) DbErrorInfo(code, message.c_str());
    if (ppErrorInfo) {
        DbErrorInfo::freeChain(*ppErrorInfo);
        *ppErrorInfo = record;
    } else {
        delete record;
    }
    return code;
}
