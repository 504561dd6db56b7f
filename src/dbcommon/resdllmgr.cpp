/*
 * Looks up the driver's resource strings and answers small questions about the platform and a
 * module's location. ResDllManager::initialize finds the module's folder through GetModuleFolder,
 * opens a string collection with it and keeps the result. loadResString reads from that
 * collection, so it gives an empty text until initialize has run.
 */
#include "dbcommon/resdllmgr.h"

#include <vector>

#include "dbcommon/dbassert.h"
#include "tamlib/SLocale.h"
#include "win32/lasterror.h"
#include "win32/module.h"
#include "win32/version.h"

using TamLib500::SWCharString;

ResDllManager* g_resManager = nullptr;

ResDllManager::~ResDllManager() { terminate(); }

void ResDllManager::initialize(const SWCharString& collectionName, HMODULE module)
{
    TamLib500::SResManager::Initialize();
    SWCharString folder;
    const HRESULT hr = GetModuleFolder(module, folder);
    DB_ASSERT(SUCCEEDED(hr), "SUCCEEDED(hr)");
    collection_ = TamLib500::SResManager::GetCollection(collectionName, folder, module);
    initialized_ = true;
}

void ResDllManager::terminate()
{
    // Lets terminate be called before initialize or twice, as when the destructor follows an
    // explicit call; SResManager is ended once.
    if (!initialized_) return;
    initialized_ = false;
    TamLib500::SResManager::Terminate();
}

SWCharString loadResString(const ResDllManager* manager, uint32_t id, const SWCharString& locale)
{
    if (!manager || !manager->collection()) return {};
    const LCID lcid = locale.isEmpty() ? TamLib500::LCID_ENGLISH_US : TamLib500::SLocale::Rfc1766ToLcid(locale);
    return manager->collection()->getString(id, lcid);
}

int32_t isWin9xPlatform()
{
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    if (!GetVersionExW(&info)) return 11;
    return info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS ? 1 : 0;
}

SWCharString makeAsteriskString(const SWCharString& text)
{
    // One length for every secret: a mask that kept it would tell it.
    return text.isEmpty() ? SWCharString() : SWCharString(SECRET_MASK_CHARS, u'*');
}

HRESULT GetModuleFolder(HMODULE module, SWCharString& folder)
{
    folder.empty();
    // Paths have no fixed limit here: grow the buffer until the name fits.
    std::vector<WCHAR> buffer(MAX_PATH);
    DWORD length = 0;
    for (;;) {
        length = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return E_UNEXPECTED;
        // A full buffer means the name was cut. If MAX_PATH is 260, a 300-character name returns
        // 260, the buffer grows to 520 and the next call fits.
        if (length < buffer.size()) break;
        buffer.resize(buffer.size() * 2);
    }
    const SWCharString path(buffer.data(), length);
    const auto slash = path.findLast(u'/');
    // For /opt/qb/driver.so the last slash is at 7, so left(8) keeps /opt/qb/. A name without a
    // slash leaves the folder empty and still returns S_OK.
    if (!SWCharString::isAtEnd(slash)) folder = path.left(slash + 1);
    return S_OK;
}
