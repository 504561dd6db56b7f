// Logger modules that differ from the real one in one point: one lacks
// GetLoggingLevel, one lacks InitializeLogger, one stays inside every trace
// call for a while. They append what they are given to the file named by
// VXTEST_FAKE_LOG.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>

#include "tamlib/strconv.h"
#include "vxdb_shared/dbexport.h"
#include "vxdb_shared/vxlogger.h"

namespace {

void Append(const std::string& line)
{
    const char* path = std::getenv("VXTEST_FAKE_LOG");
    if (!path) return;
    std::ofstream(path, std::ios::app) << line << "\n";
}

}  // namespace

#ifndef FAKE_LOGGER_NOINIT
VXDB_EXPORT void InitializeLogger(uint8_t* assertsEnabled, int32_t, void*)
{
    *assertsEnabled = 1;
    Append("init");
}
#endif

VXDB_EXPORT int32_t AssertToLogfile(const char*, int32_t, const char* expression)
{
    Append(std::string("assert ") + expression);
    return 1;
}

VXDB_EXPORT void RuntimeInfoToLogfile(const char*, int32_t, const WCHAR* text, int32_t level)
{
#ifdef FAKE_LOGGER_SLOW
    usleep(2000);
#endif
    Append("trace " + std::to_string(level) + " " + TamLib500::ToUtf8(text));
}

#ifndef FAKE_LOGGER_NOLEVEL
VXDB_EXPORT int32_t GetLoggingLevel() { return 50; }
#endif
