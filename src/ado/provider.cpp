/*
 * Lists the OLE DB providers installed on the machine and answers questions about them by name.
 * One group of functions only tests a name against fixed prefixes or resource lists and needs no
 * state. The rest work from one process-wide catalogue, which the first call fills from a sources
 * rowset and later calls only read. Names and descriptions are resolved through two maps that
 * mirror each other. For a provider with an enumerator of its own, the enumerator's parse name is
 * turned into a moniker and bound, and the rowset it yields goes through the same reading code as
 * the root one.
 */
#include "ado/provider.h"

#include <cstring>
#include <initializer_list>
#include <iterator>
#include <map>
#include <mutex>
#include <vector>

#include "ado/adocommon.h"
#include "dbcommon/dbassert.h"
#include "dbcommon/dbdllcommon.h"
#include "dbcommon/resdllmgr.h"
#include "com/objbase.h"
#include "oledb/oledb.h"

using TamLib500::SIArray;
using TamLib500::SWCharString;

namespace {

// The literals are prefixes, so a versioned name passes with its unversioned literal:
// "SQLNCLI11.1" is matched by "SQLNCLI". An empty list gives false.
bool BeginsWithAny(const SWCharString& name, std::initializer_list<const char16_t*> literals)
{
    for (const char16_t* literal : literals) {
        if (StartsWith(name, literal, false)) return true;
    }
    return false;
}

}  // namespace

bool IsOdbcProvider(const SWCharString& providerName)
{
    // Callers must pass the program identifier. The descriptive name asserted against here does
    // not begin with "MSDASQL", so the test below would answer false for it.
    DB_ASSERT(providerName.compareNoCase(u"Microsoft OLE DB Provider for ODBC Drivers") != 0,
              "providerName.compareNoCase (L\"Microsoft OLE DB Provider for ODBC Drivers\") != 0");
    return BeginsWithAny(providerName, {u"MSDASQL"});
}

bool IsJetProvider(const SWCharString& providerName)
{
    return BeginsWithAny(providerName, {u"Microsoft.Jet.OLEDB", u"MSJETOLEDB", u"MSJTOR35"});
}

bool IsAceProvider(const SWCharString& providerName) { return BeginsWithAny(providerName, {u"Microsoft.ACE.OLEDB"}); }

bool IsSampleProvider(const SWCharString& providerName) { return BeginsWithAny(providerName, {u"SampProv"}); }

bool IsSqlServerProvider(const SWCharString& providerName)
{
    return BeginsWithAny(providerName, {u"SQLOLEDB", u"SQLNCLI"});
}

bool IsRowsetProvider(const SWCharString& providerName)
{
    // Both the identifier and the spaced, readable form are accepted here, unlike the ODBC test,
    // which takes the identifier alone.
    return BeginsWithAny(providerName, {u"VarnexReports.RowsetProvider", u"Varnex Reports Rowset Provider"});
}

bool IsLawsonProvider(const SWCharString& providerName) { return BeginsWithAny(providerName, {u"Lawson.LawOLEDBC"}); }

bool IsProviderInList15(const SWCharString& providerName) { return IsProviderInResourceList(providerName, 15); }
bool IsProviderInList49(const SWCharString& providerName) { return IsProviderInResourceList(providerName, 49); }
bool IsProviderInList50(const SWCharString& providerName) { return IsProviderInResourceList(providerName, 50); }

