// The reusable IUnknown implementation. A class derives from ComObject<I...>
// with the interfaces it implements, each carrying a static `interfaceId`
// and, when it extends another interface than IUnknown, `using
// ParentInterface = ...` so that the parent's id is answered as well.
// Objects start with one reference, owned by whoever called `new`.
#pragma once

#include <atomic>
#include <new>
#include <type_traits>

#include "com/guid.h"

template <class I>
concept ComHasParentInterface = requires { typename I::ParentInterface; };

template <class... Interfaces>
class ComObject : public Interfaces... {
public:
    ComObject() = default;
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown) {
            *ppv = static_cast<IUnknown*>(static_cast<FirstInterface*>(this));
        } else {
            (findInterface<Interfaces>(riid, ppv) || ...);
        }
        if (!*ppv) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG Release() override
    {
        const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete this;
        return left;
    }

protected:
    virtual ~ComObject() = default;

private:
    template <class First, class...>
    struct FirstOf {
        using type = First;
    };
    using FirstInterface = typename FirstOf<Interfaces...>::type;

    // Matches the interface or any of its parents but IUnknown.
    template <class I, class Via>
    bool matchChain(REFIID riid, void** ppv)
    {
        if (riid == I::interfaceId) {
            *ppv = static_cast<I*>(static_cast<Via*>(this));
            return true;
        }
        if constexpr (ComHasParentInterface<I>) {
            if constexpr (!std::is_same_v<typename I::ParentInterface, IUnknown>)
                return matchChain<typename I::ParentInterface, Via>(riid, ppv);
        }
        return false;
    }
    template <class I>
    bool findInterface(REFIID riid, void** ppv)
    {
        return matchChain<I, I>(riid, ppv);
    }

    std::atomic<ULONG> refs_{1};
};

// A creation function for the class registry (objbase.h): makes a T and hands
// out the interface asked for.
template <class T>
HRESULT CreateComObject(REFIID riid, void** ppv)
{
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    T* object = nullptr;
    try {
        object = new T();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    const HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
}
