// Resource collections: the string tables that modules compile in, looked up
// by string id and language. A module registers its table under its
// collection name when it is loaded (SResTableRegistration) and withdraws it
// when it is unloaded; a collection holds its own copy of the texts, so it
// stays valid after that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "tamlib/SWCharString.h"

namespace TamLib500 {

struct SResEntry {
    LCID lcid;
    uint32_t id;
    const WCHAR* text;
};

struct SResTable {
    const SResEntry* entries;
    size_t count;
};

class SResCollection {
public:
    explicit SResCollection(const SResTable& table);
    // The text in that language; the English (1033) text when the language
    // has none; empty when the id has no text at all.
    SWCharString getString(uint32_t id, LCID lcid) const;

private:
    std::unordered_map<uint64_t, std::u16string> texts_;
};

using SResCollectionPtr = std::shared_ptr<const SResCollection>;

class SResManager {
public:
    // Counted: collections are served between the first Initialize and the
    // matching last Terminate.
    static void Initialize();
    static void Terminate();
    // The table registered under that name (ignoring case) by that module, or
    // by any module when `module` is null. The texts are compiled into the
    // module, so the folder is not searched. Null when not initialised or not
    // registered.
    static SResCollectionPtr GetCollection(const SWCharString& name, const SWCharString& folder, HMODULE module);
};

// Registers a table for the lifetime of this object, under the module that
// holds the table.
class SResTableRegistration {
public:
    SResTableRegistration(const WCHAR* name, const SResTable& table);
    ~SResTableRegistration();
    SResTableRegistration(const SResTableRegistration&) = delete;
    SResTableRegistration& operator=(const SResTableRegistration&) = delete;
};

}  // namespace TamLib500