namespace {

// Sources with exactly these names, ignoring case, are dropped while the rowset is read, so no
// lookup can find them. The patterns of the string below act later and only keep a provider out of
// the visible list.
constexpr const WCHAR* HIDDEN_PROVIDER_NAMES[] = {u"Torvane.ClosedXMLADOProvider", u"Torvane.ClosedIntegratorBase"};
constexpr uint32_t HIDDEN_PROVIDER_PATTERNS_ID = 56;
// Also the end test of the fetch loop: a batch smaller than this is taken as the last one.
constexpr DBROWCOUNT ROW_BATCH = 16;

// One column to bind; maxLength counts bytes, not characters, so 128 holds 64 UTF-16 units.
struct SourceColumn {
    DBORDINAL ordinal;
    DBTYPE type;
    DBLENGTH maxLength;
};
// The order matters beyond the ordinals: EnumerateOleDbSources reads bindings 0, 1 and 2 as name,
// parse name and description, and binding 3 as the source type.
constexpr SourceColumn s_rgSources[] = {
    {1, DBTYPE_WSTR, 128},
    {2, DBTYPE_WSTR, 128},
    {3, DBTYPE_WSTR, 256},
    {4, DBTYPE_UI4, 4},
};
constexpr size_t SOURCE_COLUMNS = std::size(s_rgSources);

// The lists keep enumeration order, while the maps compare their keys exactly, case included.
// Patterns filter visibleDescriptions only, so a provider missing there can still be found through
// the maps.
struct ProviderCatalogue {
    std::once_flag loaded;
    SIArray<DbProviderSource> dataSources;
    SIArray<DbProviderSource> enumerators;
    SIArray<SWCharString> visibleDescriptions;
    std::map<std::u16string, SWCharString> descriptionByName;
    std::map<std::u16string, SWCharString> nameByDescription;
};
// Written only inside the call_once of LoadProviderCatalogue and read without a lock afterwards,
// so a reader has to go through that function first.
ProviderCatalogue g_catalogue;

// Status, length and value slots of each column, in table order.
DBLENGTH BuildSourceBindings(DBBINDING (&bindings)[SOURCE_COLUMNS])
{
    // Slots start on 8-byte boundaries. The first column has status at 0, length at 8 and value at
    // 16; its 128 bytes end at 144, where the second begins. The third starts at 288, the fourth
    // at 560, and the returned row size is 584.
    DBLENGTH offset = 0;
    for (size_t i = 0; i < SOURCE_COLUMNS; ++i) {
        DBBINDING& b = bindings[i];
        b = DBBINDING{};
        b.iOrdinal = s_rgSources[i].ordinal;
        b.obStatus = offset;
        b.obLength = offset + 8;
        b.obValue = offset + 16;
        b.dwPart = DBPART_VALUE | DBPART_LENGTH | DBPART_STATUS;
        b.dwMemOwner = DBMEMOWNER_CLIENTOWNED;
        b.cbMaxLen = s_rgSources[i].maxLength;
        b.wType = s_rgSources[i].type;
        offset = (offset + 16 + s_rgSources[i].maxLength + 7) / 8 * 8;
    }
    return offset;
}

// The text of a string value slot, never read past its maximum length.
SWCharString ReadTextSlot(const std::vector<BYTE>& row, const DBBINDING& b)
{
    std::u16string text;
    // The last unit of the slot is left out, as it is room for the terminator: with 128 bytes at
    // most 63 characters are taken. The copy through memcpy avoids reading a char16_t through a
    // byte pointer.
    for (DBLENGTH i = 0; i + 1 < b.cbMaxLen / sizeof(char16_t); ++i) {
        char16_t c;
        std::memcpy(&c, row.data() + b.obValue + i * sizeof(char16_t), sizeof(c));
        if (!c) break;
        text += c;
    }
    return SWCharString(std::move(text));
}

bool IsHiddenName(const SWCharString& name)
{
    for (const WCHAR* hidden : HIDDEN_PROVIDER_NAMES) {
        if (name.compareNoCase(hidden) == 0) return true;
    }
    return false;
}

// Returns a pointer into the list, valid only while the list is unchanged. With prefixOnly the
// source's name must begin with the key, not the reverse, and the first hit in list order wins.
const DbProviderSource* FindSourceByName(const SWCharString& key, const SIArray<DbProviderSource>& list,
                                         bool prefixOnly)
{
    // Without this an empty key would be a prefix of any name.
    if (key.isEmpty()) return nullptr;
    for (const DbProviderSource& source : list) {
        if (prefixOnly ? StartsWith(source.name, key, false) : source.name.compareNoCase(key) == 0) return &source;
    }
    return nullptr;
}

}  // namespace

