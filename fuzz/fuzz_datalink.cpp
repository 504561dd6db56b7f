// Data link files written by users: the input is the file's bytes.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "adodb/connstr.h"
#include "adodb/cursor.h"
#include "oledb/datalink.h"

namespace {

std::string ScratchPath()
{
    static const std::string path = [] {
        char name[] = "/tmp/vxfuzz-udl-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) std::abort();
        close(fd);
        return std::string(name);
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = ScratchPath();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) std::abort();
    if (size) std::fwrite(data, 1, size, file);
    std::fclose(file);

    std::u16string connectionString;
    if (FAILED(oledb::ReadDataLinkFile(path, connectionString))) return 0;
    try {
        dbprov::ConnectionKeys keys = adocore::ParseConnectionString(connectionString);
        keys.set(u"File Name", std::u16string(path.begin(), path.end()));
        std::u16string description;
        oledb::ExpandDataLinkFile(keys, description);
    } catch (const adocore::EngineError&) {
    }
    return 0;
}
