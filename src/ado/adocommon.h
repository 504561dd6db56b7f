// Classification of providers and ODBC drivers by pattern lists: the built-in
// lists of the string table and the lists an administrator may configure.
#pragma once

#include <cstdint>

#include "tamlib/SWCharString.h"
#include "win32/wintypes.h"

// Whether the whole name matches one of the ";"-separated wildcard patterns of
// the English string `stringId` (case-insensitive). An empty name never does.
bool IsProviderInResourceList(const TamLib500::SWCharString& name, uint32_t stringId);

// The provider name up to its first ".", upper-cased, matched against the list
// configured as `valueName` under the product's Database key (user, then
// machine), or against string `defaultStringId` when none is configured.
uint16_t IsProviderInConfiguredList(const TamLib500::SWCharString& providerName, const WCHAR* valueName,
                                    uint32_t defaultStringId);
