// Out-parameters of a component's methods: E_POINTER for a null address,
// else the value stored and S_OK.
#pragma once

#include <string_view>

#include "com/bstr.h"
#include "com/hresult.h"

template <class T>
HRESULT PutOut(T* out, T value)
{
    if (!out) return E_POINTER;
    *out = value;
    return S_OK;
}

// A new BSTR of the text, which the caller frees; E_OUTOFMEMORY without one.
inline HRESULT PutOutText(std::u16string_view text, BSTR* out)
{
    if (!out) return E_POINTER;
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}
