// What the ADO objects share: raising errors, collection indexes, value
// arrays, provider calls under a time limit, and the conversion of failures
// that no connection records.
#include "adodb/adoobjects.h"

namespace adocore::objects {

// Throws hr as a _com_error that carries description and source. _com_error takes over the
// reference in info, so only create is released here. If the error object cannot be created, info
// stays null and the exception carries the HRESULT alone.
[[noreturn]] void Raise(HRESULT hr, const std::u16string& description, const std::u16string& source)
{
    ICreateErrorInfo* create = nullptr;
    IErrorInfo* info = nullptr;
    if (SUCCEEDED(CreateErrorInfo(&create)) && create) {
        create->SetSource(source.c_str());
        create->SetDescription(description.c_str());
        create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info));
        create->Release();
    }
    throw _com_error(hr, info);
}

// Takes the length from the BSTR and not from a terminator, so embedded null characters survive. A
// null BSTR becomes an empty string.
std::u16string Text(const _bstr_t& b)
{
    const WCHAR* p = b;
    return p ? std::u16string(p, b.length()) : std::u16string();
}

Index ReadIndex(const _variant_t& v)
{
    const VARIANT* p = &v;
    while (p->vt == (VT_BYREF | VT_VARIANT) && p->pvarVal)
        p = p->pvarVal;
    Index ix;
    if (p->vt == VT_BSTR) {
        ix.byName = true;
        ix.name = p->bstrVal ? std::u16string(p->bstrVal, SysStringLen(p->bstrVal)) : u"";
        return ix;
    }
    // An ordinal is most often a plain 32-bit integer: read without a copy.
    ix.ordinal = p->vt == VT_I4 ? p->lVal : static_cast<int64_t>(_variant_t(*p));
    return ix;
}

// The values of a VT_ARRAY|VT_VARIANT argument (restrictions, parameters).
std::vector<Value> ReadValueArray(const VARIANT& v)
{
    std::vector<Value> values;
    // A value of another type, such as an omitted argument, gives an empty list and no error. A
    // caller that must reject wrong types has to check vt itself, as OpenSchema does.
    if (v.vt != (VT_ARRAY | VT_VARIANT) || !v.parray)
        return values;
    // These starting bounds describe an empty array, so the loop does nothing if the bounds cannot
    // be read.
    LONG lo = 0, hi = -1;
    SafeArrayGetLBound(v.parray, 1, &lo);
    SafeArrayGetUBound(v.parray, 1, &hi);
    // Both bounds are inclusive and the lower one need not be zero: an array with bounds 1 to 3
    // gives three values, stored at 0 to 2.
    for (LONG i = lo; i <= hi; ++i) {
        _variant_t item;
        if (FAILED(SafeArrayGetElement(v.parray, &i, &item)))
            throw EngineError(adErrInvalidArgument, u"The array of values could not be read.");
        values.push_back(VariantToValue(item));
    }
    return values;
}

// The out argument is optional, so null is accepted. What the caller's variant held is cleared
// first; otherwise a string or object in it would leak when vt is overwritten.
void SetRecordsAffected(VARIANT* out, int64_t count)
{
    if (!out)
        return;
    VariantClear(out);
    out->vt = VT_I4;
    out->lVal = static_cast<int32_t>(count);
}

void RunProviderCall(const dbprov::DataSource& ds, int32_t seconds, Canceller& stop,
                     std::function<void(Canceller&)> call)
{
    if (ds.waitsOnServer())
        RunDetachable(seconds, stop, std::move(call));
    else
        RunWithTimeout(seconds, stop, [&] { call(stop); });
}

// Never returns, which lets lookup functions with a return value end in a call to it.
[[noreturn]] void NotFound(const char16_t* source)
{
    Raise(adErrItemNotFound,
          u"Item cannot be found in the collection corresponding to the requested name or ordinal.", source);
}

// Raises a failure that no connection records.
[[noreturn]] void RaiseFrom(std::exception_ptr e, const char16_t* source)
{
    try {
        std::rethrow_exception(e);
    } catch (const ProviderError& pe) {
        Raise(pe.hr(), pe.records().empty() ? u"Unspecified error." : pe.records().front().description, source);
    } catch (const EngineError& ee) {
        Raise(ee.hr(), ee.description(), source);
    } catch (const std::bad_alloc&) {
        Raise(E_OUTOFMEMORY, u"Out of memory.", source);
    } catch (const _com_error&) {
        throw;
    } catch (const std::exception&) {
        Raise(E_FAIL, u"Unspecified error.", source);
    }
}

}  // namespace adocore::objects