HRESULT EnumerateOleDbSources(ISourcesRowset* sourcesRowset, SIArray<DbProviderSource>* dataSources,
                              SIArray<DbProviderSource>* enumerators)
{
    HRESULT hr = S_OK;
    ISourcesRowset* pISourcesRowset = sourcesRowset;
    if (pISourcesRowset) {
        // Matches the Release at the end, which runs for a passed rowset and a created one alike;
        // the caller's own reference stays intact.
        pISourcesRowset->AddRef();
    } else {
        hr = CoCreateInstance(CLSID_OLEDB_ENUMERATOR, nullptr, CLSCTX_INPROC_SERVER, ISourcesRowset::interfaceId,
                              reinterpret_cast<void**>(&pISourcesRowset));
    }
    IRowset* pIRowset = nullptr;
    IAccessor* pIAccessor = nullptr;
    HACCESSOR hAccessor = 0;
    if (SUCCEEDED(hr)) {
        DB_ASSERT(pISourcesRowset != nullptr, "pISourcesRowset != NULL");
        // Success without a pointer is turned into a failure, so the later steps need to test only
        // hr before using the interface.
        if (!pISourcesRowset) hr = E_POINTER;
    }
    if (SUCCEEDED(hr)) {
        hr = pISourcesRowset->GetSourcesRowset(nullptr, IRowset::interfaceId, 0, nullptr,
                                               reinterpret_cast<IUnknown**>(&pIRowset));
        DB_ASSERT(FAILED(hr) || pIRowset != nullptr, "pIRowset != NULL");
        if (SUCCEEDED(hr) && !pIRowset) hr = E_POINTER;
    }
    if (SUCCEEDED(hr)) {
        hr = pIRowset->QueryInterface(IAccessor::interfaceId, reinterpret_cast<void**>(&pIAccessor));
        DB_ASSERT(FAILED(hr) || pIAccessor != nullptr, "pIAccessor != NULL");
        if (SUCCEEDED(hr) && !pIAccessor) hr = E_POINTER;
    }
    DBBINDING rgBind[SOURCE_COLUMNS];
    const DBLENGTH rowSize = BuildSourceBindings(rgBind);
    if (SUCCEEDED(hr)) {
        hr = pIAccessor->CreateAccessor(DBACCESSOR_ROWDATA, SOURCE_COLUMNS, rgBind, rowSize, &hAccessor, nullptr);
        DB_ASSERT(FAILED(hr) || hAccessor != 0, "hAccessor != NULL");
    }
    if (SUCCEEDED(hr)) {
        std::vector<BYTE> row;
        try {
            row.resize(rowSize);
        } catch (const std::bad_alloc&) {
            row.clear();
        }
        DBCOUNTITEM obtained = ROW_BATCH;
        // With 20 sources the batches are 16 and 4 and the loop stops; with 32 they are 16, 16 and
        // 0, the empty one ending it.
        while (!row.empty() && obtained == static_cast<DBCOUNTITEM>(ROW_BATCH)) {
            HROW handles[ROW_BATCH] = {};
            // A non-null pointer tells the rowset to fill this array instead of allocating one, so
            // nothing has to be freed with the task allocator.
            HROW* rows = handles;
            obtained = 0;
            hr = pIRowset->GetNextRows(0, 0, ROW_BATCH, &obtained, &rows);
            if (FAILED(hr)) break;
            for (DBCOUNTITEM i = 0; i < obtained; ++i) {
                // Clears what the previous row left, so a column that is not written reads as
                // empty text or type 0, which fits neither list.
                std::fill(row.begin(), row.end(), BYTE{0});
                if (FAILED(pIRowset->GetData(handles[i], hAccessor, row.data()))) continue;
                DbProviderSource source{ReadTextSlot(row, rgBind[0]), ReadTextSlot(row, rgBind[1]),
                                        ReadTextSlot(row, rgBind[2])};
                uint32_t type = 0;
                std::memcpy(&type, row.data() + rgBind[3].obValue, sizeof(type));
                if (IsHiddenName(source.name)) continue;
                // A row of another type, or of a type whose list is null, is dropped.
                if (type == DBSOURCETYPE_DATASOURCE && dataSources) dataSources->push_back(std::move(source));
                else if (type == DBSOURCETYPE_ENUMERATOR && enumerators) enumerators->push_back(std::move(source));
            }
            if (obtained) {
                // The handles of a batch are released before the next fetch, including those of
                // rows that were skipped. Its result also replaces the end-of-rowset success code
                // in hr.
                const HRESULT released = pIRowset->ReleaseRows(obtained, handles, nullptr, nullptr, nullptr);
                DB_ASSERT(SUCCEEDED(released), "SUCCEEDED (hr)");
                hr = released;
            }
        }
    }
    // The accessor handle has to go while pIAccessor is still held.
    if (hAccessor) pIAccessor->ReleaseAccessor(hAccessor, nullptr);
    if (pIAccessor) pIAccessor->Release();
    if (pIRowset) pIRowset->Release();
    if (pISourcesRowset) pISourcesRowset->Release();
    return hr;
}

