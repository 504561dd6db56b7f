// Files and temporary files. Paths are POSIX paths in UTF-16; the file system
// sees them as UTF-8. A name holding a NUL is refused: the system would cut it.
#pragma once

#include <string_view>

#include "tamlib/SWCharString.h"

namespace TamLib500 {

// One open file descriptor and the name it was opened with; closed when the
// object goes.
class SFile {
public:
    SFile() = default;
    ~SFile() { close(); }
    SFile(const SFile&) = delete;
    SFile& operator=(const SFile&) = delete;

    // Opens an existing file for reading, or for reading and writing; false
    // (and closed) when that fails.
    bool open(std::u16string_view name, bool forWriting);
    void close();

    bool isOpened() const { return fd_ >= 0; }
    // The name of the open file; empty when closed.
    const SWCharString& getFilename() const { return name_; }

private:
    int fd_ = -1;
    SWCharString name_;
};

class SFileSys {
public:
    // The process's private temporary directory (mode 0700, made on first use
    // under $TMPDIR when that is an absolute path, else under /tmp), with a
    // trailing "/"; empty when it cannot be made. It is removed at exit when
    // it is empty.
    static SWCharString getTempDirname();
    // Creates a new empty file (mode 0600) in that directory whose name starts
    // with `prefix` and ends with `suffix`, and returns its path; empty when
    // that fails or either holds a "/". The caller removes the file.
    static SWCharString getTempFilename(std::u16string_view prefix, std::u16string_view suffix = {});
    // Removes a file (not a directory).
    static bool remove(std::u16string_view path);
    // Moves a file; fails rather than replace an existing destination.
    static bool renameFile(std::u16string_view from, std::u16string_view to);
};

class SEnv {
public:
    // The variable's value; empty when it is unset.
    static SWCharString GetEnv(std::u16string_view name);
};

}  // namespace TamLib500
