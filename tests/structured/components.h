// The two structured-column components as the driver reaches them: created
// by class id, their texts read back as UTF-8.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "com/bstr.h"
#include "com/errorinfo.h"
#include "com/objbase.h"
#include "tamlib/strconv.h"
#include "udtmeta/udtmetadata.h"
#include "xmlschema/xmlschema.h"

namespace vxtest {

template <class I>
I* CreateComponent(REFCLSID clsid)
{
    I* object = nullptr;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, I::interfaceId, reinterpret_cast<void**>(&object)), S_OK);
    return object;
}

// Releases on scope exit.
template <class I>
struct Held {
    I* p = nullptr;
    Held() = default;
    explicit Held(I* object) : p(object) {}
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held()
    {
        if (p) p->Release();
    }
    I* operator->() const { return p; }
    I** out() { return &p; }
};

inline std::string TakeUtf8(BSTR text)
{
    std::string out = text ? TamLib500::ToUtf8(std::u16string_view(text, SysStringLen(text))) : std::string();
    SysFreeString(text);
    return out;
}

// The description of this thread's error object, which is taken.
inline std::string LastComError()
{
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) != S_OK || !info) return {};
    BSTR description = nullptr;
    info->GetDescription(&description);
    info->Release();
    return TakeUtf8(description);
}

struct Bstr {
    explicit Bstr(const std::string& utf8)
    {
        const std::u16string text = TamLib500::FromUtf8(utf8);
        b = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    }
    ~Bstr() { SysFreeString(b); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    BSTR b = nullptr;
};

}  // namespace vxtest
