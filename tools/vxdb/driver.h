// The driver module as a host sees it: loaded with dlopen, its exports bound
// by name.
#pragma once

#include <string>

namespace vxdb {

class Driver {
public:
    // Loads the module; on failure `error()` says why and `loaded()` is false.
    explicit Driver(const std::string& path);
    ~Driver();
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    bool loaded() const { return handle_ != nullptr; }
    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }

    // The export of that name as a function pointer of type Fn, or null (with
    // `error()` naming it) when the module lacks it.
    template <class Fn>
    Fn bind(const char* name)
    {
        return reinterpret_cast<Fn>(lookUp(name));
    }

private:
    void* lookUp(const char* name);

    std::string path_;
    std::string error_;
    void* handle_ = nullptr;
};

// Binds the export declared as `name` in the shared headers, typed from its
// declaration.
#define VXDB_BIND(driver, name) (driver).bind<decltype(&::name)>(#name)

// The folder of this program, with its trailing "/".
std::string ProgramFolder();

}  // namespace vxdb
