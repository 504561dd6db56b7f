// COM and OLE Automation data types in their Windows layout (LP64). The routines
// that work on them are declared in their own headers (bstr.h, variant.h, ...).
#pragma once

#include "com/hresult.h"
#include "win32/wintypes.h"

typedef WCHAR OLECHAR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;
typedef OLECHAR* BSTR;  // points just past a 4-byte byte-length prefix
typedef uint16_t VARTYPE;
typedef int16_t VARIANT_BOOL;
typedef int32_t SCODE;
typedef double DATE;  // days since 30 Dec 1899, time as the fraction
typedef float FLOAT;
typedef double DOUBLE;

#ifndef __cplusplus
typedef struct GUID GUID;
typedef union CY CY;
typedef struct DECIMAL DECIMAL;
typedef struct VARIANT VARIANT;
typedef struct SAFEARRAYBOUND SAFEARRAYBOUND;
typedef struct SAFEARRAY SAFEARRAY;
typedef struct IUnknown IUnknown;
typedef struct IDispatch IDispatch;
#endif

VX_CONSTANT(VARIANT_BOOL, VARIANT_TRUE, -1);
VX_CONSTANT(VARIANT_BOOL, VARIANT_FALSE, 0);

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
typedef GUID IID;
typedef GUID CLSID;
#ifdef __cplusplus
using REFIID = const IID&;
using REFCLSID = const CLSID&;
inline bool operator==(const GUID& a, const GUID& b)
{
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           __builtin_memcmp(a.Data4, b.Data4, 8) == 0;
}
#else
typedef const IID* REFIID;  // a reference is passed as a pointer
typedef const CLSID* REFCLSID;
#endif
static_assert(sizeof(GUID) == 16);

union CY {
    struct {
        uint32_t Lo;
        int32_t Hi;
    };
    int64_t int64;  // the value times 10000
};
static_assert(sizeof(CY) == 8);

struct DECIMAL {
    uint16_t wReserved;
    union {
        struct {
            uint8_t scale;  // 0 to 28 digits after the point
            uint8_t sign;   // DECIMAL_NEG or 0
        };
        uint16_t signscale;
    };
    uint32_t Hi32;
    union {
        struct {
            uint32_t Lo32;
            uint32_t Mid32;
        };
        uint64_t Lo64;
    };
};
VX_CONSTANT(uint8_t, DECIMAL_NEG, 0x80);
VX_CONSTANT(uint8_t, DECIMAL_MAX_SCALE, 28);
static_assert(sizeof(DECIMAL) == 16);
static_assert(offsetof(DECIMAL, scale) == 2 && offsetof(DECIMAL, sign) == 3);
static_assert(offsetof(DECIMAL, Hi32) == 4 && offsetof(DECIMAL, Lo64) == 8);

enum VARENUM VX_ENUM_BASE(uint16_t) {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_DECIMAL = 14,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_VOID = 24,
    VT_HRESULT = 25,
    VT_LPSTR = 30,
    VT_LPWSTR = 31,
    VT_RECORD = 36,
    VT_FILETIME = 64,
    VT_BLOB = 65,
    VT_CLSID = 72,
    VT_VECTOR = 0x1000,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0FFF,
};

struct IUnknown;
struct IDispatch;
struct SAFEARRAY;

struct VARIANT {
    union {
        struct {
            VARTYPE vt;
            uint16_t wReserved1;
            uint16_t wReserved2;
            uint16_t wReserved3;
            union {
                int64_t llVal;
                int32_t lVal;
                uint8_t bVal;
                int16_t iVal;
                float fltVal;
                double dblVal;
                VARIANT_BOOL boolVal;
                SCODE scode;
                CY cyVal;
                DATE date;
                BSTR bstrVal;
                IUnknown* punkVal;
                IDispatch* pdispVal;
                SAFEARRAY* parray;
                uint8_t* pbVal;
                VARIANT* pvarVal;
                void* byref;
                char cVal;
                uint16_t uiVal;
                uint32_t ulVal;
                uint64_t ullVal;
                int32_t intVal;
                uint32_t uintVal;
                DECIMAL* pdecVal;
                struct {
                    void* pvRecord;
                    void* pRecInfo;
                };
            };
        };
        DECIMAL decVal;  // overlays the whole VARIANT; vt sits in wReserved
    };
};
typedef VARIANT VARIANTARG;
static_assert(sizeof(VARIANT) == 24);
static_assert(offsetof(VARIANT, vt) == 0 && offsetof(VARIANT, lVal) == 8);

struct SAFEARRAYBOUND {
    uint32_t cElements;
    int32_t lLbound;
};

struct SAFEARRAY {
    uint16_t cDims;
    uint16_t fFeatures;
    uint32_t cbElements;
    uint32_t cLocks;
    void* pvData;
    SAFEARRAYBOUND rgsabound[1];
};
static_assert(sizeof(SAFEARRAY) == 32);

#ifdef __cplusplus
// The root of every COM interface. Reference counts are atomic in every
// implementation of this platform.
struct IUnknown {
    static constexpr IID interfaceId{0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

    virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

// Automation objects are handed around as IDispatch; callers reach their
// members through the objects' own interfaces, never through late binding.
struct IDispatch : IUnknown {
    using ParentInterface = IUnknown;
    static constexpr IID interfaceId{0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

protected:
    ~IDispatch() = default;
};
#endif
