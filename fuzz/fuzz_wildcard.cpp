// Table-list name patterns: the matcher against the plain backtracking walk
// of the same rule the unit tests use, in both cases of case sensitivity, and
// the pattern list.
#include <cstdlib>

#include "dbcommon/dbdllcommon.h"
#include "fuzzinput.h"
#include "support/likereference.h"
#include "tamlib/strconv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vxfuzz::Reader in(data, size);
    const std::u16string pattern = in.text();
    const std::u16string text = in.rest();
    for (const bool cs : {false, true}) {
        const bool got = MatchWildcard(text.c_str(), pattern.c_str(), cs, u'_', u'%', u'\\');
        // The reference backtracks: compare only where it stays quick.
        size_t percents = 0;
        for (char16_t c : pattern) percents += c == u'%';
        if (percents <= 3 && text.size() <= 64 && got != vxtest::LikeReference(text.c_str(), pattern.c_str(), cs))
            std::abort();
    }
    TamLib500::SIArray<TamLib500::SWCharString> patterns;
    patterns.push_back(TamLib500::SWCharString(pattern.c_str()));
    patterns.push_back(TamLib500::SWCharString(u"%"));
    MatchesAnyPattern(text.c_str(), patterns, false, u'_', u'%', u'\\');
    return 0;
}
