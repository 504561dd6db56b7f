/*
 * Answers the version query from uname and holds one error mode for the whole process. The three
 * version numbers come from successive NextVersionNumber calls that advance a shared position
 * through the release text, so their order matters.
 */
#include "win32/version.h"

#include <sys/utsname.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iterator>
#include <string>

#include "tamlib/strconv.h"
#include "win32/lasterror.h"

namespace {

std::atomic<UINT> g_errorMode{0};

// Reads the leading decimal number at `pos` and moves past it and one dot.
DWORD NextVersionNumber(const char*& pos)
{
    char* end = nullptr;
    const unsigned long value = std::strtoul(pos, &end, 10);
    // Without digits the position stays put and the answer is 0: "6.1-rc" gives 6, 1 and 0.
    if (end == pos) return 0;
    pos = *end == '.' ? end + 1 : end;
    return static_cast<DWORD>(value);
}

}  // namespace

BOOL GetVersionExW(LPOSVERSIONINFOW info)
{
    if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    utsname names{};
    if (uname(&names) != 0) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    const char* pos = names.release;
    info->dwMajorVersion = NextVersionNumber(pos);
    info->dwMinorVersion = NextVersionNumber(pos);
    info->dwBuildNumber = NextVersionNumber(pos);
    info->dwPlatformId = VER_PLATFORM_POSIX;
    const std::u16string text = TamLib500::FromUtf8(std::string(names.sysname) + " " + names.release);
    // Longer text is cut to 127 characters, which leaves the last of the 128 places for the NUL.
    const size_t n = std::min(text.size(), std::size(info->szCSDVersion) - 1);
    text.copy(info->szCSDVersion, n);
    info->szCSDVersion[n] = u'\0';
    return TRUE;
}

// Stores the new mode and answers the previous one in a single atomic step, so concurrent callers
// do not lose a value between them.
UINT SetErrorMode(UINT mode) { return g_errorMode.exchange(mode); }
