/*
 * Keeps the error chains that report failures to the caller, and offers small path, registry and
 * memory helpers. An error is a linked list of records in which each record owns its message and
 * the records behind it; SetDbErrorInfo builds a new chain from a resource text and a copy of a
 * nested chain, then replaces the old one. Copies are always made before anything is freed,
 * because the source may lie in the chain being replaced. The exported functions at the end free
 * chains and strings handed out to a host.
 */
#include "dbcommon/dbdllcommon.h"

#include <unistd.h>

#include <new>
#include <vector>

#include "dbcommon/dbassert.h"
#include "dbcommon/dbtypes.h"
#include "dbcommon/resdllmgr.h"
#include "tamlib/Registry.h"
#include "tamlib/SStrTok.h"
#include "tamlib/strconv.h"
#include "win32/lasterror.h"
#include "win32/version.h"

using TamLib500::SIArray;
using TamLib500::SStringHelper;
using TamLib500::SWCharString;

namespace {

// Copies one record's own fields (not its chain).
DbErrorInfo* CopyRecord(const DbErrorInfo& source)
{
    auto* copy = new (std::nothrow) DbErrorInfo();
    if (!copy) return nullptr;
    copy->code = source.code;
    copy->message = duplicateWideString(source.message);
    copy->nativeCode = source.nativeCode;
    return copy;
}

// Copies the chain that starts at `source` behind `tail`, record by record;
// stops quietly when memory runs out.
void CopyChainBehind(DbErrorInfo* tail, const DbErrorInfo* source)
{
    for (; source; source = source->next) {
        tail->next = CopyRecord(*source);
        // The chain built so far stays valid and properly ended; it is just shorter than the
        // source.
        if (!tail->next) return;
        tail = tail->next;
    }
}

}  // namespace

DbErrorInfo::DbErrorInfo(uint32_t code, const WCHAR* message) : code(code), message(duplicateWideString(message)) {}

DbErrorInfo::DbErrorInfo(const DbErrorInfo& other)
    : code(other.code), message(duplicateWideString(other.message)), nativeCode(other.nativeCode)
{
    CopyChainBehind(this, other.next);
}

DbErrorInfo::~DbErrorInfo()
{
    delete[] message;
    // freeChain cuts each record loose before deleting it, so the destructors it triggers find no
    // next record. A chain of any length is thus freed in a loop and not by nested destructor
    // calls.
    freeChain(next);
}

void DbErrorInfo::assign(uint32_t newCode, const WCHAR* newMessage, const DbErrorInfo* nested)
{
    // Copy first: the message and the nested chain may both live in the chain
    // that is about to be freed.
    DbErrorInfo* nestedCopy = copyChain(nested);
    WCHAR* messageCopy = duplicateWideString(newMessage);
    code = newCode;
    delete[] message;
    message = messageCopy;
    freeChain(next);
    next = nestedCopy;
}

DbErrorInfo* DbErrorInfo::copyChain(const DbErrorInfo* chain)
{
    if (!chain) return nullptr;
    DbErrorInfo* head = CopyRecord(*chain);
    if (head) CopyChainBehind(head, chain->next);
    return head;
}

void DbErrorInfo::freeChain(DbErrorInfo* chain)
{
    while (chain) {
        DbErrorInfo* rest = chain->next;
        chain->next = nullptr;  // so that the destructor does not walk on
        delete chain;
        chain = rest;
    }
}

uint32_t SetDbErrorInfo(uint32_t code, uint32_t stringId, const SWCharString& locale, const DbErrorInfo* nested,
                        DbErrorInfo** ppErrorInfo)
{
    DB_ASSERT(ppErrorInfo != nullptr, "ppErrorInfo != NULL");
    auto* record = new (std::nothrow) DbErrorInfo();
    // assign copies nested into the new record, so the old chain is still whole at this point.
    if (record) record->assign(code, loadResString(g_resManager, stringId, locale), nested);
    // Only now free the old chain: `nested` may be part of it.
    if (!ppErrorInfo) {
        delete record;
        return code;
    }
    DbErrorInfo::freeChain(*ppErrorInfo);
    *ppErrorInfo = record;
    // When no record could be made, the old chain is gone, *ppErrorInfo is null and the caller
    // gets the out-of-memory status in place of code.
    return record ? code : DbErr_OutOfMemory;
}

uint32_t mapSessionErrorKind(int32_t kind)
{
    if (kind >= 0 && kind <= 4) return DbErr_SessionKind0 + static_cast<uint32_t>(kind);
    return DbErr_GeneralFailure;
}

uint32_t freeConvertedValue(void* buffer, uint32_t valueType)
{
    FreeValueData(buffer, valueType);
    return DbErr_NoError;
}

bool IsRelativePath(const SWCharString& path)
{
    SWCharString trimmed = path;
    // Trims a copy, since trim changes the string it is called on.
    return trimmed.trim().getAt(0) != u'/';
}

