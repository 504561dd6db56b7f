/*
 * Exercises the length-prefixed BSTR functions: allocation by character count, by byte count and
 * from terminated text, then reallocation, copying and release. Text() rebuilds a string from the
 * stored length, so embedded NULs take part in the comparisons. Nothing here frees a BSTR
 * automatically; the tests pair their allocations with SysFreeString.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "com/bstr.h"

namespace {

std::u16string Text(BSTR b) { return std::u16string(b, SysStringLen(b)); }

}  // namespace

TEST(Bstr, LengthsAndContent)
{
    struct Case {
        std::u16string text;
    } cases[] = {{u""}, {u"a"}, {u"hello"}, {std::u16string(u"a\0b\0", 4)}, {u"\u00e9\U0001F600"}};
    for (const auto& c : cases) {
        BSTR b = SysAllocStringLen(c.text.data(), static_cast<UINT>(c.text.size()));
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(SysStringLen(b), c.text.size());
        EXPECT_EQ(SysStringByteLen(b), c.text.size() * 2);
        EXPECT_EQ(Text(b), c.text);
        // The terminator sits one past the counted characters and is in neither length.
        EXPECT_EQ(b[c.text.size()], u'\0');
        SysFreeString(b);
    }
}

TEST(Bstr, NullIsEmpty)
{
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysStringByteLen(nullptr), 0u);
    SysFreeString(nullptr);
    BSTR zero = SysAllocStringLen(nullptr, 3);
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(SysStringLen(zero), 3u);
    EXPECT_EQ(Text(zero), std::u16string(3, u'\0'));
    SysFreeString(zero);
}

TEST(Bstr, StopsAtFirstNulWhenCounting)
{
    const char16_t text[] = u"ab\0cd";
    BSTR b = SysAllocString(text);
    EXPECT_EQ(SysStringLen(b), 2u);
    SysFreeString(b);
}

TEST(Bstr, ByteLengthKeepsOddBytes)
{
    BSTR b = SysAllocStringByteLen("abc", 3);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(SysStringByteLen(b), 3u);
    // Three bytes hold one whole character (3 / 2 = 1); only the byte length shows the odd byte.
    EXPECT_EQ(SysStringLen(b), 1u);
    EXPECT_EQ(std::memcmp(b, "abc\0\0", 5), 0);
    SysFreeString(b);
    BSTR zeros = SysAllocStringByteLen(nullptr, 4);
    EXPECT_EQ(std::memcmp(zeros, "\0\0\0\0\0\0", 6), 0);
    SysFreeString(zeros);
}

TEST(Bstr, ReallocateFromItsOwnText)
{
    BSTR b = SysAllocString(u"hello world");
    // The source lies inside the string being replaced, so its text must be copied before the old
    // block goes.
    ASSERT_TRUE(SysReAllocString(&b, b + 6));
    EXPECT_EQ(Text(b), u"world");
    ASSERT_TRUE(SysReAllocStringLen(&b, b, 3));
    EXPECT_EQ(Text(b), u"wor");
    ASSERT_TRUE(SysReAllocString(&b, nullptr));
    EXPECT_EQ(SysStringLen(b), 0u);
    SysFreeString(b);
    EXPECT_FALSE(SysReAllocString(nullptr, u"x"));
    EXPECT_FALSE(SysReAllocStringLen(nullptr, u"x", 1));
}

TEST(Bstr, RefusesLengthsBeyondThePrefix)
{
    // 0x7FFFFFFF characters take 0xFFFFFFFE bytes; the two-byte terminator would push the size
    // past 32 bits.
    EXPECT_EQ(SysAllocStringLen(nullptr, 0x7FFFFFFF), nullptr);
    EXPECT_EQ(SysAllocStringByteLen(nullptr, 0xFFFFFFFF), nullptr);
}

TEST(Bstr, CopyKeepsEverything)
{
    BSTR odd = SysAllocStringByteLen("a\0b", 3);
    BSTR copy = CopyBstr(odd);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, odd);
    // A copy made by character count would keep one character and lose the "b".
    EXPECT_EQ(SysStringByteLen(copy), 3u);
    EXPECT_EQ(std::memcmp(copy, "a\0b\0\0", 5), 0);
    SysFreeString(copy);
    SysFreeString(odd);
    EXPECT_EQ(CopyBstr(nullptr), nullptr);
}
