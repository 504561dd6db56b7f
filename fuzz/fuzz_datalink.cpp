// Data link files written by users: the input is the file's bytes.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "adodb/connstr.h"
#include "adodb/cursor.h"
#include "oledb/datalink.h"

namespace {

// mkstemp replaces the X characters in place, so this must be a writable array; afterwards it
// holds the real name, which RemoveScratch unlinks.
char g_scratch[] = "/tmp/vxfuzz-udl-XXXXXX";

void RemoveScratch() { unlink(g_scratch); }

// This process's own file, made once and removed at exit.
std::string ScratchPath()
{
    // The static initializer runs on the first call only, so one exit handler is registered and
    // later inputs reuse the same file.
    static const std::string path = [] {
        const int fd = mkstemp(g_scratch);
        if (fd < 0) std::abort();
        close(fd);
        std::atexit(RemoveScratch);
        return std::string(g_scratch);
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = ScratchPath();
    // Mode "wb" truncates, so a short input keeps no tail of a longer one before it.
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) std::abort();
    if (size) std::fwrite(data, 1, size, file);
    std::fclose(file);

    std::u16string connectionString;
    if (FAILED(oledb::ReadDataLinkFile(path, connectionString))) return 0;
    try {
        dbprov::ConnectionKeys keys = adocore::ParseConnectionString(connectionString);
        // Widening char by char is exact here because the path is plain ASCII.
        keys.set(u"File Name", std::u16string(path.begin(), path.end()));
        std::u16string description;
        oledb::ExpandDataLinkFile(keys, description);
    } catch (const adocore::EngineError&) {
    }
    return 0;
}
