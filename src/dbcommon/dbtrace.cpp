/*
 * Binds the logger module at run time and forwards trace lines and assertion reports to its entry
 * points. LoadLoggerDll and UnloadLoggerDll change the shared g_logger under its critical section,
 * while trace and assertion calls take no lock: they count themselves in callsInFlight and read
 * the entry points atomically. InitializeLoggerLock must run before the first load and
 * DeleteLoggerLock after the last unload.
 */
#include "dbcommon/dbtrace.h"

#include <algorithm>
#include <thread>

#include "tamlib/Registry.h"
#include "vxdb_shared/vxlogger.h"
#include "win32/critsec.h"
#include "win32/module.h"
#include "win32/registry.h"

std::atomic<uint8_t> g_assertsEnabled{0};

namespace {

// Caps what the logger reports: at a logger level of 40, a line of level 32 is still dropped.
constexpr int32_t MAX_TRACE_LEVEL = 31;

// The logger's entry points in the order they are looked up.
enum LoggerEntry {
    LoggerEntry_InitializeLogger,
    LoggerEntry_AssertToLogfile,
    LoggerEntry_RuntimeInfoToLogfile,
    LoggerEntry_RuntimeInfoToLogfileA,
    LoggerEntry_RuntimeInfoToLogfileBinary,
    LoggerEntry_RuntimeInfoToLogfileArglist,
    LoggerEntry_GetLoggingLevel,
    LoggerEntry_SetLoggingLevel,
    LoggerEntry_Count,
};

// Indexed by LoggerEntry, so names and enumerators must stay in the same order; a swap would call
// a function through the wrong signature.
constexpr const char* LOGGER_ENTRY_NAMES[LoggerEntry_Count] = {
    "InitializeLogger",           "AssertToLogfile",
    "RuntimeInfoToLogfile",       "RuntimeInfoToLogfileA",
    "RuntimeInfoToLogfileBinary", "RuntimeInfoToLogfileArglist",
    "GetLoggingLevel",            "SetLoggingLevel",
};

struct LoggerBinding {
    CRITICAL_SECTION lock;
    bool entered = false;
    HMODULE module = nullptr;
    std::atomic<bool> loaded{false};
    // Never reset, unlike loaded, which unbinding clears so that a later load can bind again.
    std::atomic<bool> failed{false};
    std::atomic<FARPROC> entries[LoggerEntry_Count] = {};
    // Trace and assertion calls between reading an entry point and returning
    // from it; unbinding clears the entry points first and frees the module
    // only when this is back to 0.
    std::atomic<int> callsInFlight{0};
};

LoggerBinding g_logger;

class LoggerLock {
public:
    LoggerLock()
    {
        EnterCriticalSection(&g_logger.lock);
        g_logger.entered = true;
    }
    ~LoggerLock()
    {
        if (!g_logger.entered) return;
        // Cleared while the section is still held; after leaving it, another thread may already
        // have set the flag for itself.
        g_logger.entered = false;
        LeaveCriticalSection(&g_logger.lock);
    }
    LoggerLock(const LoggerLock&) = delete;
    LoggerLock& operator=(const LoggerLock&) = delete;
};

// Must exist before an entry point is read and until the call through it returns. The count goes
// up first, so an unbinding thread either sees the call and waits, or has already cleared the
// entry and the call finds null.
class LoggerCall {
public:
    LoggerCall() { g_logger.callsInFlight.fetch_add(1); }
    ~LoggerCall() { g_logger.callsInFlight.fetch_sub(1); }
    LoggerCall(const LoggerCall&) = delete;
    LoggerCall& operator=(const LoggerCall&) = delete;

    template <class Fn>
    Fn entry(LoggerEntry which) const
    {
        return reinterpret_cast<Fn>(g_logger.entries[which].load());
    }
};

bool IsBound() { return g_logger.loaded.load() && !g_logger.failed.load(); }

// Asking for the LoggerCall makes sure the caller is counted while the logger runs. Without a
// level function the level is 0.
int32_t EffectiveLevel(const LoggerCall& call)
{
    const auto getLevel = call.entry<GetLoggingLevelFn>(LoggerEntry_GetLoggingLevel);
    return getLevel ? std::min(getLevel(), MAX_TRACE_LEVEL) : 0;
}

TamLib500::SWCharString LoggerPath()
{
    TamLib500::SWCharString folder = TamLib500::Registry(PRODUCT_REGISTRY_KEY, u"", HKEY_LOCAL_MACHINE)
                                         .ReadValue(COMMON_FILES_VALUE);
    // An empty folder is passed on for LoadLoggerDll to treat as a failed binding; back() below
    // also needs a character to look at.
    if (folder.isEmpty()) return folder;
    if (folder.str().back() != u'/') folder += u'/';
    return folder + LOGGER_MODULE_NAME;
}

}  // namespace

