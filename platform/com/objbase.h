// Object creation by class id and program id over a process-wide registry of
// class factories, which platform components and tests fill.
#pragma once

#ifdef __cplusplus
#include <functional>
#endif

#include "com/comtypes.h"

VX_CONSTANT(DWORD, COINIT_MULTITHREADED, 0x0);
VX_CONSTANT(DWORD, COINIT_APARTMENTTHREADED, 0x2);
VX_CONSTANT(DWORD, CLSCTX_INPROC_SERVER, 0x1);
VX_CONSTANT(DWORD, CLSCTX_INPROC_HANDLER, 0x2);
VX_CONSTANT(DWORD, CLSCTX_LOCAL_SERVER, 0x4);
VX_CONSTANT(DWORD, CLSCTX_ALL, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER);

VX_EXTERN_C_BEGIN
// Counted per thread: S_OK on the thread's first call, S_FALSE after that.
// Objects are free-threaded whatever model is asked for, and creation does not
// depend on these calls.
HRESULT CoInitializeEx(void* reserved, DWORD coInit);
HRESULT CoInitialize(void* reserved);
void CoUninitialize(void);

void* CoTaskMemAlloc(SIZE_T bytes);
void CoTaskMemFree(void* block);

// REGDB_E_CLASSNOTREG for an unknown class, CLASS_E_NOAGGREGATION with an
// outer object.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsContext, REFIID riid, void** ppv);
// CO_E_CLASSSTRING for a program id that is not registered.
HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid);
// The versioned program id, allocated with CoTaskMemAlloc.
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId);
VX_EXTERN_C_END

#ifdef __cplusplus
// Makes an object of the class and hands out the interface asked for.
using ComClassFactory = std::function<HRESULT(REFIID riid, void** ppv)>;

// Registers a class under its class id, its program id ("ADODB.Connection.6.0")
// and its version-independent program id ("ADODB.Connection"; may be null).
// Program ids are matched ignoring case. Registering a class id again
// replaces the entry; E_INVALIDARG when a program id belongs to another class.
HRESULT RegisterComClass(REFCLSID clsid, LPCOLESTR progId, LPCOLESTR versionIndependentProgId, ComClassFactory factory);
// S_FALSE when the class was not registered.
HRESULT UnregisterComClass(REFCLSID clsid);
#endif
