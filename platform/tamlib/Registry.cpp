/*
 * Opens one registry key in the constructor, reads text values from it on request and closes it in
 * the destructor. A failed open leaves a null handle, which makes reads return empty text.
 */
#include "tamlib/Registry.h"

#include <vector>

#include "win32/lasterror.h"

namespace TamLib500 {

Registry::Registry(const SWCharString& base, const SWCharString& subkey, HKEY root, REGSAM access)
{
    SWCharString path = base;
    if (!subkey.isEmpty()) path += u"\\" + subkey;
    if (RegOpenKeyExW(root, path, 0, access, &key_) != ERROR_SUCCESS) key_ = nullptr;
}

Registry::~Registry()
{
    if (key_) RegCloseKey(key_);
}

SWCharString Registry::ReadValue(const SWCharString& name) const
{
    if (!key_) return {};
    DWORD size = 0;
    // This first call passes no buffer and only asks for the size in bytes. Stopping below one
    // WCHAR keeps the length minus one further down from wrapping at zero.
    if (RegQueryValueExW(key_, name, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS || size < sizeof(WCHAR)) return {};
    std::vector<WCHAR> buffer(size / sizeof(WCHAR));
    if (RegQueryValueExW(key_, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer.data()), &size) != ERROR_SUCCESS) {
        return {};
    }
    return SWCharString(buffer.data(), size / sizeof(WCHAR) - 1);
}

}  // namespace TamLib500
