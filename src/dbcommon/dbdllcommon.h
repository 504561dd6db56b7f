// Common driver services: error records and the small helpers shared by the
// whole driver.
#pragma once

#include <cstdint>

#include "dbcommon/dbstrings.h"
#include "tamlib/SWCharString.h"
#include "vxdb_shared/dberror.h"
#include "win32/registry.h"

// Replaces the chain in `*ppErrorInfo` by one new record: `code`, the text of
// `stringId` in the language of `locale`, and behind it a copy of `nested`
// (which stays the caller's and may be part of the replaced chain). Answers
// `code`, or 10 when the record cannot be allocated.
uint32_t SetDbErrorInfo(uint32_t code, uint32_t stringId, const TamLib500::SWCharString& locale,
                        const DbErrorInfo* nested, DbErrorInfo** ppErrorInfo);

// The status for a single sign-on failure of the given kind (1000 to 1004 for
// kinds 0 to 4, otherwise a general failure).
uint32_t mapSessionErrorKind(int32_t kind);

// Frees a buffer made by the value conversion routines for `valueType`, the
// destination type it was converted into: texts are wide character arrays,
// other values byte arrays, and each is freed with the form that made it.
uint32_t freeConvertedValue(void* buffer, uint32_t valueType);

// POSIX paths: absolute when the trimmed path begins with "/".
bool IsRelativePath(const TamLib500::SWCharString& path);

// Joins a relative path to an absolute starting directory, resolving "." and
// ".." pieces; keeps a trailing "/". Absolute and empty paths are returned
// unchanged.
TamLib500::SWCharString ResolveRelativePath(const TamLib500::SWCharString& path,
                                            const TamLib500::SWCharString& startingDirectory);

bool FileExists(const WCHAR* path);

// True on the Windows NT family; this platform is neither family.
bool IsWindowsNT();

// Reads a text value. False when it is missing or empty, and when the text
// with its terminating NUL does not fit `bufferSize` characters (the buffer is
// then left alone).
bool ReadRegistryValue(HKEY root, const WCHAR* keyPath, const WCHAR* valueName, WCHAR* buffer, DWORD bufferSize);

// The same under base key path "\" subkey (the subkey may be null), for the
// current user and, when that fails, for the machine.
bool ReadRegistryValueUserThenMachine(const WCHAR* basePath, const WCHAR* subkey, const WCHAR* valueName,
                                      WCHAR* buffer, DWORD bufferSize);

bool RegistryKeyExists(HKEY root, const WCHAR* keyPath);
