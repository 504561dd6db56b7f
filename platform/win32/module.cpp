/*
 * Maps the Win32 module calls onto the dynamic loader, converting names between UTF-16 and UTF-8
 * and turning loader failures into last-error codes. The loader's handle passes through unchanged
 * from loading to symbol lookup, path query and release; null stands for the main program only in
 * GetModuleFileNameW.
 */
#include "win32/module.h"

#include <dlfcn.h>
#include <link.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "tamlib/strconv.h"
#include "win32/lasterror.h"

namespace {

// The main program's path, which the loader does not name.
std::string ProgramPath()
{
    std::string path(256, '\0');
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
        if (n < 0) return {};
        // readlink cuts silently and adds no NUL, so a result that fills the buffer may be
        // incomplete. With 256 bytes, 255 is accepted, while 256 leads to another try with 512.
        if (static_cast<size_t>(n) < path.size()) {
            path.resize(static_cast<size_t>(n));
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// Resolves a relative name against the current directory at the time of the call, and answers the
// name as given when that fails. realpath allocates the result, hence the free.
std::string AbsolutePath(const char* path)
{
    if (path[0] == '/') return path;
    char* resolved = realpath(path, nullptr);
    if (!resolved) return path;
    std::string result(resolved);
    free(resolved);
    return result;
}

}  // namespace

HMODULE LoadLibraryExW(LPCWSTR fileName, HANDLE file, DWORD /*flags*/)
{
    if (!fileName || file) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::string path = TamLib500::ToUtf8(fileName);
    // RTLD_NOW makes unresolved symbols fail here instead of at a first call; RTLD_LOCAL keeps the
    // module's symbols from resolving references in modules loaded later.
    void* handle = path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) SetLastError(ERROR_MOD_NOT_FOUND);
    return handle;
}

HMODULE LoadLibraryW(LPCWSTR fileName) { return LoadLibraryExW(fileName, nullptr, 0); }

FARPROC GetProcAddress(HMODULE module, LPCSTR procName)
{
    if (!module || !procName) {
        SetLastError(module ? ERROR_PROC_NOT_FOUND : ERROR_INVALID_HANDLE);
        return nullptr;
    }
    void* symbol = dlsym(module, procName);
    if (!symbol) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

BOOL FreeLibrary(HMODULE module)
{
    if (!module || dlclose(module) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size)
{
    if (!fileName || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::string path;
    if (module) {
        link_map* map = nullptr;
        if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map) {
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
        // The loader leaves the main program's name empty, so its handle gets the same path as a
        // null module.
        path = map->l_name && map->l_name[0] ? AbsolutePath(map->l_name) : ProgramPath();
    } else {
        path = ProgramPath();
    }
    if (path.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    const std::u16string wide = TamLib500::FromUtf8(path);
    // An equal length is already too small, because the NUL needs a place: a 10-character path
    // with size 10 is cut to 9 characters plus NUL and answers 10.
    if (wide.size() >= size) {
        wide.copy(fileName, size - 1);
        fileName[size - 1] = u'\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    wide.copy(fileName, wide.size());
    fileName[wide.size()] = u'\0';
    return static_cast<DWORD>(wide.size());
}

BOOL GetModuleHandleExW(DWORD flags, LPCWSTR name, HMODULE* module)
{
    if (!module) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *module = nullptr;
    if (!(flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    Dl_info info{};
    link_map* map = nullptr;
    // Here `name` is used purely as an address and its text is not read. The lookup fails when no
    // loaded object contains it.
    if (!name || dladdr1(name, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 || !map) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    // The loader's handle of a shared object is its link map.
    *module = map;
    return TRUE;
}
