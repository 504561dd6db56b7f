// ADO connection strings as the driver writes and reads them.
#pragma once

#include "ado/adologoninfo.h"
#include "ado/secretmask.h"
#include "adodb/ado.h"
#include "tamlib/SWCharString.h"

// Working size of the reader for one text run, in wide characters.
constexpr TamLib500::SWCharString::size_type CONNECTION_STRING_SIZE = 4096;

// The connection string of a logon record. Every value is quoted, so that no
// value can add or override a key; an additional property whose name could do
// so is left out, and so is every key whose value is empty.
void BuildAdoConnectString(const DbAdoLogonInfo& logonInfo, bool dataLinkFileExists,
                           const TamLib500::SWCharString& startDirectory, bool useDataLinkDefaults,
                           bool integratedLogon, TamLib500::SWCharString& connectString);

// The value in single quotes, each single quote inside written twice.
TamLib500::SWCharString QuoteConnectStringValue(const TamLib500::SWCharString& value);

// Appends the keys and values of `text`. Unquoted parts are trimmed; a part
// without "=" gives an empty key. A value in double or single quotes is taken
// whole, with a doubled quote standing for one. False for a null text or a
// double quote inside an unquoted value; what was appended before stays.
bool SplitConnectString(const WCHAR* text, TamLib500::SIArray<TamLib500::SWCharString>& keys,
                        TamLib500::SIArray<TamLib500::SWCharString>& values);

// The provider behind a recordset: its connection's Provider, or the
// "Provider" key of its connection string; empty when neither is found.
TamLib500::SWCharString GetConnectionProviderName(_RecordsetPtr recordset);