void InitializeLoggerLock() { InitializeCriticalSection(&g_logger.lock); }

void DeleteLoggerLock()
{
    if (g_logger.entered) {
        g_logger.entered = false;
        LeaveCriticalSection(&g_logger.lock);
    }
    DeleteCriticalSection(&g_logger.lock);
}

void LoadLoggerDll(int32_t level, void* context)
{
    if (g_logger.loaded || g_logger.failed) return;
    LoggerLock guard;
    // Tested again under the lock, because another thread may have finished binding while this one
    // waited.
    if (g_logger.loaded || g_logger.failed) return;
    const TamLib500::SWCharString path = LoggerPath();
    if (path.isEmpty()) {
        g_logger.failed = true;
        return;
    }
    // The flag makes Windows look for the logger's own dependencies in the logger's folder first.
    HMODULE module = LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    FARPROC entries[LoggerEntry_Count];
    for (int i = 0; i < LoggerEntry_Count; ++i) entries[i] = GetProcAddress(module, LOGGER_ENTRY_NAMES[i]);
    const auto initialize = reinterpret_cast<InitializeLoggerFn>(entries[LoggerEntry_InitializeLogger]);
    if (!module || !initialize) {
        if (module) FreeLibrary(module);  // never used: not kept loaded either
        g_logger.failed = true;
        return;
    }
    uint8_t assertsEnabled = 0;
    initialize(&assertsEnabled, level, context);
    g_assertsEnabled = assertsEnabled;
    g_logger.module = module;
    for (int i = 0; i < LoggerEntry_Count; ++i) g_logger.entries[i] = entries[i];
    // Set last, so whoever sees loaded also finds the entry points filled in.
    g_logger.loaded = true;
}

// Must not be reached from inside a logger call on the same thread: that call would stay counted
// and the wait below would never end.
void UnloadLoggerDll()
{
    if (!IsBound()) return;
    LoggerLock guard;
    if (!IsBound()) return;
    g_logger.loaded = false;
    for (auto& entry : g_logger.entries) entry = nullptr;
    while (g_logger.callsInFlight.load() != 0) std::this_thread::yield();
    FreeLibrary(g_logger.module);
    g_logger.module = nullptr;
}

int32_t AssertToLogfile(const char* file, int32_t line, const char* expression)
{
    LoggerCall call;
    // A null entry point stands for an unbound logger here, so no separate test is needed.
    const auto report = call.entry<AssertToLogfileFn>(LoggerEntry_AssertToLogfile);
    return report ? report(file, line, expression) : 0;
}

int32_t AssertToLogfileIfEnabled(const char* file, int32_t line, const char* expression)
{
    return g_assertsEnabled ? AssertToLogfile(file, line, expression) : 0;
}

void RuntimeInfoToLogfile(const char* file, int32_t line, const WCHAR* text, int32_t level)
{
    // Counted before IsBound is asked, so the module cannot be freed between the test and the
    // write.
    LoggerCall call;
    if (!IsBound()) return;
    const auto write = call.entry<RuntimeInfoToLogfileFn>(LoggerEntry_RuntimeInfoToLogfile);
    if (write && level <= EffectiveLevel(call)) write(file, line, text, level);
}

bool IsLoggingLevelEnabled(int32_t level)
{
    LoggerCall call;
    return IsBound() && level <= EffectiveLevel(call);
}

// Each CR or LF becomes two characters: a, CR, LF, b grows from 4 to 6. Backslashes are not
// doubled, so the result cannot be turned back reliably.
TamLib500::SWCharString EscapeTraceText(const TamLib500::SWCharString& text)
{
    TamLib500::SWCharString escaped;
    for (const WCHAR c : text.str()) {
        if (c == u'\r') {
            escaped += u"\\r";
        } else if (c == u'\n') {
            escaped += u"\\n";
        } else {
            escaped += c;
        }
    }
    return escaped;
}
