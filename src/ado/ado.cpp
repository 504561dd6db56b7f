// The driver's frame: load and unload of the module, the reference-counted
// start and end, and the exports that need no logon.
#include "ado/ado.h"

#include <atomic>
#include <new>

#include "dbcommon/dbassert.h"
#include "dbcommon/dbdllcommon.h"
#include "dbcommon/dbtrace.h"
#include "dbcommon/querybuilderdll.h"
#include "dbcommon/resdllmgr.h"
#include "vxdb_shared/dbapi.h"
#include "win32/critsec.h"
#include "win32/module.h"
#include "win32/version.h"

using TamLib500::SWCharString;

extern const TamLib500::SResTable VXDB_ADO_STRINGS;

VARIANT g_vtMissing;
QueryBuilderDll* g_queryBuilder = nullptr;

namespace {

constexpr uint32_t RECORD_SIZE_WITH_HOST_MODE = 20;
constexpr uint32_t RECORD_SIZE_WITH_SEARCH_PATH = 32;

HMODULE g_moduleHandle = nullptr;
CRITICAL_SECTION g_startupLock;
uint32_t g_referenceCount = 0;
std::atomic<uint32_t> g_hostMode{0};

const TamLib500::SResTableRegistration g_stringTables(u"vxdb_ado", VXDB_ADO_STRINGS);

BOOL DllMain(HINSTANCE instance, DWORD reason, void* /*reserved*/)
{
    if (reason == DLL_PROCESS_ATTACH) {
        g_moduleHandle = instance;
        SetErrorMode(SEM_NOALIGNMENTFAULTEXCEPT);
    }
    return TRUE;
}

// Plays the loader's part: makes the process-wide objects when the module is
// loaded, calls the entry point, and ends them in reverse order at unload.
class ModuleLifetime {
public:
    ModuleLifetime()
    {
        InitializeCriticalSection(&g_startupLock);
        g_vtMissing = VARIANT{};
        g_vtMissing.vt = VT_ERROR;
        g_vtMissing.scode = DISP_E_PARAMNOTFOUND;
        InitializeLoggerLock();
        HMODULE self = nullptr;
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(&DllMain), &self);
        DllMain(self, DLL_PROCESS_ATTACH, nullptr);
    }
    ~ModuleLifetime()
    {
        DllMain(g_moduleHandle, DLL_PROCESS_DETACH, nullptr);
        DeleteLoggerLock();
        g_vtMissing.vt = VT_EMPTY;  // VT_ERROR owns nothing to free
        DeleteCriticalSection(&g_startupLock);
    }
    ModuleLifetime(const ModuleLifetime&) = delete;
    ModuleLifetime& operator=(const ModuleLifetime&) = delete;
};

const ModuleLifetime g_moduleLifetime;

}  // namespace

HMODULE DriverModuleHandle() { return g_moduleHandle; }

uint32_t GetHostMode() { return g_hostMode.load(); }

VXDB_EXPORT uint32_t DbInitialize(const DbInitializeInfo* info, const WCHAR* locale, void* /*reserved*/)
{
    CriticalSectionLock lock(&g_startupLock);
    if (++g_referenceCount != 1) return DbErr_NoError;
    LoadLoggerDll(-1, nullptr);
    if (!g_resManager) {
        g_resManager = new (std::nothrow) ResDllManager;
        if (!g_resManager) {
            DB_ASSERT_FAILED("FALSE");
            return DbErr_GeneralFailure;
        }
    }
    g_resManager->initialize(u"vxdb_ado", g_moduleHandle);
    // The query-builder module itself is loaded on first use.
    DB_ASSERT(g_queryBuilder == nullptr, "g_queryBuilder == NULL");
    delete g_queryBuilder;
    SWCharString driverFolder;
    GetModuleFolder(g_moduleHandle, driverFolder);
    const WCHAR* searchPath = info && info->size >= RECORD_SIZE_WITH_SEARCH_PATH ? info->searchPath : nullptr;
    g_queryBuilder = new (std::nothrow) QueryBuilderDll(locale, searchPath, SWCharString(), driverFolder);
    DB_ASSERT(g_queryBuilder != nullptr, "g_queryBuilder != NULL");
    // Every start-up takes the mode afresh; without one it is the default.
    g_hostMode = info && info->size >= RECORD_SIZE_WITH_HOST_MODE ? info->hostMode : DbHostMode_Default;
    return DbErr_NoError;
}

VXDB_EXPORT uint32_t DbTerminate()
{
    CriticalSectionLock lock(&g_startupLock);
    // A DbTerminate without a matching DbInitialize changes nothing.
    if (g_referenceCount == 0) return DbErr_NoError;
    if (--g_referenceCount != 0) return DbErr_NoError;
    delete g_queryBuilder;  // terminates and unloads the module if it was loaded
    g_queryBuilder = nullptr;
    if (g_resManager) {
        g_resManager->terminate();
        delete g_resManager;
        g_resManager = nullptr;
    }
    UnloadLoggerDll();
    return DbErr_NoError;
}

VXDB_EXPORT uint32_t DbFetchDatabaseType(const WCHAR* locale, WCHAR** name, void* /*reserved*/)
{
    if (!name) return DbErr_InvalidArgument;
    const SWCharString text = loadResString(g_resManager, 1, locale);
    if (text.isEmpty()) return DbErr_GeneralFailure;
    WCHAR* copy = duplicateWideString(text);
    if (!copy) return DbErr_OutOfMemory;
    *name = copy;
    return DbErr_NoError;
}

VXDB_EXPORT int32_t IsThreadSafe() { return 1; }
