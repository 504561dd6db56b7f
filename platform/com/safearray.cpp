/*
 * Builds one-dimensional arrays whose descriptor is embedded in a larger private block, so that
 * the element type can be found again from the public pointer. SafeArrayCreate fixes type, size
 * and bound, and the copy, put, get and destroy routines branch on the stored type to treat an
 * element as a VARIANT, a BSTR or plain bytes. The array owns its elements: put and get both copy.
 * Callers that work on the raw data bracket it with SafeArrayAccessData and SafeArrayUnaccessData,
 * whose count makes SafeArrayDestroy refuse.
 */
#include "com/safearray.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "com/bstr.h"
#include "com/com.h"

namespace {

// The element type travels just before the descriptor.
struct ArrayBlock {
    VARTYPE vt;
    // Callers hold the address of this member, not of the block, so it must not be freed directly.
    SAFEARRAY array;
};

// The lock count sits in the public descriptor as a plain integer; threads
// that lock the same array change it atomically in place.
std::atomic_ref<uint32_t> Locks(SAFEARRAY* array)
{
    // atomic_ref needs its target suitably aligned; checking both the struct and the field's
    // offset proves that at compile time.
    static_assert(alignof(SAFEARRAY) >= std::atomic_ref<uint32_t>::required_alignment &&
                  offsetof(SAFEARRAY, cLocks) % std::atomic_ref<uint32_t>::required_alignment == 0);
    return std::atomic_ref<uint32_t>(array->cLocks);
}

ArrayBlock* BlockOf(SAFEARRAY* array)
{
    // Steps back from the member to the block around it. This works only for descriptors that
    // SafeArrayCreate made; one built elsewhere has no block in front of it.
    return reinterpret_cast<ArrayBlock*>(reinterpret_cast<char*>(array) - offsetof(ArrayBlock, array));
}

uint32_t ElementSize(VARTYPE vt)
{
    switch (vt) {
    case VT_VARIANT: return sizeof(VARIANT);
    case VT_BSTR: return sizeof(BSTR);
    case VT_UI1: return 1;
    // Zero marks an unsupported element type, which SafeArrayCreate turns into a null result.
    default: return 0;
    }
}

uint16_t Features(VARTYPE vt)
{
    switch (vt) {
    case VT_VARIANT: return FADF_HAVEVARTYPE | FADF_VARIANT;
    case VT_BSTR: return FADF_HAVEVARTYPE | FADF_BSTR;
    default: return FADF_HAVEVARTYPE;
    }
}

void ClearElements(SAFEARRAY* array, VARTYPE vt)
{
    if (!array->pvData) return;
    const uint32_t count = array->rgsabound[0].cElements;
    if (vt == VT_VARIANT) {
        auto* items = static_cast<VARIANT*>(array->pvData);
        for (uint32_t i = 0; i < count; ++i) VariantClear(&items[i]);
    } else if (vt == VT_BSTR) {
        auto* items = static_cast<BSTR*>(array->pvData);
        for (uint32_t i = 0; i < count; ++i) {
            SysFreeString(items[i]);
            // Leaves no dangling pointer in the slot after its text is freed.
            items[i] = nullptr;
        }
    }
}

HRESULT ElementAddress(SAFEARRAY* array, const LONG* indices, void*& element)
{
    if (!array || !indices) return E_INVALIDARG;
    // Widened to 64 bits because the distance between two LONGs can exceed 32 bits. With lower
    // bound 1 and index 3 the offset is 2, so the element starts two element sizes into the data.
    const int64_t offset = static_cast<int64_t>(indices[0]) - array->rgsabound[0].lLbound;
    if (offset < 0 || offset >= array->rgsabound[0].cElements) return DISP_E_BADINDEX;
    element = static_cast<char*>(array->pvData) + offset * array->cbElements;
    return S_OK;
}

}  // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* bounds)
{
    const uint32_t size = ElementSize(vt);
    if (!bounds || dims != 1 || size == 0) return nullptr;
    const SAFEARRAYBOUND b = bounds[0];
    // The last index must fit a LONG: lower bound 2147483647 allows one element but not two. An
    // empty array has no last index and skips the test.
    if (b.cElements > 0 && static_cast<int64_t>(b.lLbound) + b.cElements - 1 > INT32_MAX) return nullptr;
    auto* block = new (std::nothrow) ArrayBlock{};
    if (!block) return nullptr;
    if (b.cElements > 0) {
        // Zeroed memory is already a valid set of empty VARIANTs or null BSTRs, so elements never
        // written can still be cleared. An empty array keeps pvData null.
        block->array.pvData = std::calloc(b.cElements, size);
        if (!block->array.pvData) {
            delete block;
            return nullptr;
        }
    }
    block->vt = vt;
    block->array.cDims = 1;
    block->array.fFeatures = Features(vt);
    block->array.cbElements = size;
    block->array.rgsabound[0] = b;
    return &block->array;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements)
{
    const SAFEARRAYBOUND bound{elements, lowerBound};
    return SafeArrayCreate(vt, 1, &bound);
}

