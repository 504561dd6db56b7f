/*
 * Turns a configured search path into directories and loads a module from the first one that
 * works. LoadModuleFromSearchPath passes the path to SplitSearchPath, which expands the variables
 * of the whole text before it cuts at semicolons, so one variable can supply several directories.
 * Each candidate is then resolved to a full path and tried in order.
 */
#include "dbcommon/searchpath.h"

#include "dbcommon/dbdllcommon.h"
#include "tamlib/SFile.h"
#include "tamlib/SStrTok.h"
#include "win32/module.h"
#include "win32/version.h"

using TamLib500::SEnv;
using TamLib500::SIArray;
using TamLib500::SStringHelper;
using TamLib500::SWCharString;

namespace {

// One round of expansion.
SWCharString ExpandOnce(const SWCharString& text)
{
    SWCharString result;
    SWCharString rest = text;
    while (!rest.isEmpty()) {
        const size_t open = rest.find(u'%');
        if (SWCharString::isAtEnd(open)) {
            result += rest;
            break;
        }
        result += rest.left(open);
        SWCharString name = rest.right(open + 1);
        const size_t close = name.find(u'%');
        // An unclosed % takes all that follows as the name: with QB=opt, /a/%QB%/x gives /a/opt/x
        // and /a/%QB gives /a/opt.
        if (SWCharString::isAtEnd(close)) {
            rest.empty();
        } else {
            rest = name.right(close + 1);
            name = name.left(close);
        }
        if (!name.isEmpty()) result += SEnv::GetEnv(name);
    }
    return result;
}

}  // namespace

void ExpandEnvironmentReferences(const SWCharString& text, SWCharString& out)
{
    // Working on a copy lets text and out be the same string. A variable A holding x%A% adds one x
    // a round and stops after 16 with its reference still in the text.
    SWCharString result = text;
    for (int round = 0; round < ENV_EXPANSION_ROUNDS && !SWCharString::isAtEnd(result.find(u'%')); ++round) {
        result = ExpandOnce(result);
    }
    out = std::move(result);
}

uint32_t SplitSearchPath(const SWCharString& searchPath, SIArray<SWCharString>& directories)
{
    if (searchPath.isEmpty()) return 0;
    SWCharString expanded;
    ExpandEnvironmentReferences(searchPath, expanded);
    // Pieces are trimmed before they are resolved: " /qbx" is the folder /qbx.
    for (SWCharString& directory : SStringHelper::makeWords(expanded, u";", true, true)) {
        if (directory.getAt(directory.getNChars() - 1) != u'/') directory += u'/';
        directories.push_back(std::move(directory));
    }
    return 0;
}

HMODULE LoadModuleFromSearchPath(const SWCharString& fileName, const SWCharString& searchPath,
                                 const SWCharString& baseDirectory)
{
    SIArray<SWCharString> directories;
    // Only an empty path falls back to the base directory; one of nothing but semicolons yields no
    // directories and so no module.
    if (searchPath.isEmpty()) {
        SWCharString base = baseDirectory;
        base.trim();
        directories.push_back(base.isEmpty() || base.getAt(base.getNChars() - 1) == u'/' ? base : base + u'/');
    } else {
        SplitSearchPath(searchPath, directories);
    }
    for (const SWCharString& directory : directories) {
        const SWCharString path = ResolveRelativePath(directory + fileName, baseDirectory);
        // The loader would read anything else against the working directory.
        if (path.getAt(0) != u'/') continue;
        const UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
        HMODULE module = LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        SetErrorMode(oldMode);
        if (module) return module;
    }
    return nullptr;
}
