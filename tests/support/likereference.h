// The table-list matching rule ("%" any run, "_" one character, "\" makes the
// next character literal, a trailing "\" ignored) walked literally, with its
// backtracking: what the matcher is checked against.
#pragma once

#include "tamlib/strconv.h"
#include "win32/wintypes.h"

namespace vxtest {

inline bool LikeReference(const WCHAR* t, const WCHAR* p, bool cs)
{
    while (*p) {
        bool literal = false;
        if (*p == u'\\') {
            ++p;
            if (!*p) break;
            literal = true;
        }
        if (!literal && *p == u'%') {
            if (!p[1]) return true;
            for (const WCHAR* from = t;; ++from) {
                if (LikeReference(from, p + 1, cs)) return true;
                if (!*from) return false;
            }
        }
        if (!*t) return false;
        if (literal || *p != u'_') {
            const bool same = cs ? *p == *t : TamLib500::ToUpperChar(*p) == TamLib500::ToUpperChar(*t);
            if (!same) return false;
        }
        ++p;
        ++t;
    }
    return !*t;
}

}  // namespace vxtest
