// Tracing and assertion reports through the product's logger module. Both are
// silent while the logger is not bound; assertions never stop the driver.
#pragma once

#include <atomic>
#include <cstdint>

#include "tamlib/SWCharString.h"
#include "win32/wintypes.h"

// The logger's assertion switch; callers test it before building the
// arguments of a report.
extern std::atomic<uint8_t> g_assertsEnabled;

// The logger lock lives from load to unload of the driver module.
void InitializeLoggerLock();
void DeleteLoggerLock();

// Binds the logger named by the machine's "CommonFiles" value. A failed
// binding is final for the life of the process.
void LoadLoggerDll(int32_t level, void* context);
// Unbinds it; waits for trace calls already inside the logger to return before
// the module is freed.
void UnloadLoggerDll();

int32_t AssertToLogfile(const char* file, int32_t line, const char* expression);
int32_t AssertToLogfileIfEnabled(const char* file, int32_t line, const char* expression);
void RuntimeInfoToLogfile(const char* file, int32_t line, const WCHAR* text, int32_t level);
// Whether a trace line of this level would be written.
bool IsLoggingLevelEnabled(int32_t level);

#define DB_TRACE(level, text) RuntimeInfoToLogfile(__FILE__, __LINE__, (text), (level))

// A host text made safe for one trace line: CR and LF written as "\r", "\n".
TamLib500::SWCharString EscapeTraceText(const TamLib500::SWCharString& text);