void LoadProviderCatalogue()
{
    std::call_once(g_catalogue.loaded, [] {
        // A failed result does not stop the load: the maps are built from the rows read so far,
        // and the flag is then set, so the enumeration is not repeated.
        const HRESULT hr = EnumerateOleDbSources(nullptr, &g_catalogue.dataSources, &g_catalogue.enumerators);
        DB_ASSERT(SUCCEEDED(hr), "SUCCEEDED (hr)");
        SIArray<SWCharString> patterns;
        TokenizeToList(loadResString(g_resManager, HIDDEN_PROVIDER_PATTERNS_ID, u""), u";", patterns);
        for (const DbProviderSource& source : g_catalogue.dataSources) {
            if (!MatchesAnyPattern(source.name.c_str(), patterns, false, u'?', u'*', u'\\'))
                g_catalogue.visibleDescriptions.push_back(source.description);
            // Assignment lets a later source replace an earlier one with the same name or
            // description.
            g_catalogue.descriptionByName[source.name.str()] = source.description;
            g_catalogue.nameByDescription[source.description.str()] = source.name;
        }
    });
}

SWCharString ProviderNamesText()
{
    LoadProviderCatalogue();
    std::u16string text;
    for (const SWCharString& description : g_catalogue.visibleDescriptions) {
        const auto it = g_catalogue.nameByDescription.find(description.str());
        if (it == g_catalogue.nameByDescription.end()) continue;
        if (!text.empty()) text += u", ";
        text += it->second.str();
    }
    return SWCharString(std::move(text));
}

const SIArray<SWCharString>& EnsureProviderCatalogue()
{
    LoadProviderCatalogue();
    // The reference is to the shared catalogue and stays valid for the life of the process.
    return g_catalogue.visibleDescriptions;
}

SWCharString GetProviderRecord(const SWCharString& key)
{
    LoadProviderCatalogue();
    // Exact matches come first, name before description; only then does the prefix search run.
    if (g_catalogue.descriptionByName.count(key.str())) return key;
    const auto byDescription = g_catalogue.nameByDescription.find(key.str());
    if (byDescription != g_catalogue.nameByDescription.end()) return byDescription->second;
    SWCharString result;
    SWCharString left;
    SWCharString right;
    SplitAtChar(key, u'.', left, right, true);
    for (const auto& [name, description] : g_catalogue.descriptionByName) {
        if (!StartsWith(key, name, false)) continue;
        // The first matching prefix is taken, and only a name equal to the part left of the dot
        // replaces it. With "SQLNCLI" and "SQLNCLI11" in the map, the key "SQLNCLI11.1" first
        // gives "SQLNCLI" and then "SQLNCLI11".
        if (result.isEmpty() || left.compare(name) == 0) result = name;
    }
    return result;
}

bool GetProviderRecordByName(const SWCharString& key) { return !GetProviderRecord(key).isEmpty(); }

SWCharString LookupProvider(const SWCharString& key)
{
    const SWCharString name = GetProviderRecord(key);
    // GetProviderRecord has already loaded the catalogue, so the map can be searched directly.
    const auto it = g_catalogue.descriptionByName.find(name.str());
    return it == g_catalogue.descriptionByName.end() ? SWCharString() : it->second;
}

