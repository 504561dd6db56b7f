/*
 * Wraps POSIX file calls for UTF-16 names, which pass through NativeName before they reach the
 * system. SFile owns one descriptor, while SFileSys creates, removes and renames files by path.
 * Temporary files go into one private directory that is made on first use and shared by the whole
 * process.
 */
#include "tamlib/SFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <mutex>
#include <string>

namespace TamLib500 {

namespace {

// Made once; removed at exit if nothing was left in it.
class PrivateTempDir {
public:
    const std::string& path()
    {
        std::call_once(once_, [this] {
            const char* base = getenv("TMPDIR");
            // An unset, empty or relative TMPDIR falls back to /tmp. Trailing slashes are then
            // cut, so "/var/tmp//" gives "/var/tmp/vxdb-XXXXXX".
            std::string pattern = base && base[0] == '/' ? base : "/tmp";
            while (pattern.size() > 1 && pattern.back() == '/') pattern.pop_back();
            pattern += "/vxdb-XXXXXX";
            // mkdtemp writes the chosen name over the X's in place. On failure path_ stays empty,
            // and call_once does not try again, so later calls see the empty path too.
            if (mkdtemp(pattern.data())) path_ = pattern + "/";
        });
        return path_;
    }
    ~PrivateTempDir()
    {
        // rmdir refuses a directory that still has entries, so files left by callers survive.
        if (!path_.empty()) rmdir(path_.c_str());
    }

private:
    std::once_flag once_;
    std::string path_;
};

PrivateTempDir g_tempDir;

// The file system's form of a name; false for a name holding a NUL, which the
// system would cut there and so act on another file.
bool NativeName(std::u16string_view name, std::string& out)
{
    if (name.find(u'\0') != std::u16string_view::npos) return false;
    out = ToUtf8(name);
    return true;
}

}  // namespace

bool SFile::open(std::u16string_view name, bool forWriting)
{
    close();
    std::string path;
    if (!NativeName(name, path)) return false;
    const int fd = ::open(path.c_str(), (forWriting ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) return false;
    fd_ = fd;
    name_ = SWCharString(name);
    return true;
}

void SFile::close()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    name_.empty();
}

SWCharString SFileSys::getTempDirname() { return SWCharString(FromUtf8(g_tempDir.path())); }

SWCharString SFileSys::getTempFilename(std::u16string_view prefix, std::u16string_view suffix)
{
    const std::string& dir = g_tempDir.path();
    std::string head, tail;
    if (dir.empty() || prefix.find(u'/') != std::u16string_view::npos || suffix.find(u'/') != std::u16string_view::npos ||
        !NativeName(prefix, head) || !NativeName(suffix, tail))
        return SWCharString();
    std::string path = dir + head + "XXXXXX" + tail;
    // mkostemps needs the suffix length in bytes to find the X's: ".tmp" gives 4. The length comes
    // from the UTF-8 tail because a UTF-16 count would differ for non-ASCII text.
    const int fd = mkostemps(path.data(), static_cast<int>(tail.size()), O_CLOEXEC);
    if (fd < 0) return SWCharString();
    ::close(fd);
    return SWCharString(FromUtf8(path));
}

bool SFileSys::remove(std::u16string_view path)
{
    std::string native;
    return NativeName(path, native) && unlink(native.c_str()) == 0;
}

bool SFileSys::renameFile(std::u16string_view from, std::u16string_view to)
{
    std::string source, target;
    // The system checks for an existing target and renames in one step, so no other process can
    // create the target in between.
    return NativeName(from, source) && NativeName(to, target) &&
           renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0;
}

SWCharString SEnv::GetEnv(std::u16string_view name)
{
    std::string native;
    if (name.empty() || !NativeName(name, native)) return SWCharString();
    const char* value = getenv(native.c_str());
    return value ? SWCharString(FromUtf8(value)) : SWCharString();
}

}  // namespace TamLib500
