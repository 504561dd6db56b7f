#include "dbcommon/searchpath.h"

#include <cstdlib>

using TamLib500::SIArray;
using TamLib500::SWCharString;

namespace {

SWCharString EnvironmentValue(const SWCharString& name)
{
    const char* value = std::getenv(name.toUtf8().c_str());
    return value ? SWCharString::fromMBCS(value) : SWCharString();
}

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
        if (SWCharString::isAtEnd(close)) {
            rest.empty();
        } else {
            rest = name.right(close + 1);
            name = name.left(close);
        }
        if (!name.isEmpty()) result += EnvironmentValue(name);
    }
    return result;
}

}  // namespace

void ExpandEnvironmentReferences(const SWCharString& text, SWCharString& out)
{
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
    size_t start = 0;
    while (start <= expanded.getNChars()) {
        size_t end = expanded.find(u';', start);
        if (SWCharString::isAtEnd(end)) end = expanded.getNChars();
        SWCharString directory = expanded.mid(start, end - start);
        if (!directory.isEmpty()) {
            if (directory.getAt(directory.getNChars() - 1) != u'/') directory += u'/';
            directories.push_back(std::move(directory));
        }
        start = end + 1;
    }
    return 0;
}
