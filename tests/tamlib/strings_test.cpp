/*
 * Covers conversion between UTF-8 and UTF-16, the position and case functions of SWCharString, and
 * quoting. Malformed text is replaced, not rejected, so the conversions have no failure result to
 * check.
 */
#include <gtest/gtest.h>

#include "tamlib/SWCharString.h"

using namespace TamLib500;

TEST(Utf, RoundTripsEveryPlane)
{
    // The emoji is a surrogate pair in UTF-16 but a single four-byte sequence in UTF-8.
    const std::u16string text = u"é ß 顧客 \U0001F600 plain";
    EXPECT_EQ(FromUtf8(ToUtf8(text)), text);
    EXPECT_EQ(ToUtf8(u"\u00e9"), "\xc3\xa9");
}

TEST(Utf, InvalidInputBecomesReplacement)
{
    // Each refused byte yields its own U+FFFD, so a three-byte encoded surrogate gives three. The
    // first literal is split because \xff would otherwise take in the b as a hex digit.
    struct Case {
        std::string in;
        std::u16string out;
    } cases[] = {
        {"a\xff" "b", u"a\ufffdb"},          // stray byte
        {"\xc3", u"\ufffd"},                  // cut sequence at the end
        {"\xc0\xaf", u"\ufffd\ufffd"},        // overlong
        {"\xed\xa0\x80", u"\ufffd\ufffd\ufffd"},  // encoded surrogate
        {"\xf4\x90\x80\x80", u"\ufffd\ufffd\ufffd\ufffd"},  // past U+10FFFF
    };
    for (const auto& c : cases) EXPECT_EQ(FromUtf8(c.in), c.out) << c.in;
    EXPECT_EQ(ToUtf8(u"\xd800x"), "\xef\xbf\xbdx");  // lone surrogate
}

TEST(SWCharString, PositionsAndCase)
{
    SWCharString s(u"  Hello World ");
    s.trim();
    EXPECT_EQ(s, u"Hello World");
    EXPECT_EQ(s.left(5), u"Hello");
    // right takes a start position, here 6 up to the end, while tail takes a number of characters.
    EXPECT_EQ(s.right(6), u"World");
    EXPECT_EQ(s.tail(3), u"rld");
    EXPECT_EQ(s.mid(6, 2), u"Wo");
    EXPECT_TRUE(SWCharString::isAtEnd(s.find(u"xyz")));
    EXPECT_EQ(s.compareNoCase(u"HELLO WORLD"), 0);
    // ß has no single-character capital in this mapping and stays, so the length is unchanged.
    EXPECT_EQ(SWCharString(u"straße éà").toUpper(), u"STRAßE ÉÀ");
    EXPECT_EQ(SWCharStringCI(u"ABCdef").find(u"cD"), 2u);
    SWCharString nullText(static_cast<const WCHAR*>(nullptr));
    EXPECT_TRUE(nullText.isEmpty());
}

TEST(SWCharString, ToWCharCutsAndTerminates)
{
    WCHAR buf[4];
    EXPECT_FALSE(SWCharString(u"abcdef").toWChar(buf, 4));
    EXPECT_EQ(std::u16string(buf), u"abc");
    EXPECT_TRUE(SWCharString(u"ab").toWChar(buf, 4));
    EXPECT_EQ(std::u16string(buf), u"ab");
}

TEST(QuoteDoubling, DoublesOnlyTheClosingCharacter)
{
    struct Case {
        std::u16string_view text;
        WCHAR open, close;
        std::u16string quoted;
    } cases[] = {
        {u"", u'\'', u'\'', u"''"},
        {u"O'Brien", u'\'', u'\'', u"'O''Brien'"},
        {u"a]b[c", u'[', u']', u"[a]]b[c]"},
        {u"x}};DRIVER=y", u'{', u'}', u"{x}}}};DRIVER=y}"},
        {u"\"\"", u'"', u'"', u"\"\"\"\"\"\""},
    };
    // The opening character inside the text is left alone. In the DRIVER case both closing braces
    // are doubled to four, so only the final one ends the quoted value.
    for (const auto& c : cases) EXPECT_EQ(QuoteDoubling(c.text, c.open, c.close), c.quoted);
}
