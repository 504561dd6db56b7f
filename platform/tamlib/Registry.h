// The utility library's registry reader: one key opened for its lifetime.
#pragma once

#include "tamlib/SWCharString.h"
#include "win32/registry.h"

namespace TamLib500 {

class Registry {
public:
    // Opens base, then "\" and subkey when one is given, under the root key.
    Registry(const SWCharString& base, const SWCharString& subkey, HKEY root, REGSAM access = KEY_READ);
    ~Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    // The value's text; empty when the key or the value is missing.
    SWCharString ReadValue(const SWCharString& name) const;

private:
    HKEY key_ = nullptr;
};

}  // namespace TamLib500
