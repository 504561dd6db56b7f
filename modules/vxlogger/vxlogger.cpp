// The product's logger module: appends trace lines and assertion reports to
// one log file. Its settings are values under the product key (machine
// scope): "LoggerFile" (the log file; nothing is written without it),
// "LoggerLevel" (lines of a level up to this are written; 0 when missing) and
// "LoggerAsserts" ("1", "yes" or "true" turns assertion reports on).
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "tamlib/Registry.h"
#include "tamlib/strconv.h"
#include "vxdb_shared/dbexport.h"
#include "vxdb_shared/vxlogger.h"

using TamLib500::SWCharString;

namespace {

// Formats trace and assertion records and appends them to one log file shared by all threads of
// the process. InitializeLogger reads the settings, opens the file and sets the level; until then
// the descriptor is -1 and records are dropped. The RuntimeInfo functions test the level through
// Writes before they compose a text, then pass it to WriteLine, as AssertToLogfile does without a
// level test. This mutex guards the descriptor, while the level is atomic and read without it.
std::mutex g_fileLock;
// -1 means no open file. Read or change it only while holding g_fileLock.
int g_fd = -1;
std::atomic<int32_t> g_level{0};

bool IsOn(const SWCharString& value)
{
    return value.compareNoCase(u"1") == 0 || value.compareNoCase(u"yes") == 0 || value.compareNoCase(u"true") == 0;
}

// Reads leading digits and ignores what follows: "3abc" gives 3, while "abc", an empty text or a
// number beyond int32_t gives 0.
int32_t ParseLevel(const SWCharString& value)
{
    const std::string text = value.toUtf8();
    char* end = nullptr;
    // strtol sets errno on overflow but does not reset it on success, so an older ERANGE would
    // otherwise reject a good number.
    errno = 0;
    const long level = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || errno == ERANGE || level < INT32_MIN || level > INT32_MAX) return 0;
    return static_cast<int32_t>(level);
}

std::string Timestamp()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(millis));
    return text;
}

// One line: time, thread, level, source, text. Line ends inside the text
// become spaces so that a record is always one line.
void WriteLine(const std::string& level, const char* file, int32_t line, std::string text)
{
    for (auto& c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    // The record is built before the lock is taken, which keeps the lock short; two threads may
    // therefore write their records in a slightly different order than their timestamps.
    std::string record = Timestamp() + " " + std::to_string(static_cast<long>(syscall(SYS_gettid))) + " " + level +
                         " " + (file ? file : "?") + ":" + std::to_string(line) + " " + text + "\n";
    std::lock_guard<std::mutex> guard(g_fileLock);
    if (g_fd < 0) return;
    size_t done = 0;
    // write may accept only part of the record, so the loop goes on from done. Holding the lock
    // throughout keeps other threads from writing into the middle of a record.
    while (done < record.size()) {
        const ssize_t n = write(g_fd, record.data() + done, record.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A failed write drops the rest of the record without telling the caller.
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

std::string LevelName(int32_t level) { return "L" + std::to_string(level); }

// With a level of 2, lines of level 2, 1, 0 and below pass and level 3 does not.
bool Writes(int32_t level) { return level <= g_level.load(); }

// Closes the log file when the module is unloaded.
struct LogFile {
    // Resetting the descriptor makes a later WriteLine return early instead of writing to a closed
    // number that may have been reused.
    ~LogFile()
    {
        std::lock_guard<std::mutex> guard(g_fileLock);
        if (g_fd >= 0) close(g_fd);
        g_fd = -1;
    }
} g_logFile;

}  // namespace

// A level of 0 or more overrides the stored one; a negative level selects "LoggerLevel". May be
// called again: the previous file is closed first.
VXDB_EXPORT void InitializeLogger(uint8_t* assertsEnabled, int32_t level, void* /*context*/)
{
    const TamLib500::Registry settings(PRODUCT_REGISTRY_KEY, u"", HKEY_LOCAL_MACHINE);
    const SWCharString file = settings.ReadValue(u"LoggerFile");
    const bool asserts = IsOn(settings.ReadValue(u"LoggerAsserts"));
    bool opened = false;
    {
        // This block must end before the WriteLine below, which locks the same non-recursive mutex
        // and would otherwise deadlock.
        std::lock_guard<std::mutex> guard(g_fileLock);
        if (g_fd >= 0) close(g_fd);
        g_fd = file.isEmpty() ? -1 : open(file.toUtf8().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        opened = g_fd >= 0;
    }
    // Without a file nothing is written, so callers need not compose texts.
    g_level = !opened ? 0 : level >= 0 ? level : ParseLevel(settings.ReadValue(u"LoggerLevel"));
    if (assertsEnabled) *assertsEnabled = opened && asserts ? 1 : 0;
    WriteLine("INFO", __FILE__, __LINE__,
              "vxlogger started: level " + std::to_string(g_level.load()) + ", assertions " +
                  (asserts ? "on" : "off"));
}

// Checks neither the level nor "LoggerAsserts"; that setting only reaches callers through
// assertsEnabled.
VXDB_EXPORT int32_t AssertToLogfile(const char* file, int32_t line, const char* expression)
{
    WriteLine("ASSERT", file, line, std::string("Assertion failed: ") + (expression ? expression : ""));
    return 1;
}

VXDB_EXPORT void RuntimeInfoToLogfile(const char* file, int32_t line, const WCHAR* text, int32_t level)
{
    if (Writes(level)) WriteLine(LevelName(level), file, line, text ? TamLib500::ToUtf8(text) : std::string());
}

VXDB_EXPORT void RuntimeInfoToLogfileA(const char* file, int32_t line, const char* text, int32_t level)
{
    if (Writes(level)) WriteLine(LevelName(level), file, line, text ? text : "");
}

// The bytes 0x0A 0xFF become "0a ff". Null data or a size of 0 still writes a line, with an empty
// text.
VXDB_EXPORT void RuntimeInfoToLogfileBinary(const char* file, int32_t line, const void* data, uint32_t size,
                                            int32_t level)
{
    if (!Writes(level)) return;
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string hex;
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (uint32_t i = 0; bytes && i < size; ++i) {
        if (i) hex += ' ';
        hex += DIGITS[bytes[i] >> 4];
        hex += DIGITS[bytes[i] & 0xF];
    }
    WriteLine(LevelName(level), file, line, hex);
}

VXDB_EXPORT void RuntimeInfoToLogfileArglist(const char* file, int32_t line, int32_t level, const char* format,
                                             va_list args)
{
    if (!Writes(level) || !format) return;
    // The measuring pass uses up its argument list, so it works on a copy and leaves args for the
    // formatting pass. For "abc" it returns 3, and the buffer gets 4 bytes to hold the terminator.
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n < 0) return;
    std::vector<char> text(static_cast<size_t>(n) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    WriteLine(LevelName(level), file, line, text.data());
}

VXDB_EXPORT int32_t GetLoggingLevel() { return g_level.load(); }

// Lasts until the next InitializeLogger call; raising the level without an open file still writes
// nothing.
VXDB_EXPORT void SetLoggingLevel(int32_t level) { g_level = level; }
