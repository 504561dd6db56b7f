/*
 * Keeps one table of classes behind one mutex and answers lookups from it. Registration fills the
 * table, the two translation functions search it by program id or class id, and CoCreateInstance
 * takes the factory of the matching entry and runs it. A class therefore has to be registered
 * before it can be found or created. The count behind CoInitializeEx is separate state that
 * belongs to the calling thread.
 */
#include "com/objbase.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "tamlib/strconv.h"

namespace {

// RegisterComClass keeps clsid unique and lets no two entries share a program id. An empty
// versionIndependentProgId means that the class has none.
struct ClassEntry {
    CLSID clsid;
    std::u16string progId;
    std::u16string versionIndependentProgId;
    ComClassFactory factory;
};

// Built on first use: components may register their classes from static
// initialisers in other translation units.
struct ClassRegistry {
    std::mutex mutex;
    std::vector<ClassEntry> classes;  // few entries: a linear search serves
};

// Never destroyed: static destructors and threads still running at exit may
// create objects after the registry's own destructor would have run.
ClassRegistry& Registry()
{
    static ClassRegistry* registry = new ClassRegistry;
    return *registry;
}

thread_local ULONG g_initCount = 0;

// The emptiness test keeps an empty search text from matching a class that has no
// version-independent id.
bool HasProgId(const ClassEntry& entry, std::u16string_view progId)
{
    return TamLib500::EqualsNoCase(entry.progId, progId) ||
           (!entry.versionIndependentProgId.empty() && TamLib500::EqualsNoCase(entry.versionIndependentProgId, progId));
}

}  // namespace

HRESULT CoInitializeEx(void* reserved, DWORD)
{
    if (reserved) return E_INVALIDARG;
    // The old count is tested, so once the calls have been balanced by CoUninitialize the thread's
    // next call answers S_OK again.
    return g_initCount++ == 0 ? S_OK : S_FALSE;
}

HRESULT CoInitialize(void* reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize()
{
    // An unmatched call leaves the count at zero; the unsigned value would otherwise wrap.
    if (g_initCount > 0) --g_initCount;
}

// Zero bytes are requested as one, so that a null result means no memory and nothing else.
void* CoTaskMemAlloc(SIZE_T bytes) { return std::malloc(bytes ? bytes : 1); }

void CoTaskMemFree(void* block) { std::free(block); }

HRESULT RegisterComClass(REFCLSID clsid, LPCOLESTR progId, LPCOLESTR versionIndependentProgId, ComClassFactory factory)
{
    if (!progId || !*progId || !factory) return E_INVALIDARG;
    ClassEntry entry{clsid, progId, versionIndependentProgId ? versionIndependentProgId : u"", std::move(factory)};
    auto& registry = Registry();
    std::lock_guard lock(registry.mutex);
    for (const auto& other : registry.classes) {
        // A class may be registered again under its own program ids, so its old entry is no
        // conflict.
        if (other.clsid == clsid) continue;
        if (HasProgId(other, entry.progId) ||
            (!entry.versionIndependentProgId.empty() && HasProgId(other, entry.versionIndependentProgId)))
            return E_INVALIDARG;
    }
    // Replacing starts after the whole table has been checked, so a refused registration leaves
    // the earlier entry in force.
    for (auto& other : registry.classes) {
        if (other.clsid == clsid) {
            other = std::move(entry);
            return S_OK;
        }
    }
    registry.classes.push_back(std::move(entry));
    return S_OK;
}

HRESULT UnregisterComClass(REFCLSID clsid)
{
    auto& registry = Registry();
    std::lock_guard lock(registry.mutex);
    for (auto it = registry.classes.begin(); it != registry.classes.end(); ++it) {
        if (it->clsid == clsid) {
            registry.classes.erase(it);
            return S_OK;
        }
    }
    return S_FALSE;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD, REFIID riid, void** ppv)
{
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    // The copy stays callable even if another thread unregisters or replaces the class once the
    // lock is released.
    ComClassFactory factory;
    {
        auto& registry = Registry();
        std::lock_guard lock(registry.mutex);
        for (const auto& entry : registry.classes) {
            if (entry.clsid == clsid) factory = entry.factory;
        }
    }
    // Called outside the lock: a factory may create further objects.
    if (!factory) return REGDB_E_CLASSNOTREG;
    return factory(riid, ppv);
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid)
{
    if (!progId || !clsid) return E_INVALIDARG;
    auto& registry = Registry();
    std::lock_guard lock(registry.mutex);
    for (const auto& entry : registry.classes) {
        if (HasProgId(entry, progId)) {
            *clsid = entry.clsid;
            return S_OK;
        }
    }
    return CO_E_CLASSSTRING;
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId)
{
    if (!progId) return E_INVALIDARG;
    *progId = nullptr;
    auto& registry = Registry();
    std::lock_guard lock(registry.mutex);
    for (const auto& entry : registry.classes) {
        if (entry.clsid == clsid) {
            // The terminator is counted in: three characters need (3 + 1) * 2 = 8 bytes. The
            // caller releases the block with CoTaskMemFree.
            const size_t bytes = (entry.progId.size() + 1) * sizeof(OLECHAR);
            auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
            if (!copy) return E_OUTOFMEMORY;
            std::memcpy(copy, entry.progId.c_str(), bytes);
            *progId = copy;
            return S_OK;
        }
    }
    return REGDB_E_CLASSNOTREG;
}
