// The one reader of leading decimal integers that the catalogue texts and
// the server's version share, checked against the C library's strtoll.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "dbcommon/dbstrings.h"
#include "tamlib/strconv.h"

namespace {

// What strtoll answers for the text: none without digits or out of range.
std::optional<int64_t> CLibrary(const std::u16string& text)
{
    const std::string narrow = TamLib500::ToUtf8(text);
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(narrow.c_str(), &end, 10);
    if (end == narrow.c_str() || errno == ERANGE) return std::nullopt;
    return value;
}

}  // namespace

// Fault guarded: two hand-written readers that disagreed on the blanks they
// skip (a line break before the digits) and on a value too large (one
// saturated, one answered 0).
TEST(ReadLeadingInteger, ReadsAsTheCLibraryReads)
{
    for (const std::u16string text :
         {u"0", u"42", u"  42", u"\t7", u"\n7", u"\r\n 8", u"\v\f9", u"+5", u"-5", u"007", u"12.5", u"3 4", u"9,x",
          u"", u" ", u"+", u"-", u"+-1", u"x9", u"9223372036854775807", u"-9223372036854775808",
          u"9223372036854775808", u"-9223372036854775809", u"99999999999999999999"}) {
        EXPECT_EQ(ReadLeadingInteger(text), CLibrary(text)) << TamLib500::ToUtf8(text);
    }
}
