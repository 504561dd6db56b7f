// Recognition of particular OLE DB providers by their names.
#pragma once

#include "com/comtypes.h"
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

// ---- the provider catalogue, filled once per process from the OLE DB root
// enumerator ------------------------------------------------------------------

struct ISourcesRowset;

struct DbProviderSource {
    TamLib500::SWCharString name;         // SOURCES_NAME: the program identifier
    TamLib500::SWCharString parseName;    // SOURCES_PARSENAME
    TamLib500::SWCharString description;  // SOURCES_DESCRIPTION
};

// The descriptions of the providers that are not hidden, in enumeration order.
const TamLib500::SIArray<TamLib500::SWCharString>& EnsureProviderCatalogue();
void LoadProviderCatalogue();

// The programmatic names of the providers that are not hidden, in enumeration
// order, joined by ", ".
TamLib500::SWCharString ProviderNamesText();

// The provider name for a name, a description or a longer name that begins
// with a provider name (such as a versioned one); empty when none.
TamLib500::SWCharString GetProviderRecord(const TamLib500::SWCharString& key);
bool GetProviderRecordByName(const TamLib500::SWCharString& key);
// The description of the provider GetProviderRecord finds.
TamLib500::SWCharString LookupProvider(const TamLib500::SWCharString& key);

bool FindProviderEnumerator(const TamLib500::SWCharString& providerName, DbProviderSource& enumerator);
bool FindProviderEnumeratorByDescription(const TamLib500::SWCharString& providerName);
// The data sources that the provider's own enumerator reports.
HRESULT BindProviderEnumerator(const TamLib500::SWCharString& providerName,
                               TamLib500::SIArray<DbProviderSource>& sources);
HRESULT BindParseName(const DbProviderSource& source, REFIID riid, void** object);
// Reads a sources rowset (the root enumerator's when `sourcesRowset` is null)
// into data-source rows and enumerator rows (either list may be null).
HRESULT EnumerateOleDbSources(ISourcesRowset* sourcesRowset, TamLib500::SIArray<DbProviderSource>* dataSources,
                              TamLib500::SIArray<DbProviderSource>* enumerators);
