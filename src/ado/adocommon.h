// Turning caught ADO and COM failures into error chains and status codes, and
// the small routines that classify a connection: by pattern lists of provider
// and ODBC driver names (built into the string table or configured by an
// administrator) and as a text-file data source.
#pragma once

#include <cstdint>
#include <type_traits>

#include "adodb/ado.h"
#include "tamlib/SWCharString.h"
#include "vxdb_shared/dberror.h"

namespace Pellibsecurity400 {
class SessionManagerException;
}

// The database type of a caller without a server handle.
constexpr uint32_t DB_DATABASE_TYPE_NONE = 999;

// The status for an HRESULT: the failures of bad arguments, missing features,
// memory and data conversion by their own codes, anything else `defaultCode`.
uint32_t MapHResultToCode(HRESULT hr, uint32_t defaultCode);

// One record per error of the connection's Errors (the last error first), or
// else one for the caught error itself, each put in front of the chain in
// `*ppErrorInfo` and written to the trace. Texts are in the language of
// `locale`. Answers 203 when a native error says the data source cannot be
// reached (by `databaseType`), else the code of the chain's first record;
// the same code with a null `ppErrorInfo` (the records then reach the trace
// only). Never raises.
uint32_t SetErrorFromAdo(const _com_error& error, _Connection* connection, DbErrorInfo** ppErrorInfo,
                         const TamLib500::SWCharString& locale, uint32_t defaultCode, uint32_t databaseType);

// SetErrorFromAdo without a connection, default code 11.
uint32_t SetErrorFromComError(const _com_error& error, DbErrorInfo** ppErrorInfo,
                              const TamLib500::SWCharString& locale);

// SetErrorFromAdo with default code 11 into a chain of its own that is freed
// again: the texts reach the trace only.
uint32_t HandleComException(const _com_error& error, const TamLib500::SWCharString& locale, _Connection* connection);

// Whether the whole name matches one of the ";"-separated wildcard patterns of
// the English string `stringId` (case-insensitive). An empty name never does.
bool IsProviderInResourceList(const TamLib500::SWCharString& name, uint32_t stringId);

// The provider name up to its first ".", upper-cased, matched against the list
// configured as `valueName` under the product's Database key (user, then
// machine), or against string `defaultStringId` when none is configured.
uint16_t IsProviderInConfiguredList(const TamLib500::SWCharString& providerName, const WCHAR* valueName,
                                    uint32_t defaultStringId);

// A switch decided once (-1 while undecided): `initial`, or its opposite when
// the provider is in the configured list. True when the switch is 1.
bool DecideProviderSwitch(auto& value, int initial, const TamLib500::SWCharString& providerName,
                          const WCHAR* valueName, uint32_t defaultStringId)
{
    using Value = std::remove_reference_t<decltype(value)>;
    if (value == static_cast<Value>(-1)) {
        value = static_cast<Value>(initial);
        if (IsProviderInConfiguredList(providerName, valueName, defaultStringId)) value = static_cast<Value>(!initial);
    }
    return value == 1;
}

// A database type of "Text", ignoring case.
uint16_t IsTextDatabaseType(const WCHAR* databaseType);

// The table name under which a text file data source is presented.
TamLib500::SWCharString MakeTextTableName(const TamLib500::SWCharString& name);

// An asynchronous execution that failed leaves its recordset closed with the
// failure, which the recordset raises at its next use: raises it now, for the
// caller to report. A closed recordset of a statement without rows raises
// nothing, as after a synchronous execution.
void RaiseFailedExecution(_Recordset* recordset);

// A single sign-on failure as one new record replacing the chain: the mapped
// code (1000 to 1004, else 11) and the failure's message in the language of
// `locale`. Answers the code.
uint32_t SetSessionErrorInfo(const Pellibsecurity400::SessionManagerException& error,
                             const TamLib500::SWCharString& locale, DbErrorInfo** ppErrorInfo);
