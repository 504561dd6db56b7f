/*
 * Loads a shared module, looks up its exports by name and keeps the last failure as text; it also
 * finds the folder of the running program.
 */
#include "driver.h"

#include <dlfcn.h>
#include <unistd.h>

#include <vector>

namespace vxdb {

Driver::Driver(const std::string& path) : path_(path)
{
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = dlerror();
        error_ = why ? why : "cannot load " + path;
    }
}

Driver::~Driver()
{
    if (handle_) dlclose(handle_);
}

void* Driver::lookUp(const char* name)
{
    if (!handle_) return nullptr;
    void* symbol = dlsym(handle_, name);
    if (!symbol) error_ = path_ + " has no export " + name;
    return symbol;
}

std::string ProgramFolder()
{
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return "./";
        // readlink cuts a long path without notice, so a full buffer counts as cut and is tried
        // again at twice the size.
        if (static_cast<size_t>(n) < buffer.size()) {
            std::string path(buffer.data(), static_cast<size_t>(n));
            return path.substr(0, path.rfind('/') + 1);
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace vxdb
