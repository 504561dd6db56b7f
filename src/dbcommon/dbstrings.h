// Wide text helpers that every unit of the driver library may use; they
// depend on nothing else of it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "tamlib/SWCharString.h"
#include "win32/wintypes.h"

// A new array-new copy of a wide text (null for null or when memory runs out).
WCHAR* duplicateWideString(const WCHAR* text);

// Matches a whole text against a pattern of literal characters, a
// one-character wildcard, an any-run wildcard and an escape that makes the
// next pattern character literal (an escape at the end is ignored). Takes time
// proportional to text length times pattern length at worst.
bool MatchWildcard(const WCHAR* text, const WCHAR* pattern, bool caseSensitive, WCHAR oneChar, WCHAR anyChars,
                   WCHAR escape);

// True at the first pattern of the list that matches the whole text.
bool MatchesAnyPattern(const WCHAR* text, const TamLib500::SIArray<TamLib500::SWCharString>& patterns,
                       bool caseSensitive, WCHAR oneChar, WCHAR anyChars, WCHAR escape);

// Appends each token of `text` (split at any of `delimiters`) to `list`.
void TokenizeToList(const TamLib500::SWCharString& text, const TamLib500::SWCharString& delimiters,
                    TamLib500::SIArray<TamLib500::SWCharString>& list);

// Splits at the first (or last) `c`: left before it, right after it. Not
// found: left is the whole text, right is empty, answer false.
bool SplitAtChar(const TamLib500::SWCharString& text, WCHAR c, TamLib500::SWCharString& left,
                 TamLib500::SWCharString& right, bool first);

bool StartsWith(const TamLib500::SWCharString& text, const TamLib500::SWCharString& prefix, bool caseSensitive);

// The decimal integer at the start of a text, as the C library reads one:
// white space (space, tab, line breaks, form feed), an optional sign, then
// digits up to the first other character. None without digits or when the
// value does not fit 64 bits; the caller decides what range it accepts.
std::optional<int64_t> ReadLeadingInteger(std::u16string_view text);
