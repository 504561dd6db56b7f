/*
 * Keeps one error object per thread and moves references to it between callers. SetErrorInfo
 * stores a reference in the thread-local slot, GetErrorInfo hands that reference out and empties
 * the slot, and SetComFailure builds, fills and stores an object in one step. The object's texts
 * are guarded by a mutex, while the slot needs none because each thread has its own.
 */
#include "com/errorinfo.h"

#include <mutex>
#include <string>

#include "com/bstr.h"
#include "com/unknown.h"

namespace {

class ErrorObject final : public ComObject<IErrorInfo, ICreateErrorInfo> {
public:
    HRESULT GetSource(BSTR* source) override { return get(source_, source); }
    HRESULT GetDescription(BSTR* description) override { return get(description_, description); }
    HRESULT SetSource(LPCOLESTR source) override { return set(source_, source); }
    HRESULT SetDescription(LPCOLESTR description) override { return set(description_, description); }

private:
    HRESULT get(const std::u16string& field, BSTR* out)
    {
        if (!out) return E_POINTER;
        std::lock_guard lock(mutex_);
        *out = SysAllocStringLen(field.data(), static_cast<UINT>(field.size()));
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT set(std::u16string& field, LPCOLESTR text)
    {
        std::lock_guard lock(mutex_);
        // A null text is stored as an empty string, so passing null also erases an earlier value.
        field = text ? text : u"";
        return S_OK;
    }

    std::mutex mutex_;
    std::u16string source_;
    std::u16string description_;
};

// Releases the thread's error object when the thread ends.
struct ThreadErrorSlot {
    IErrorInfo* info = nullptr;
    ~ThreadErrorSlot()
    {
        if (info) info->Release();
    }
};

thread_local ThreadErrorSlot g_threadError;

}  // namespace

HRESULT CreateErrorInfo(ICreateErrorInfo** created)
{
    return CreateComObject<ErrorObject>(IID_ICreateErrorInfo, reinterpret_cast<void**>(created));
}

HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info)
{
    if (reserved != 0) return E_INVALIDARG;
    // Taken before the old reference is dropped, so storing the object that is already in the slot
    // cannot destroy it.
    if (info) info->AddRef();
    IErrorInfo* old = g_threadError.info;
    g_threadError.info = info;
    if (old) old->Release();
    return S_OK;
}

HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info)
{
    if (!info) return E_POINTER;
    *info = nullptr;
    if (reserved != 0) return E_INVALIDARG;
    *info = g_threadError.info;
    // The slot's reference passes to the caller, so no AddRef is needed here.
    g_threadError.info = nullptr;
    return *info ? S_OK : S_FALSE;
}

HRESULT SetComFailure(HRESULT hr, LPCOLESTR source, LPCOLESTR description)
{
    ICreateErrorInfo* create = nullptr;
    IErrorInfo* info = nullptr;
    if (SUCCEEDED(CreateErrorInfo(&create)) && create) {
        create->SetSource(source);
        create->SetDescription(description);
        create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info));
        create->Release();
    }
    // If creation failed, info is still null and this clears the slot, so no older error is
    // mistaken for this one.
    SetErrorInfo(0, info);
    if (info) info->Release();
    return hr;
}
