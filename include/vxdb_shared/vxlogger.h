// The logger module's interface (vxlogger.so): the eight entry points a
// driver binds by name, and where the driver and the logger find their
// settings.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "vxdb_shared/product.h"
#include "win32/wintypes.h"

// The machine-scope value under the product key that names the folder holding
// the logger module.
inline constexpr const WCHAR* COMMON_FILES_VALUE = u"CommonFiles";
inline constexpr const WCHAR* LOGGER_MODULE_NAME = u"vxlogger.so";

// Sets `*assertsEnabled` to the assertion switch. A level of 0 or more
// replaces the configured level; a negative one keeps it. The context is
// unused.
using InitializeLoggerFn = void (*)(uint8_t* assertsEnabled, int32_t level, void* context);
// Writes an assertion report; answers 1 when written, else 0.
using AssertToLogfileFn = int32_t (*)(const char* file, int32_t line, const char* expression);
// Writes a trace line when its level is at most the logging level.
using RuntimeInfoToLogfileFn = void (*)(const char* file, int32_t line, const WCHAR* text, int32_t level);
using RuntimeInfoToLogfileAFn = void (*)(const char* file, int32_t line, const char* text, int32_t level);
// Writes the bytes in hexadecimal.
using RuntimeInfoToLogfileBinaryFn = void (*)(const char* file, int32_t line, const void* data, uint32_t size,
                                              int32_t level);
// Writes a printf-style text.
using RuntimeInfoToLogfileArglistFn = void (*)(const char* file, int32_t line, int32_t level, const char* format,
                                               va_list args);
using GetLoggingLevelFn = int32_t (*)();
using SetLoggingLevelFn = void (*)(int32_t level);
