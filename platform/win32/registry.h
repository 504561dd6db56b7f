// The registry, read from settings files: each hive is an INI file whose
// section names are key paths ("[Software\Maker\Product]") and whose entries
// are string values ("Name=Value"). Key paths and value names compare ignoring
// case; "\" separates the parts of a path and a trailing or doubled "\" is
// ignored. The current user's hive is $VXDB_REGISTRY_USER, else
// $XDG_CONFIG_HOME/vxdb/registry.ini, else ~/.config/vxdb/registry.ini; the
// machine's is $VXDB_REGISTRY_MACHINE, else /etc/vxdb/registry.ini. A missing
// file is an empty hive. A key holds the values that its file had when it was
// opened. The keys "Software\ODBC\ODBC.INI\<name>" also hold the data
// sources of unixODBC's files: the system odbc.ini ($ODBCSYSINI/odbc.ini,
// else /etc/odbc.ini) for the machine, the user's ($ODBCINI, else
// ~/.odbc.ini) for the current user; the machine's keys
// "Software\ODBC\ODBCINST.INI\<driver>" hold the drivers of
// $ODBCSYSINI/odbcinst.ini (else /etc/odbcinst.ini). A data-source or driver
// name holding "]", "\", "=" or a line break is refused with
// ERROR_INVALID_PARAMETER. Only reading is offered.
#pragma once

#include <cstdint>

#include "win32/wintypes.h"

struct VxRegistryKey;
using HKEY = VxRegistryKey*;
using PHKEY = HKEY*;
using REGSAM = DWORD;
using LSTATUS = LONG;

#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u)))

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_READ = 0x20019;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;

// ERROR_FILE_NOT_FOUND when no section of the hive is the key or lies below
// it; ERROR_INVALID_HANDLE for an unknown parent. A null or empty subkey opens
// the parent again. The root keys always exist.
LSTATUS RegOpenKeyExW(HKEY parent, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result);

// Reads a string value as REG_SZ with its terminating NUL. `dataSize` is in
// bytes: with no buffer it receives the size needed; with a buffer too small it
// receives the size needed and the answer is ERROR_MORE_DATA (the buffer is
// left alone). ERROR_FILE_NOT_FOUND for a missing value.
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, DWORD* reserved, DWORD* type, BYTE* data, DWORD* dataSize);

// Closing a root key succeeds and does nothing.
LSTATUS RegCloseKey(HKEY key);