bool FindProviderEnumerator(const SWCharString& providerName, DbProviderSource& enumerator)
{
    if (providerName.isEmpty()) return false;
    LoadProviderCatalogue();
    // Tried in this order over the whole list, so a name with "Enumerator" beats the bare provider
    // name wherever each stands in the list.
    const SWCharString keys[] = {providerName + u" Enumerator", u"Data Source Enumerator for " + providerName,
                                 u"Enumerator for " + providerName, providerName};
    const DbProviderSource* found = nullptr;
    for (const SWCharString& key : keys) {
        found = FindSourceByName(key, g_catalogue.enumerators, false);
        if (found) break;
    }
    // Last resort: any enumerator whose name merely begins with the provider's name. On false the
    // caller's record is left untouched.
    if (!found) found = FindSourceByName(providerName, g_catalogue.enumerators, true);
    if (!found) return false;
    enumerator = *found;
    return true;
}

bool FindProviderEnumeratorByDescription(const SWCharString& providerName)
{
    DbProviderSource ignored;
    // The argument is compared with enumerator names, as in FindProviderEnumerator; only the yes
    // or no is kept.
    return FindProviderEnumerator(providerName, ignored);
}

// Binds the object that the source's parse name stands for; on success the caller owns the
// reference in *object.
HRESULT BindParseName(const DbProviderSource& source, REFIID riid, void** object)
{
    if (source.parseName.isEmpty()) return E_INVALIDARG;
    IParseDisplayName* pIParse = nullptr;
    IBindCtx* pIBindCtx = nullptr;
    IMoniker* pIMoniker = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_OLEDB_ENUMERATOR, nullptr, CLSCTX_INPROC_SERVER,
                                  IParseDisplayName::interfaceId, reinterpret_cast<void**>(&pIParse));
    DB_ASSERT(FAILED(hr) || pIParse != nullptr, "pIParse != NULL");
    if (SUCCEEDED(hr) && pIParse) {
        hr = CreateBindCtx(0, &pIBindCtx);
        DB_ASSERT(FAILED(hr) || pIBindCtx != nullptr, "pIBindCtx != NULL");
    }
    if (SUCCEEDED(hr) && pIBindCtx) {
        // ParseDisplayName takes a writable string, so it works on a copy and the source stays
        // const.
        SWCharString parseName = source.parseName;
        ULONG eaten = 0;
        hr = pIParse->ParseDisplayName(pIBindCtx, parseName.str().data(), &eaten, &pIMoniker);
        DB_ASSERT(FAILED(hr) || pIMoniker != nullptr, "pIMoniker != NULL");
    }
    if (SUCCEEDED(hr) && pIMoniker) {
        hr = BindMoniker(pIMoniker, 0, riid, object);
        DB_ASSERT(FAILED(hr) || *object != nullptr, "*ppvObject != NULL");
    }
    if (pIBindCtx) pIBindCtx->Release();
    if (pIParse) pIParse->Release();
    if (pIMoniker) pIMoniker->Release();
    return hr;
}

// Found sources are appended; the list is not cleared first.
HRESULT BindProviderEnumerator(const SWCharString& providerName, SIArray<DbProviderSource>& sources)
{
    DbProviderSource enumerator;
    if (!FindProviderEnumerator(providerName, enumerator)) return E_FAIL;
    // Starts null and is tested below, because BindParseName writes it only if every step before
    // the binding gave an interface.
    ISourcesRowset* rowset = nullptr;
    HRESULT hr = BindParseName(enumerator, ISourcesRowset::interfaceId, reinterpret_cast<void**>(&rowset));
    if (FAILED(hr)) return hr;
    if (rowset) {
        // Nested enumerators are not wanted, hence the null list. The function takes its own
        // reference, so the one from the binding is still released here.
        hr = EnumerateOleDbSources(rowset, &sources, nullptr);
        rowset->Release();
    }
    return hr;
}
