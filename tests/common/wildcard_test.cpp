/*
 * Checks wildcard matching, in which one character stands for a single unit, another for a run of
 * any length and a third escapes, and then the helpers that split, prefix-test and tokenize
 * strings. SQL cases mostly go through Like, which fixes the SQL wildcards and ignores case, while
 * the other tests pass their own settings. Hand-picked tables cover the edges, random short
 * strings are compared with a separate reference matcher, and a long text exposes exponential
 * running time. The tests share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "dbcommon/dbdllcommon.h"
#include "support/likereference.h"
#include "tamlib/strconv.h"

using TamLib500::SIArray;
using TamLib500::SWCharString;

namespace {

bool Like(const std::u16string& text, const std::u16string& pattern)
{
    return MatchWildcard(text.c_str(), pattern.c_str(), false, u'_', u'%', u'\\');
}

using vxtest::LikeReference;

}  // namespace

TEST(MatchWildcard, SqlLikeCases)
{
    // A backslash that ends the pattern has nothing to escape and adds nothing: "Orders\" matches
    // Orders, but "Order\" leaves the s unmatched. For %r%r% the two r's at indexes 1 and 4 of
    // Orders are enough. The accented pair shows that case folding reaches beyond ASCII.
    const struct {
        std::u16string text, pattern;
        bool match;
    } cases[] = {
        {u"Orders", u"ord%", true},    {u"Orders", u"_rders", true},  {u"Orders", u"%", true},
        {u"100%", u"100\\%", true},    {u"100x", u"100\\%", false},   {u"", u"", true},
        {u"", u"%", true},             {u"", u"_", false},            {u"a", u"", false},
        {u"Orders", u"Orders\\", true}, {u"Orders", u"Order\\", false}, {u"a_b", u"a\\_b", true},
        {u"axb", u"a\\_b", false},     {u"a\\b", u"a\\\\b", true},    {u"Orders", u"%s", true},
        {u"Orders", u"%r%r%", true},   {u"Orders", u"%x%", false},    {u"ORDERS", u"orders", true},
        {u"\u00e9t\u00e9", u"\u00c9T\u00c9", true}, {u"", u"%%", true}, {u"ab", u"a%%b", true},
    };
    for (const auto& c : cases) EXPECT_EQ(Like(c.text, c.pattern), c.match) << TamLib500::ToUtf8(c.text) << " ~ " << TamLib500::ToUtf8(c.pattern);
}

TEST(MatchWildcard, CaseSensitiveAndFileNameDialect)
{
    EXPECT_FALSE(MatchWildcard(u"Orders", u"orders", true, u'?', u'*', u'\\'));
    EXPECT_TRUE(MatchWildcard(u"Orders", u"O?d*", true, u'?', u'*', u'\\'));
    EXPECT_TRUE(MatchWildcard(u"MSDASQL.1", u"msdasql*", false, u'?', u'*', u'\\'));
    // With ? and * as the wildcards, the percent sign is ordinary text that ? can consume.
    EXPECT_TRUE(MatchWildcard(u"a%", u"a?", true, u'?', u'*', u'\\'));
    // A null text or pattern counts as empty, so null matches null and also a lone *.
    EXPECT_TRUE(MatchWildcard(nullptr, nullptr, false, u'?', u'*', u'\\'));
    EXPECT_TRUE(MatchWildcard(nullptr, u"*", false, u'?', u'*', u'\\'));
}

TEST(MatchWildcard, AgreesWithTheRecursiveRule)
{
    // The fixed seed and plain modulo, instead of a library distribution, repeat the same strings
    // in each run, so a failure can be reproduced.
    std::mt19937 random(20261227);
    // Texts draw on this alphabet too, so wildcards and backslashes also turn up as literal
    // characters to be matched.
    const std::u16string alphabet = u"aAb%_\\";
    const auto make = [&](size_t maxLength) {
        std::u16string s(random() % (maxLength + 1), u' ');
        for (auto& c : s) c = alphabet[random() % alphabet.size()];
        return s;
    };
    for (int i = 0; i < 200000; ++i) {
        const std::u16string text = make(7), pattern = make(7);
        const bool cs = i % 2;
        ASSERT_EQ(MatchWildcard(text.c_str(), pattern.c_str(), cs, u'_', u'%', u'\\'),
                  LikeReference(text.c_str(), pattern.c_str(), cs))
            << TamLib500::ToUtf8(text) << " ~ " << TamLib500::ToUtf8(pattern) << " cs=" << cs;
    }
}

TEST(MatchWildcard, ManyWildcardsOnALongTextFinish)
{
    // Exponential under plain backtracking; quadratic at worst here.
    const std::u16string text(20000, u'a');
    EXPECT_FALSE(Like(text, u"%a%a%a%a%a%a%a%a%a%a%b"));
    EXPECT_TRUE(Like(text + u"b", u"%a%a%a%a%a%a%a%a%a%a%b"));
}

TEST(MatchesAnyPattern, FirstMatchingPatternWins)
{
    const SIArray<SWCharString> patterns = {u"SQLOLEDB*", u"MSDAORA*", u"SQLNCLI*"};
    EXPECT_TRUE(MatchesAnyPattern(u"msdaora.1", patterns, false, u'?', u'*', u'\\'));
    EXPECT_FALSE(MatchesAnyPattern(u"MSDASQL.1", patterns, false, u'?', u'*', u'\\'));
    // An empty list matches nothing, whereas a list holding one empty pattern matches the empty
    // text.
    EXPECT_FALSE(MatchesAnyPattern(u"x", {}, false, u'?', u'*', u'\\'));
    EXPECT_TRUE(MatchesAnyPattern(u"", {u""}, false, u'?', u'*', u'\\'));
}

TEST(TextHelpers, SplitAtChar)
{
    const struct {
        std::u16string text;
        bool first;
        bool found;
        std::u16string left, right;
    } cases[] = {
        {u"a.b.c", true, true, u"a", u"b.c"},
        {u"a.b.c", false, true, u"a.b", u"c"},
        {u"abc", true, false, u"abc", u""},
        {u".", true, true, u"", u""},
        {u"", false, false, u"", u""},
    };
    for (const auto& c : cases) {
        // Both outputs start as "old" to prove that they are overwritten even when the separator
        // is missing: "abc" then goes whole to the left and the right becomes empty.
        SWCharString left = u"old", right = u"old";
        EXPECT_EQ(SplitAtChar(c.text, u'.', left, right, c.first), c.found);
        EXPECT_EQ(left.str(), c.left);
        EXPECT_EQ(right.str(), c.right);
    }
    SWCharString text = u"k=v";
    SWCharString right;
    EXPECT_TRUE(SplitAtChar(text, u'=', text, right, true));  // the text is its own left part
    EXPECT_EQ(text.str(), u"k");
    EXPECT_EQ(right.str(), u"v");
}

TEST(TextHelpers, StartsWith)
{
    EXPECT_TRUE(StartsWith(u"Provider=x", u"provider", false));
    EXPECT_FALSE(StartsWith(u"Provider=x", u"provider", true));
    EXPECT_TRUE(StartsWith(u"Provider=x", u"Provider", true));
    EXPECT_FALSE(StartsWith(u"Pro", u"Provider", false));
    EXPECT_TRUE(StartsWith(u"", u"", true));
}

TEST(TextHelpers, TokenizeToListAppends)
{
    SIArray<SWCharString> list = {u"kept"};
    TokenizeToList(u";SQLOLEDB*;;MSDAORA*; ", u";", list);
    // Empty pieces are dropped but a lone space is kept, so three tokens join the existing entry
    // to make four. The assertion must stop the test on a shorter list, since the next lines index
    // up to 3.
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[1].str(), u"SQLOLEDB*");
    EXPECT_EQ(list[2].str(), u"MSDAORA*");
    EXPECT_EQ(list[3].str(), u" ");
    TokenizeToList(u"", u";", list);
    TokenizeToList(u";;", u";", list);
    EXPECT_EQ(list.size(), 4u);
}
