// The driver's resource strings, and the small routines kept beside them.
#pragma once

#include <cstdint>

#include "com/hresult.h"
#include "tamlib/SResManager.h"
#include "tamlib/SWCharString.h"

class ResDllManager {
public:
    ResDllManager() = default;
    ~ResDllManager();
    ResDllManager(const ResDllManager&) = delete;
    ResDllManager& operator=(const ResDllManager&) = delete;

    // Opens the string tables of the collection that the module registered.
    void initialize(const TamLib500::SWCharString& collectionName, HMODULE module);
    void terminate();
    const TamLib500::SResCollectionPtr& collection() const { return collection_; }

private:
    TamLib500::SResCollectionPtr collection_;
    bool initialized_ = false;
};

// Made by the first DbInitialize, destroyed by the last DbTerminate.
extern ResDllManager* g_resManager;

// The text of a string id in the language of an RFC 1766 tag (English for an
// empty tag); empty when there is no text or no manager.
TamLib500::SWCharString loadResString(const ResDllManager* manager, uint32_t id, const TamLib500::SWCharString& locale);

// Non-zero when the system is of the Windows 9x family (or cannot tell).
int32_t isWin9xPlatform();

// How many "*" a mask has, whatever it hides.
constexpr TamLib500::SWCharString::size_type SECRET_MASK_CHARS = 8;

// The mask of a secret: SECRET_MASK_CHARS "*" for any text but the empty one,
// which stays empty.
TamLib500::SWCharString makeAsteriskString(const TamLib500::SWCharString& text);

// The folder of a module's file, ending with "/". E_UNEXPECTED, with an empty
// folder, when the module's file name cannot be read.
HRESULT GetModuleFolder(HMODULE module, TamLib500::SWCharString& folder);
