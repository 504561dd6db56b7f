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
            std::string pattern = base && base[0] == '/' ? base : "/tmp";
            while (pattern.size() > 1 && pattern.back() == '/') pattern.pop_back();
            pattern += "/vxdb-XXXXXX";
            if (mkdtemp(pattern.data())) path_ = pattern + "/";
        });
        return path_;
    }
    ~PrivateTempDir()
    {
        if (!path_.empty()) rmdir(path_.c_str());
    }

private:
    std::once_flag once_;
    std::string path_;
};

PrivateTempDir g_tempDir;

}  // namespace

bool SFile::open(std::u16string_view name, bool forWriting)
{
    close();
    const int fd = ::open(ToUtf8(name).c_str(), (forWriting ? O_RDWR : O_RDONLY) | O_CLOEXEC);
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
    if (dir.empty() || prefix.find(u'/') != std::u16string_view::npos || suffix.find(u'/') != std::u16string_view::npos)
        return SWCharString();
    const std::string tail = ToUtf8(suffix);
    std::string path = dir + ToUtf8(prefix) + "XXXXXX" + tail;
    const int fd = mkostemps(path.data(), static_cast<int>(tail.size()), O_CLOEXEC);
    if (fd < 0) return SWCharString();
    ::close(fd);
    return SWCharString(FromUtf8(path));
}

bool SFileSys::remove(std::u16string_view path) { return unlink(ToUtf8(path).c_str()) == 0; }

bool SFileSys::renameFile(std::u16string_view from, std::u16string_view to)
{
    return renameat2(AT_FDCWD, ToUtf8(from).c_str(), AT_FDCWD, ToUtf8(to).c_str(), RENAME_NOREPLACE) == 0;
}

SWCharString SEnv::GetEnv(std::u16string_view name)
{
    if (name.empty()) return SWCharString();
    const char* value = getenv(ToUtf8(name).c_str());
    return value ? SWCharString(FromUtf8(value)) : SWCharString();
}

}  // namespace TamLib500
