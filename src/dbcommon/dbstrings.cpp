// Wide text helpers at the bottom of the driver library: copies, wildcard
// matching, tokens, splitting, prefixes.
#include "dbcommon/dbstrings.h"

#include <charconv>
#include <new>
#include <string>
#include <vector>

#include "dbcommon/dbassert.h"
#include "tamlib/SStrTok.h"
#include "tamlib/strconv.h"

using TamLib500::SIArray;
using TamLib500::SStrTok;
using TamLib500::SWCharString;

WCHAR* duplicateWideString(const WCHAR* text)
{
    if (!text) return nullptr;
    const size_t n = TamLib500::WideLength(text) + 1;
    // The length n includes the terminating NUL: "abc" takes 4 units. The caller owns the array
    // and must release it with delete[].
    WCHAR* copy = new (std::nothrow) WCHAR[n];
    if (copy) std::char_traits<WCHAR>::copy(copy, text, n);
    return copy;
}

namespace {

// One step of a wildcard pattern once escapes are resolved.
struct PatternItem {
    enum Kind : uint8_t { Literal, OneChar, AnyChars } kind;
    WCHAR c;
};

// Resolves the escapes up front, so the matcher can step back to an item without asking again
// whether its character was escaped. The escape is tested first, then anyChars, then oneChar; that
// order settles the kind when the caller passes the same character for two of them.
std::vector<PatternItem> ParsePattern(const WCHAR* pattern, WCHAR oneChar, WCHAR anyChars, WCHAR escape)
{
    std::vector<PatternItem> items;
    for (const WCHAR* p = pattern; *p; ++p) {
        if (*p == escape) {
            if (!p[1]) break;  // a trailing escape is ignored
            items.push_back({PatternItem::Literal, *++p});
        } else if (*p == anyChars) {
            items.push_back({PatternItem::AnyChars, 0});
        } else if (*p == oneChar) {
            items.push_back({PatternItem::OneChar, 0});
        } else {
            items.push_back({PatternItem::Literal, *p});
        }
    }
    return items;
}

}  // namespace

bool MatchWildcard(const WCHAR* text, const WCHAR* pattern, bool caseSensitive, WCHAR oneChar, WCHAR anyChars,
                   WCHAR escape)
{
    // Null counts as empty. An empty text matches only when the pattern yields no items or nothing
    // but any-run items.
    if (!text) text = u"";
    if (!pattern) pattern = u"";
    const std::vector<PatternItem> items = ParsePattern(pattern, oneChar, anyChars, escape);
    const size_t textLength = TamLib500::WideLength(text);
    const auto matchesOne = [&](const PatternItem& item, WCHAR c) {
        if (item.kind == PatternItem::OneChar) return true;
        return caseSensitive ? item.c == c : TamLib500::ToUpperChar(item.c) == TamLib500::ToUpperChar(c);
    };
    // Walk forward; on a mismatch go back to the last any-run wildcard and let
    // it take one more character. Only the last wildcard ever needs retrying:
    // whatever an earlier one could take, the later one can take as well.
    size_t t = 0, p = 0;
    // SIZE_MAX means no any-run wildcard has been passed yet. Text "abcb" against any-run plus b:
    // the a fails, so the run takes it and t becomes 1; the b matches, but c is left over, so the
    // run is widened to t = 2 and then t = 3, where the last b ends both sides.
    size_t starItem = SIZE_MAX, starText = 0;
    while (t < textLength) {
        if (p < items.size() && items[p].kind == PatternItem::AnyChars) {
            starItem = p++;
            starText = t;
        } else if (p < items.size() && matchesOne(items[p], text[t])) {
            ++p;
            ++t;
        } else if (starItem != SIZE_MAX) {
            p = starItem + 1;
            t = ++starText;
        } else {
            return false;
        }
    }
    while (p < items.size() && items[p].kind == PatternItem::AnyChars) ++p;
    // The text is used up here, so a literal or one-character item still left means no match.
    return p == items.size();
}

bool MatchesAnyPattern(const WCHAR* text, const SIArray<SWCharString>& patterns, bool caseSensitive, WCHAR oneChar,
                       WCHAR anyChars, WCHAR escape)
{
    for (const SWCharString& pattern : patterns) {
        // An empty pattern is only reported; it is still tried and matches an empty text.
        DB_ASSERT(!pattern.isEmpty(), "!listItem.isEmpty ()");
        if (MatchWildcard(text, pattern.c_str(), caseSensitive, oneChar, anyChars, escape)) return true;
    }
    return false;
}

void TokenizeToList(const SWCharString& text, const SWCharString& delimiters, SIArray<SWCharString>& list)
{
    SStrTok tokenizer(text, delimiters);
    while (!tokenizer.getRemaining().isEmpty()) list.push_back(tokenizer.Next());
}

bool SplitAtChar(const SWCharString& text, WCHAR c, SWCharString& left, SWCharString& right, bool first)
{
    const size_t pos = first ? text.find(c) : text.findLast(c);
    if (SWCharString::isAtEnd(pos)) {
        // The text is assigned before right is emptied, because both may be the same object.
        left = text;
        right.empty();
        return false;
    }
    // `text` may be `left` or `right` itself.
    SWCharString before = text.left(pos);
    // The left part was taken beforehand and left is written last, so text stays readable until
    // both parts exist. "a.b.c" split at the dot gives "a" and "b.c" for the first, "a.b" and "c"
    // for the last.
    right = text.right(pos + 1);
    left = std::move(before);
    return true;
}

bool StartsWith(const SWCharString& text, const SWCharString& prefix, bool caseSensitive)
{
    // The length test comes first so that head has exactly the prefix's length. An empty prefix
    // fits any text.
    if (text.getNChars() < prefix.getNChars()) return false;
    const SWCharString head = text.left(prefix.getNChars());
    return caseSensitive ? head.compare(prefix) == 0 : head.compareNoCase(prefix) == 0;
}

std::optional<int64_t> ReadLeadingInteger(std::u16string_view text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
    std::string number;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        // Only the minus is kept, since std::from_chars does not accept a leading plus: "  +42abc"
        // is parsed as "42".
        if (text[i] == u'-') number += '-';
        ++i;
    }
    const size_t digits = i;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) number += static_cast<char>(text[i]);
    // Compared with the position after the sign, so a lone "-" is no number.
    if (i == digits) return std::nullopt;
    int64_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // 9223372036854775808 is one too large and ends here; with a minus in front it still fits.
    if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return value;
}
