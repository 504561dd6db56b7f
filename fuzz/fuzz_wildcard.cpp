// Table-list name patterns: the matcher against a plain backtracking walk of
// the same rule, in both cases of case sensitivity, and the pattern list.
#include <cstdlib>

#include "dbcommon/dbdllcommon.h"
#include "fuzzinput.h"
#include "tamlib/strconv.h"

namespace {

char16_t Fold(char16_t c, bool caseSensitive)
{
    return caseSensitive ? c : TamLib500::ToUpperChar(c);
}

// "%" any run, "_" one character, "\" makes the next character literal; a
// trailing "\" is dropped.
bool Reference(const char16_t* t, const char16_t* p, bool cs, int depth)
{
    if (depth > 64) return false;
    while (*p) {
        bool literal = false;
        if (*p == u'\\') {
            ++p;
            if (!*p) break;
            literal = true;
        }
        if (!literal && *p == u'%') {
            for (const char16_t* s = t;; ++s) {
                if (Reference(s, p + 1, cs, depth + 1)) return true;
                if (!*s) return false;
            }
        }
        if (!*t) return false;
        if (!literal && *p == u'_') {
            ++t;
            ++p;
            continue;
        }
        if (Fold(*t, cs) != Fold(*p, cs)) return false;
        ++t;
        ++p;
    }
    return !*t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vxfuzz::Reader in(data, size);
    const std::u16string pattern = in.text();
    const std::u16string text = in.rest();
    for (const bool cs : {false, true}) {
        const bool got = MatchWildcard(text.c_str(), pattern.c_str(), cs, u'_', u'%', u'\\');
        // Deep walks of the reference are cut short; compare only simple patterns.
        size_t percents = 0;
        for (char16_t c : pattern) percents += c == u'%';
        if (percents <= 3 && text.size() <= 64 && got != Reference(text.c_str(), pattern.c_str(), cs, 0)) std::abort();
    }
    TamLib500::SIArray<TamLib500::SWCharString> patterns;
    patterns.push_back(TamLib500::SWCharString(pattern.c_str()));
    patterns.push_back(TamLib500::SWCharString(u"%"));
    MatchesAnyPattern(text.c_str(), patterns, false, u'_', u'%', u'\\');
    return 0;
}
