/*
 * Keeps a process-wide list of text tables and builds collections from them by name.
 * SResTableRegistration objects add their table when constructed and withdraw it when destroyed.
 * GetCollection serves tables only while Initialize calls outnumber the Terminate calls that
 * followed them. One mutex guards both the list and the count.
 */
#include "tamlib/SResManager.h"

#include <mutex>
#include <vector>

#include "tamlib/SLocale.h"
#include "win32/module.h"

namespace TamLib500 {

namespace {


// Puts the locale in the high half and the id in the low half: id 5 in locale 1033 gives
// 0x0000040900000005. The cast must come before the shift, as LCID has only 32 bits.
uint64_t TextKey(uint32_t id, LCID lcid) { return (static_cast<uint64_t>(lcid) << 32) | id; }

struct Registration {
    const SResTableRegistration* owner;
    std::u16string name;
    HMODULE module;
    // Not owned: the table must stay valid until its registration is destroyed.
    const SResTable* table;
};

struct ManagerState {
    std::mutex lock;
    unsigned initializeCount = 0;
    std::vector<Registration> registrations;
};

ManagerState& State()
{
    static auto* state = new ManagerState;  // modules may withdraw tables after static destruction
    return *state;
}

}  // namespace

SResCollection::SResCollection(const SResTable& table)
{
    for (size_t i = 0; i < table.count; ++i) {
        const SResEntry& entry = table.entries[i];
        // A repeated id and locale replaces the earlier text, and a null text is stored as empty.
        texts_[TextKey(entry.id, entry.lcid)] = entry.text ? entry.text : u"";
    }
}

SWCharString SResCollection::getString(uint32_t id, LCID lcid) const
{
    auto it = texts_.find(TextKey(id, lcid));
    // Only a missing entry falls back to English; an entry with empty text counts as found.
    if (it == texts_.end() && lcid != LCID_ENGLISH_US) it = texts_.find(TextKey(id, LCID_ENGLISH_US));
    return it == texts_.end() ? SWCharString() : SWCharString(it->second);
}

void SResManager::Initialize()
{
    std::lock_guard<std::mutex> guard(State().lock);
    ++State().initializeCount;
}

void SResManager::Terminate()
{
    std::lock_guard<std::mutex> guard(State().lock);
    if (State().initializeCount > 0) --State().initializeCount;
}

SResCollectionPtr SResManager::GetCollection(const SWCharString& name, const SWCharString& /*folder*/, HMODULE module)
{
    std::lock_guard<std::mutex> guard(State().lock);
    if (State().initializeCount == 0) return nullptr;
    for (const auto& registration : State().registrations) {
        if ((!module || registration.module == module) && EqualsNoCase(registration.name, name.str())) {
            // Built while the lock is held, so the registration cannot be withdrawn while its
            // table is being read.
            return std::make_shared<const SResCollection>(*registration.table);
        }
    }
    return nullptr;
}

SResTableRegistration::SResTableRegistration(const WCHAR* name, const SResTable& table)
{
    HMODULE module = nullptr;
    // Finds the module whose image contains the table's address. The reference count is left
    // alone, so a registration does not keep its own module loaded.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&table), &module);
    std::lock_guard<std::mutex> guard(State().lock);
    State().registrations.push_back({this, name ? name : u"", module, &table});
}

SResTableRegistration::~SResTableRegistration()
{
    std::lock_guard<std::mutex> guard(State().lock);
    auto& registrations = State().registrations;
    std::erase_if(registrations, [this](const Registration& r) { return r.owner == this; });
}

}  // namespace TamLib500