HRESULT SafeArrayDestroy(SAFEARRAY* array)
{
    if (!array) return E_INVALIDARG;
    // Tested before anything is freed, so a refused array stays whole and can be destroyed after
    // its last unlock.
    if (Locks(array).load() > 0) return DISP_E_ARRAYISLOCKED;
    ArrayBlock* block = BlockOf(array);
    ClearElements(array, block->vt);
    std::free(array->pvData);
    delete block;
    return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** copy)
{
    if (!array || !copy) return E_INVALIDARG;
    *copy = nullptr;
    const VARTYPE vt = BlockOf(array)->vt;
    // The copy starts with a lock count of zero even when the source is locked.
    SAFEARRAY* result = SafeArrayCreate(vt, 1, array->rgsabound);
    if (!result) return E_OUTOFMEMORY;
    const uint32_t count = array->rgsabound[0].cElements;
    HRESULT hr = S_OK;
    if (vt == VT_VARIANT) {
        auto* from = static_cast<VARIANT*>(array->pvData);
        auto* to = static_cast<VARIANT*>(result->pvData);
        // Stops at the first failure; the elements not reached are still zeroed, so destroying the
        // partial copy below is valid.
        for (uint32_t i = 0; i < count && SUCCEEDED(hr); ++i) hr = VariantCopy(&to[i], &from[i]);
    } else if (vt == VT_BSTR) {
        auto* from = static_cast<BSTR*>(array->pvData);
        auto* to = static_cast<BSTR*>(result->pvData);
        for (uint32_t i = 0; i < count && SUCCEEDED(hr); ++i) {
            to[i] = CopyBstr(from[i]);
            // A null element copies to null, which is no error; only a null copy of a real text
            // means that memory ran out.
            if (from[i] && !to[i]) hr = E_OUTOFMEMORY;
        }
    } else if (count > 0) {
        std::memcpy(result->pvData, array->pvData, static_cast<size_t>(count) * array->cbElements);
    }
    if (FAILED(hr)) {
        SafeArrayDestroy(result);
        return hr;
    }
    *copy = result;
    return S_OK;
}

HRESULT SafeArrayPutElement(SAFEARRAY* array, const LONG* indices, void* value)
{
    void* element = nullptr;
    const HRESULT hr = ElementAddress(array, indices, element);
    if (FAILED(hr)) return hr;
    switch (BlockOf(array)->vt) {
    case VT_VARIANT:
        if (!value) return E_INVALIDARG;
        return VariantCopy(static_cast<VARIANT*>(element), static_cast<VARIANT*>(value));
    case VT_BSTR: {
        // Copied before the old text is freed, because value may be the very BSTR the slot holds.
        BSTR copy = CopyBstr(static_cast<BSTR>(value));
        if (value && !copy) return E_OUTOFMEMORY;
        auto* slot = static_cast<BSTR*>(element);
        SysFreeString(*slot);
        *slot = copy;
        return S_OK;
    }
    default:
        if (!value) return E_INVALIDARG;
        std::memcpy(element, value, array->cbElements);
        return S_OK;
    }
}

HRESULT SafeArrayGetElement(SAFEARRAY* array, const LONG* indices, void* value)
{
    if (!value) return E_INVALIDARG;
    void* element = nullptr;
    const HRESULT hr = ElementAddress(array, indices, element);
    if (FAILED(hr)) return hr;
    switch (BlockOf(array)->vt) {
    case VT_VARIANT: {
        auto* out = static_cast<VARIANT*>(value);
        // VariantCopy clears its destination first, so the caller's possibly uninitialized VARIANT
        // is made empty beforehand.
        VariantInit(out);
        return VariantCopy(out, static_cast<VARIANT*>(element));
    }
    case VT_BSTR: {
        const BSTR source = *static_cast<BSTR*>(element);
        BSTR copy = CopyBstr(source);
        if (source && !copy) return E_OUTOFMEMORY;
        *static_cast<BSTR*>(value) = copy;
        return S_OK;
    }
    default:
        std::memcpy(value, element, array->cbElements);
        return S_OK;
    }
}

HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data)
{
    if (!array || !data) return E_INVALIDARG;
    // Locks nest: each successful call needs its own SafeArrayUnaccessData before the array can be
    // destroyed.
    ++Locks(array);
    *data = array->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array)
{
    if (!array) return E_INVALIDARG;
    auto locks = Locks(array);
    for (uint32_t held = locks.load(); held != 0;) {
        // Swapping only from a nonzero count keeps it from wrapping below zero when threads unlock
        // at once. A failed swap reloads held, and the loop tests it again.
        if (locks.compare_exchange_weak(held, held - 1)) return S_OK;
    }
    return E_UNEXPECTED;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound)
{
    if (!array || !bound) return E_INVALIDARG;
    // Dimensions are numbered from 1, so 0 is refused too.
    if (dim != 1) return DISP_E_BADINDEX;
    *bound = array->rgsabound[0].lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound)
{
    if (!array || !bound) return E_INVALIDARG;
    if (dim != 1) return DISP_E_BADINDEX;
    // An empty array answers one below its lower bound.
    *bound = static_cast<LONG>(static_cast<int64_t>(array->rgsabound[0].lLbound) + array->rgsabound[0].cElements - 1);
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* array) { return array ? array->cDims : 0; }

UINT SafeArrayGetElemsize(SAFEARRAY* array) { return array ? array->cbElements : 0; }

HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt)
{
    if (!array || !vt) return E_INVALIDARG;
    *vt = BlockOf(array)->vt;
    return S_OK;
}
