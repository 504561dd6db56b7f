// The driver's own description of one ADO logon, and the small readers shared
// by the logon road and the logon dialog.
#pragma once

#include <cstdint>

#include "ado/adologoninfo.h"
#include "adodb/ado.h"
#include "dbcommon/dbtrace.h"
#include "tamlib/SWCharString.h"
#include "vxdb_shared/dbproperty.h"
#include "win32/registry.h"

// One (name, value) pair of logon properties, connection-string keys or
// connection properties.
struct LogonPropertyPair {
    TamLib500::SWCharString name;
    TamLib500::SWCharString value;
};

// Maps the pairs, in order, onto the record: which become its fields, which
// are dropped, which travel on as additional provider properties. Names may
// be given in the locale's language.
void PairsToAdoLogonInfo(const TamLib500::SIArray<LogonPropertyPair>& pairs, const TamLib500::SWCharString& locale,
                         DbAdoLogonInfo& info);

// Database types: the English entries of string list 52 (Jet) or 70 (ACE) and
// their texts in the locale.
TamLib500::SWCharString DatabaseTypeToDisplayText(const TamLib500::SWCharString& type,
                                                  const TamLib500::SWCharString& locale, uint32_t listId);
TamLib500::SWCharString DatabaseTypeFromDisplayText(const TamLib500::SWCharString& text,
                                                    const TamLib500::SWCharString& locale, uint32_t listId);

// "OLEDB - name - description" gives name; any other text gives empty text.
TamLib500::SWCharString ProviderNameFromDisplayText(const TamLib500::SWCharString& text);

// The file name part of a driver path ("/" or "\" separated) without its
// extension, at most 255 characters.
TamLib500::SWCharString DriverBaseName(const TamLib500::SWCharString& path);

// The ODBC data source's driver (file name without folder and extension; a
// driver named by its installed name is looked up among the installed drivers),
// database and user from "Software\ODBC\ODBC.INI\<name>", machine first. A
// name that could address another entry is refused. True when a driver was
// found; `driver` keeps the caller's text when the entry names none.
bool ReadOdbcDsnInfo(const TamLib500::SWCharString& dataSourceName, TamLib500::SWCharString& driver,
                     TamLib500::SWCharString& database, TamLib500::SWCharString& user);

// A string value of at most 511 characters; empty otherwise.
TamLib500::SWCharString ReadRegistryString(HKEY key, const WCHAR* valueName);

// The three builders of a record; each ends in PairsToAdoLogonInfo.
void PropertiesToAdoLogonInfo(const DbPropertyCollection* properties, const TamLib500::SWCharString& locale,
                              DbAdoLogonInfo& info);
void ConnectStringToAdoLogonInfo(const TamLib500::SWCharString& connectString, const TamLib500::SWCharString& locale,
                                 DbAdoLogonInfo& info);
void ConnectionToAdoLogonInfo(_ConnectionPtr connection, const TamLib500::SWCharString& locale, DbAdoLogonInfo& info);

// Whether two records describe the same logon.
bool MatchAdoLogonInfo(const DbAdoLogonInfo& a, const DbAdoLogonInfo& b, bool matchAuthenticationProps);

// Completes an ODBC record from its data source's entry.
void ApplyOdbcDsnDefaults(DbAdoLogonInfo& info);

// Appends the logon properties that the record stands for; password values
// are not handed back.
void AdoLogonInfoToProperties(const DbAdoLogonInfo& info, const TamLib500::SWCharString& locale,
                              DbPropertyCollection& collection);
void AddLogonStringProperty(DbPropertyCollection& collection, const TamLib500::SWCharString& locale,
                            uint32_t stringId, const TamLib500::SWCharString& value, bool isPassword);

// The process-wide list of ODBC data source names, loaded on first use.
void GetLogonListCache(TamLib500::SIArray<TamLib500::SWCharString>& names);
bool FindInLogonListCache(const TamLib500::SWCharString& name);
void ClearLogonListCache();
