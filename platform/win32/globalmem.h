// Win32 global memory handles. A handle is an opaque number from a table of
// live blocks, never a pointer: a freed, stale or forged handle is recognised
// (GlobalFlags answers GMEM_INVALID_HANDLE) and never dereferenced.
#pragma once

#include "win32/wintypes.h"

constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GMEM_DDESHARE = 0x2000;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

// Answers of GlobalFlags besides the lock count in the low byte.
constexpr UINT GMEM_LOCKCOUNT = 0x00FF;
constexpr UINT GMEM_DISCARDED = 0x4000;
constexpr UINT GMEM_INVALID_HANDLE = 0x8000;

// Every block is zero-filled whatever the flags, so GMEM_ZEROINIT is implied.
// Null when the size cannot be allocated or exceeds 4 GiB - 1.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// The block's first byte, stable until the block is freed; null for an invalid
// handle and for an empty block (it holds no bytes, as a discarded one).
void* GlobalLock(HGLOBAL handle);
// TRUE while the block stays locked; FALSE once unlocked or for an invalid handle.
BOOL GlobalUnlock(HGLOBAL handle);
// Bytes in the block; 0 for an invalid handle.
SIZE_T GlobalSize(HGLOBAL handle);
// Null on success; the handle itself when it is not a live one.
HGLOBAL GlobalFree(HGLOBAL handle);
// The lock count, GMEM_DISCARDED for an empty block, or GMEM_INVALID_HANDLE.
UINT GlobalFlags(HGLOBAL handle);
