// Module loading over the dynamic loader. A module handle is the loader's own
// handle of the shared object; null stands for the main program where Win32
// allows it.
#pragma once

#include "win32/wintypes.h"

using FARPROC = void (*)();

// The reasons a module's entry point is called for.
constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;
constexpr DWORD DLL_THREAD_ATTACH = 2;
constexpr DWORD DLL_THREAD_DETACH = 3;

// Accepted and ignored: the loader always resolves a module's dependencies
// through its own RPATH ($ORIGIN), which is what this flag asks for.
constexpr DWORD LOAD_WITH_ALTERED_SEARCH_PATH = 0x00000008;

// Loads a module by path (containing "/") or by name through the loader's
// search. Null with ERROR_MOD_NOT_FOUND when it cannot be loaded,
// ERROR_INVALID_PARAMETER for a null name or a file handle.
HMODULE LoadLibraryExW(LPCWSTR fileName, HANDLE file, DWORD flags);
HMODULE LoadLibraryW(LPCWSTR fileName);
// Null with ERROR_PROC_NOT_FOUND when the module has no such symbol.
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
BOOL FreeLibrary(HMODULE module);

// Writes the module's absolute path, always terminated. Answers the number of
// characters written without the NUL; when the buffer is too small the path is
// cut, the answer is `size` and the last error ERROR_INSUFFICIENT_BUFFER.
// 0 on failure.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);

constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT = 0x00000002;
constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 0x00000004;

// Finds the module that holds an address (GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
// `name` then being that address), which is how a module learns its own
// handle. Only the from-address form is offered; the reference count is never
// raised, so UNCHANGED_REFCOUNT is implied.
BOOL GetModuleHandleExW(DWORD flags, LPCWSTR name, HMODULE* module);
