// Base types of the Win32 interface as this platform lays them out (LP64).
// Interface text is UTF-16: WCHAR is char16_t, never wchar_t.
// The host headers compile as C11 too; the VX_ macros below carry what C
// spells otherwise.
#pragma once

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
#define VX_EXTERN_C_BEGIN extern "C" {
#define VX_EXTERN_C_END }
// The fixed base type of an enumeration (C takes the compiler's choice).
#define VX_ENUM_BASE(type) : type
// A record field's default; C hosts fill their records themselves.
#define VX_DEFAULT(value) = value
// A named constant; in C an enumerator, so integer constants only.
#define VX_CONSTANT(type, name, value) constexpr type name = value
typedef char16_t WCHAR;
#else
#include <assert.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <uchar.h>
#define VX_EXTERN_C_BEGIN
#define VX_EXTERN_C_END
#define VX_ENUM_BASE(type)
#define VX_DEFAULT(value)
#define VX_CONSTANT(type, name, value) enum { name = (type)(value) }
// C11 asks for a message; the records state their layout without one.
#undef static_assert
#define VX_STATIC_ASSERT_PICK_(a, b, name, ...) name
#define VX_STATIC_ASSERT1_(cond) _Static_assert(cond, #cond)
#define VX_STATIC_ASSERT2_(cond, message) _Static_assert(cond, message)
#define static_assert(...) \
    VX_STATIC_ASSERT_PICK_(__VA_ARGS__, VX_STATIC_ASSERT2_, VX_STATIC_ASSERT1_, unused)(__VA_ARGS__)
typedef char16_t WCHAR;
#endif

typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef char CHAR;
typedef char* LPSTR;
typedef const char* LPCSTR;

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef int32_t INT;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef int32_t BOOL;
typedef uint8_t BOOLEAN;
typedef uint32_t LCID;
typedef uint16_t LANGID;
typedef size_t SIZE_T;
typedef int32_t HRESULT;

typedef void* HANDLE;
typedef void* HMODULE;
typedef void* HINSTANCE;
typedef void* HGLOBAL;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

VX_CONSTANT(DWORD, MAX_PATH, 260);
