// Recognition of particular OLE DB providers by their names.
#pragma once

#include "tamlib/SWCharString.h"

// Each test: the name begins with one of its literals, ignoring case.
bool IsOdbcProvider(const TamLib500::SWCharString& providerName);
bool IsJetProvider(const TamLib500::SWCharString& providerName);
bool IsAceProvider(const TamLib500::SWCharString& providerName);
bool IsSampleProvider(const TamLib500::SWCharString& providerName);
bool IsSqlServerProvider(const TamLib500::SWCharString& providerName);
bool IsRowsetProvider(const TamLib500::SWCharString& providerName);
bool IsLawsonProvider(const TamLib500::SWCharString& providerName);

// Membership of the string table's provider lists 15, 49 and 50.
bool IsProviderInList15(const TamLib500::SWCharString& providerName);
bool IsProviderInList49(const TamLib500::SWCharString& providerName);
bool IsProviderInList50(const TamLib500::SWCharString& providerName);
