/*
 * Loads a whole file into a string in blocks, byte for byte, and turns each failure into one error
 * text.
 */
#include "textfile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace vxdb {

bool ReadTextFile(const std::string& path, std::string& text, std::string& error)
{
    const auto refuse = [&](int code) {
        error = "cannot read " + path + ": " + std::strerror(code);
        return false;
    };
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) return refuse(errno);
    // A directory opens; its first read would fail with EISDIR.
    struct stat info {};
    if (fstat(fileno(file.get()), &info) == 0 && S_ISDIR(info.st_mode)) return refuse(EISDIR);
    // Cleared only once the file is open, so a refusal before this leaves the caller's text as it
    // was.
    text.clear();
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), file.get())) > 0;) text.append(buffer, n);
    // fread answers 0 both at the end and on an error; only ferror tells them apart.
    if (std::ferror(file.get())) return refuse(errno ? errno : EIO);
    return true;
}

}  // namespace vxdb
