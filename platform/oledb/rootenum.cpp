// The root enumerator, the enumerator registry and display-name binding.
#include <mutex>
#include <vector>

#include "adodb/provider.h"
#include "com/objbase.h"
#include "com/unknown.h"
#include "oledb/oledb.h"
#include "oledb/sourcesrowset.h"
#include "tamlib/strconv.h"

namespace oledb {
namespace {

// The mutex guards the vector. It is held just long enough to copy or edit the entries, not while
// rows are built or objects are created.
struct EnumeratorRegistry {
    std::mutex mutex;
    std::vector<EnumeratorInfo> entries;
};

// Built on first use: enumerators register from static initialisers. Never
// destroyed, as the class registry, so that it serves until the process ends.
EnumeratorRegistry& Enumerators()
{
    // Initialisation of a function-local static is thread-safe, so the first callers may race here
    // and still share one registry.
    static EnumeratorRegistry* registry = new EnumeratorRegistry;
    return *registry;
}

// Returns a copy, so that callers can loop over it without the lock. A registration made meanwhile
// shows up in the next copy.
std::vector<EnumeratorInfo> EnumeratorsNow()
{
    auto& registry = Enumerators();
    std::lock_guard lock(registry.mutex);
    return registry.entries;
}

std::u16string GuidText(const GUID& guid)
{
    // Room for the 38 characters of a braced id and its terminator.
    WCHAR buffer[39];
    // The count returned includes the terminator, hence the minus one: 39 written gives a text of
    // 38. Zero means the buffer was too small and yields an empty text.
    const int written = StringFromGUID2(guid, buffer, 39);
    return written > 0 ? std::u16string(buffer, static_cast<size_t>(written - 1)) : std::u16string();
}

class BindContext final : public ComObject<IBindCtx> {};

// Names a class by its id; binding creates an object of it.
class ClassMoniker final : public ComObject<IMoniker> {
public:
    explicit ClassMoniker(const CLSID& clsid) : clsid_(clsid) {}

    HRESULT BindToObject(IBindCtx*, IMoniker* pmkToLeft, REFIID riid, void** ppvResult) override
    {
        if (!ppvResult) return E_POINTER;
        *ppvResult = nullptr;
        // A class id needs nothing before it, so a moniker to the left is an error and is not
        // ignored.
        if (pmkToLeft) return E_INVALIDARG;
        return CoCreateInstance(clsid_, nullptr, CLSCTX_INPROC_SERVER, riid, ppvResult);
    }

    HRESULT GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* ppszDisplayName) override
    {
        if (!ppszDisplayName) return E_POINTER;
        *ppszDisplayName = nullptr;
        const std::u16string text = GuidText(clsid_);
        // The extra character is for the terminator, which the copy below takes along from
        // c_str().
        auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
        if (!copy) return E_OUTOFMEMORY;
        std::char_traits<char16_t>::copy(copy, text.c_str(), text.size() + 1);
        *ppszDisplayName = copy;
        return S_OK;
    }

private:
    CLSID clsid_;
};

class RootEnumerator final : public ComObject<ISourcesRowset, IParseDisplayName> {
public:
    HRESULT GetSourcesRowset(IUnknown* pUnkOuter, REFIID riid, ULONG cPropertySets, DBPROPSET[],
                             IUnknown** ppSourcesRowset) override
    {
        std::vector<SourceRow> rows;
        // An exception must not cross a COM method, so running out of memory while collecting
        // becomes an HRESULT.
        try {
            // Providers leave the class id empty, which the rowset reports as a null
            // SOURCES_CLSID.
            for (const auto& provider : dbprov::RegisteredProviders())
                rows.push_back({provider->name, provider->progId, provider->description, DBSOURCETYPE_DATASOURCE, {}});
            for (const auto& enumerator : EnumeratorsNow()) {
                const std::u16string clsid = GuidText(enumerator.clsid);
                // The braced id serves as parse name and as class id. A consumer can therefore
                // hand the parse name it read back to ParseDisplayName unchanged.
                rows.push_back({enumerator.name, clsid, enumerator.description, DBSOURCETYPE_ENUMERATOR, clsid});
            }
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return OpenSourcesRowset(std::move(rows), pUnkOuter, riid, cPropertySets, ppSourcesRowset);
    }

    // Only the parse names of registered enumerators (their braced class ids).
    HRESULT ParseDisplayName(IBindCtx* pbc, LPOLESTR pszDisplayName, ULONG* pchEaten, IMoniker** ppmkOut) override
    {
        if (!ppmkOut) return E_POINTER;
        *ppmkOut = nullptr;
        // Cleared before the checks, so a failed parse reports that no characters were consumed.
        if (pchEaten) *pchEaten = 0;
        if (!pbc || !pszDisplayName) return E_INVALIDARG;
        CLSID clsid{};
        if (FAILED(CLSIDFromString(pszDisplayName, &clsid))) return MK_E_SYNTAX;
        bool known = false;
        // A well-formed id is not enough: it must belong to an enumerator registered now. Other
        // ids get the same MK_E_SYNTAX as malformed text.
        for (const auto& enumerator : EnumeratorsNow()) known = known || enumerator.clsid == clsid;
        if (!known) return MK_E_SYNTAX;
        try {
            *ppmkOut = new ClassMoniker(clsid);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        // The name is accepted whole or not at all, so the count is its full length.
        if (pchEaten) *pchEaten = static_cast<ULONG>(TamLib500::WideLength(pszDisplayName));
        return S_OK;
    }
};

// The initialiser does the work: it registers the class during static initialisation, before
// anyone can ask for it by id.
const bool g_rootRegistered =
    SUCCEEDED(RegisterComClass(CLSID_OLEDB_ENUMERATOR, u"MSDAENUM.1", u"MSDAENUM", CreateComObject<RootEnumerator>));

}  // namespace

void RegisterEnumerator(EnumeratorInfo info)
{
    auto& registry = Enumerators();
    std::lock_guard lock(registry.mutex);
    for (auto& entry : registry.entries) {
        if (TamLib500::EqualsNoCase(entry.name, info.name)) {
            // Assigned in place, so the replacement keeps the old entry's position in the listing.
            entry = std::move(info);
            return;
        }
    }
    registry.entries.push_back(std::move(info));
}

bool UnregisterEnumerator(std::u16string_view name)
{
    auto& registry = Enumerators();
    std::lock_guard lock(registry.mutex);
    return std::erase_if(registry.entries, [&](const auto& e) { return TamLib500::EqualsNoCase(e.name, name); }) > 0;
}

}  // namespace oledb

HRESULT CreateBindCtx(DWORD reserved, IBindCtx** ppbc)
{
    if (!ppbc) return E_POINTER;
    *ppbc = nullptr;
    if (reserved != 0) return E_INVALIDARG;
    try {
        *ppbc = new oledb::BindContext();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// Does in one call what a consumer would do with a bind context of its own, and passes on the
// moniker's result.
HRESULT BindMoniker(IMoniker* pmk, DWORD grfOpt, REFIID riid, void** ppvResult)
{
    if (!ppvResult) return E_POINTER;
    *ppvResult = nullptr;
    if (!pmk || grfOpt != 0) return E_INVALIDARG;
    IBindCtx* context = nullptr;
    HRESULT hr = CreateBindCtx(0, &context);
    if (FAILED(hr)) return hr;
    hr = pmk->BindToObject(context, nullptr, riid, ppvResult);
    // Released whether or not the bind succeeded; the object returned has its own reference.
    context->Release();
    return hr;
}