namespace {

// Appends the "/"-separated pieces of `path` to `pieces`, dropping "." and
// empty pieces and letting ".." remove the last piece.
void AppendPathPieces(const SWCharString& path, std::vector<SWCharString>& pieces)
{
    for (SWCharString& piece : SStringHelper::makeWords(path, u"/", false, true)) {
        // A ".." with nothing left to remove is dropped, so a path cannot climb above the root.
        if (piece == u"..") {
            if (!pieces.empty()) pieces.pop_back();
        } else if (!(piece == u".")) {
            pieces.push_back(std::move(piece));
        }
    }
}

}  // namespace

// Splits both paths into one list of pieces and joins it again. "/a/b" with "../c/" gives a, b,
// then drops b and adds c: "/a/c", and the trailing separator makes it "/a/c/".
SWCharString ResolveRelativePath(const SWCharString& path, const SWCharString& startingDirectory)
{
    if (path.isEmpty() || !IsRelativePath(path)) return path;
    SWCharString trimmedPath = path;
    trimmedPath.trim();
    SWCharString directory = startingDirectory;
    directory.trim();
    if (IsRelativePath(directory)) {
        DB_ASSERT_FAILED("!IsRelativePath (startingDirectory)");
        // Without an absolute start there is nothing to resolve against, so the trimmed path comes
        // back still relative.
        return trimmedPath;
    }

    std::vector<SWCharString> pieces;
    AppendPathPieces(directory, pieces);
    AppendPathPieces(trimmedPath, pieces);
    SWCharString result;
    for (const SWCharString& piece : pieces) {
        result += u'/';
        result += piece;
    }
    const bool endsWithSeparator = trimmedPath.getAt(trimmedPath.getNChars() - 1) == u'/';
    // An empty list of pieces means the root, as for "/a" with "..", and becomes "/".
    if (result.isEmpty() || (endsWithSeparator && result.getAt(result.getNChars() - 1) != u'/')) result += u'/';
    return result;
}

bool FileExists(const WCHAR* path)
{
    if (!path) return false;
    // F_OK asks only whether the path exists, so a directory or an unreadable file counts as well.
    return access(TamLib500::ToUtf8(path).c_str(), F_OK) == 0;
}

bool IsWindowsNT()
{
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    return GetVersionExW(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

bool ReadRegistryValue(HKEY root, const WCHAR* keyPath, const WCHAR* valueName, WCHAR* buffer, DWORD bufferSize)
{
    if (!keyPath || !valueName || !buffer) return false;
    const TamLib500::Registry key(keyPath, SWCharString(), root);
    const SWCharString value = key.ReadValue(valueName);
    // The terminating NUL needs room too: a text of 4 characters requires a bufferSize of at least
    // 5.
    if (value.isEmpty() || value.getNChars() + 1 > bufferSize) return false;
    return value.toWChar(buffer, bufferSize);
}

bool ReadRegistryValueUserThenMachine(const WCHAR* basePath, const WCHAR* subkey, const WCHAR* valueName,
                                      WCHAR* buffer, DWORD bufferSize)
{
    if (!basePath || !*basePath || !valueName || !buffer || bufferSize == 0) return false;
    SWCharString keyPath = basePath;
    if (subkey) {
        // A backslash is inserted only when neither side brings one.
        if (subkey[0] != u'\\' && keyPath.getAt(keyPath.getNChars() - 1) != u'\\') keyPath += u'\\';
        keyPath += subkey;
    }
    // Any failure for the user, including an empty value or one too long for the buffer, leads on
    // to the machine's value.
    return ReadRegistryValue(HKEY_CURRENT_USER, keyPath, valueName, buffer, bufferSize) ||
           ReadRegistryValue(HKEY_LOCAL_MACHINE, keyPath, valueName, buffer, bufferSize);
}

bool RegistryKeyExists(HKEY root, const WCHAR* keyPath)
{
    HKEY key = nullptr;
    const LSTATUS err = RegOpenKeyExW(root, keyPath, 0, KEY_READ, &key);
    if (err == ERROR_SUCCESS) {
        RegCloseKey(key);
        return true;
    }
    // A key that exists but cannot be opened for reading also answers false; errors other than a
    // missing key are logged.
    DB_ASSERT(err == ERROR_FILE_NOT_FOUND, "err == ERROR_FILE_NOT_FOUND");
    return false;
}

VXDB_EXPORT uint32_t DbFreeErrorInfo(DbErrorInfo* chain)
{
    DbErrorInfo::freeChain(chain);
    return DbErr_NoError;
}

VXDB_EXPORT uint32_t DbFreeString(WCHAR* text)
{
    // The text must come from new[] of WCHAR, as the strings duplicated in this library do; null
    // is accepted.
    delete[] text;
    return DbErr_NoError;
}
