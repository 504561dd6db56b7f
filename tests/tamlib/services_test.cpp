/*
 * Exercises the library's services against the real system: splitting text, temporary files,
 * environment variables, the clock, and the wording of dates and error codes. The file tests
 * obtain names from getTempFilename, which also creates the file, and remove what they made at the
 * end. The environment is shared by the whole process, so variables set here are unset or put back
 * before a test ends.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "tamlib/SDateTime.h"
#include "tamlib/SFile.h"
#include "tamlib/SLocale.h"
#include "tamlib/SStrTok.h"
#include "tamlib/SWin32Error.h"

using namespace TamLib500;

namespace {

std::vector<std::u16string> Tokens(std::u16string_view text, std::u16string_view delimiters)
{
    std::vector<std::u16string> out;
    // The loop stops on the remaining text, not on an empty token. It therefore relies on
    // getRemaining leaving out delimiters at the front even before the first Next; otherwise ";;;"
    // would yield an empty token instead of none.
    SStrTok tok(text, delimiters);
    while (!tok.getRemaining().isEmpty()) out.push_back(tok.Next().str());
    return out;
}

bool Exists(const SWCharString& path)
{
    struct stat st{};
    // c_str() is read up to the first NUL, so a path containing one would be checked by its front
    // part alone.
    return stat(path.toUtf8().c_str(), &st) == 0;
}

}  // namespace

TEST(SStrTok, YieldsEveryNonEmptyToken)
{
    using V = std::vector<std::u16string>;
    EXPECT_EQ(Tokens(u"a;b;c", u";"), (V{u"a", u"b", u"c"}));
    EXPECT_EQ(Tokens(u";;a;;b;", u";"), (V{u"a", u"b"}));
    // The delimiters are a set of characters, so the comma and the blank each separate and the
    // pair leaves no empty token between.
    EXPECT_EQ(Tokens(u"a, b", u", "), (V{u"a", u"b"}));
    EXPECT_EQ(Tokens(u";;;", u";"), V{});
    EXPECT_EQ(Tokens(u"", u";"), V{});
    EXPECT_EQ(Tokens(u"whole", u""), V{u"whole"});
}

TEST(SStrTok, RemainingTextFollowsTheToken)
{
    SStrTok tok(u"one;two", u";");
    EXPECT_EQ(tok.Next(), u"one");
    EXPECT_EQ(tok.getRemaining(), u"two");
    EXPECT_EQ(tok.Next(), u"two");
    EXPECT_TRUE(tok.getRemaining().isEmpty());
    // Calling Next past the end is allowed and gives empty text.
    EXPECT_TRUE(tok.Next().isEmpty());
}

TEST(MakeWords, SplitsAtTheWholeDelimiter)
{
    using V = std::vector<SWCharString>;
    struct Case {
        const char16_t* text;
        const char16_t* delimiter;
        bool trim;
        bool skipEmpty;
        V words;
    } cases[] = {
        {u"[Sales].[dbo].[Customer]", u"].[", false, false, {u"[Sales", u"dbo", u"Customer]"}},
        {u"a..b", u".", false, false, {u"a", u"", u"b"}},
        {u"a..b", u".", false, true, {u"a", u"b"}},
        {u" a . b ", u".", true, false, {u"a", u"b"}},
        {u"a.", u".", false, false, {u"a", u""}},
        {u"abc", u"", false, false, {u"abc"}},
        {u"", u".", false, false, {}},
    };
    // Unlike SStrTok, the delimiter counts as one unit: "].[" is cut out whole and the outer
    // brackets stay. Empty words are kept unless skipEmpty is set, so "a." gives two words, yet an
    // empty text gives none.
    for (const auto& c : cases) EXPECT_EQ(SStringHelper::makeWords(c.text, c.delimiter, c.trim, c.skipEmpty), c.words);
}

TEST(SFileSys, TempFilesAreNewAndPrivate)
{
    const SWCharString dir = SFileSys::getTempDirname();
    ASSERT_FALSE(dir.isEmpty());
    EXPECT_EQ(dir.getAt(0), u'/');
    EXPECT_EQ(dir.getAt(dir.getNChars() - 1), u'/');
    struct stat st{};
    ASSERT_EQ(stat(dir.toUtf8().c_str(), &st), 0);
    // Owner access only; the mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A set drops duplicates, so a size of 5 after the loop proves that the names all differ.
    std::set<std::u16string> names;
    for (int i = 0; i < 5; ++i) {
        const SWCharString name = SFileSys::getTempFilename(u"rep");
        ASSERT_FALSE(name.isEmpty());
        EXPECT_EQ(name.find(dir.str()), 0u);
        // Searching from the end of the directory part finds that same position only if the prefix
        // follows it directly.
        EXPECT_EQ(name.find(u"rep", dir.getNChars()), dir.getNChars());
        EXPECT_TRUE(Exists(name));
        names.insert(name.str());
    }
    EXPECT_EQ(names.size(), 5u);
    for (const auto& name : names) EXPECT_TRUE(SFileSys::remove(name));
    // A prefix with a path in it would place the file outside the temporary directory, so no name
    // is given.
    EXPECT_TRUE(SFileSys::getTempFilename(u"../escape").isEmpty());
}

TEST(SFileSys, RenameNeverReplacesAndRemoveReports)
{
    const SWCharString a = SFileSys::getTempFilename(u"");
    const SWCharString b = SFileSys::getTempFilename(u"");
    ASSERT_FALSE(a.isEmpty());
    ASSERT_FALSE(b.isEmpty());
    // Both files exist, so the target is taken. A plain POSIX rename would replace b here without
    // an error.
    EXPECT_FALSE(SFileSys::renameFile(a, b));
    const SWCharString moved = a + u".txt";
    EXPECT_TRUE(SFileSys::renameFile(a, moved));
    EXPECT_FALSE(Exists(a));
    EXPECT_TRUE(Exists(moved));
    EXPECT_TRUE(SFileSys::remove(moved));
    EXPECT_TRUE(SFileSys::remove(b));
    EXPECT_FALSE(SFileSys::remove(b));
    // The target name is free again by now, so the failure comes from the missing source.
    EXPECT_FALSE(SFileSys::renameFile(a, moved));
}

TEST(SFile, OpenReportsItsName)
{
    SFile file;
    EXPECT_FALSE(file.isOpened());
    EXPECT_TRUE(file.getFilename().isEmpty());
    const SWCharString name = SFileSys::getTempFilename(u"f");
    ASSERT_TRUE(file.open(name, true));
    EXPECT_TRUE(file.isOpened());
    EXPECT_EQ(file.getFilename(), name);
    file.close();
    EXPECT_FALSE(file.isOpened());
    EXPECT_TRUE(file.getFilename().isEmpty());
    // The local copy of the name is needed here, as close has emptied the one held by the file
    // object.
    SFileSys::remove(name);
    EXPECT_FALSE(file.open(name, false));
    EXPECT_FALSE(file.isOpened());
}

TEST(SEnv, ReadsVariables)
{
    // The two bytes are the UTF-8 form of U+00E9, so the value has to be decoded, not widened byte
    // by byte.
    setenv("VX_TAMLIB_TEST", "h\xc3\xa9", 1);
    EXPECT_EQ(SEnv::GetEnv(u"VX_TAMLIB_TEST"), u"h\u00e9");
    unsetenv("VX_TAMLIB_TEST");
    EXPECT_TRUE(SEnv::GetEnv(u"VX_TAMLIB_TEST").isEmpty());
    EXPECT_TRUE(SEnv::GetEnv(u"").isEmpty());
}

TEST(SLocale, NeutralDateAndTimeForms)
{
    EXPECT_EQ(SLocale::FormatDate(SLocale::FORMAT_SHORT, SDate(2000, 1, 2)), u"2000-01-02");
    EXPECT_EQ(SLocale::FormatDate(SLocale::FORMAT_SHORT, SDate(1, 1, 1)), u"0001-01-01");
    // The year is padded to four digits, with the minus of a negative year in front of them.
    EXPECT_EQ(SLocale::FormatDate(SLocale::FORMAT_SHORT, SDate(-4713, 1, 1)), u"-4713-01-01");
    EXPECT_EQ(SLocale::FormatDate(SLocale::FORMAT_SHORT, SDate(9999, 12, 31)), u"9999-12-31");
    EXPECT_EQ(SLocale::FormatTime(SLocale::FORMAT_SHORT, STime(23, 59, 59, 0), STimeZone::TZ_Local), u"23:59:59");
    // Milliseconds appear only when they are not zero, padded to three digits: 7 becomes .007.
    EXPECT_EQ(SLocale::FormatTime(SLocale::FORMAT_SHORT, STime(0, 0, 1, 7), STimeZone::TZ_Local), u"00:00:01.007");
}

TEST(SDateTime, CurrentDateTimeIsLocalAndWithinRange)
{
    const char* old = getenv("TZ");
    // Copied before setenv, which may invalidate the pointer that getenv returned.
    const std::string saved = old ? old : "";
    // With UTC as the local zone, the library's local time can be compared with the fields from
    // gmtime_r.
    setenv("TZ", "UTC", 1);
    tzset();
    // time() reads a coarser clock that can lag the precise one across a second
    // boundary; compare with the clock the library reads.
    const auto preciseNow = [] {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        return ts.tv_sec;
    };
    // Reading the clock on both sides brackets the call, so a second that ticks over in between
    // does no harm.
    const time_t before = preciseNow();
    const SDateTime now = SDateTime::GetCurrentDateTime();
    const time_t after = preciseNow();
    if (old) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();

    tm a{}, b{};
    gmtime_r(&before, &a);
    gmtime_r(&after, &b);
    // Packs the fields into one number that sorts by time, each factor being larger than its
    // field's highest value; 61 leaves room for a leap second. 23:59:59 gives 87838 within its day
    // and the next midnight 87840. The result exceeds 32 bits, hence int64_t.
    const auto key = [](int y, int mo, int d, int h, int mi, int s) {
        return ((((int64_t(y) * 13 + mo) * 32 + d) * 24 + h) * 60 + mi) * 61 + s;
    };
    const int64_t k = key(now.getYear(), now.getMonth(), now.getDay(), now.getHour(), now.getMinute(), now.getSecond());
    EXPECT_GE(k, key(a.tm_year + 1900, a.tm_mon + 1, a.tm_mday, a.tm_hour, a.tm_min, a.tm_sec));
    EXPECT_LE(k, key(b.tm_year + 1900, b.tm_mon + 1, b.tm_mday, b.tm_hour, b.tm_min, b.tm_sec));
    EXPECT_LT(now.getMillisecond(), 1000);
    EXPECT_LE(now.getWeekday(), 6);
    EXPECT_EQ(now.getDate().getDay(), now.getDay());
}

TEST(GetWin32Error, KnownAndUnknownCodes)
{
    EXPECT_EQ(GetWin32Error(2), u"The system cannot find the file specified.");
    EXPECT_EQ(GetWin32Error(1326), u"The user name or password is incorrect.");
    // The code is above INT32_MAX and would print as negative if it passed through a signed 32-bit
    // type.
    EXPECT_EQ(GetWin32Error(4000000000u), u"Unknown error 4000000000");
}

TEST(SFileSys, NamesWithANulAreRefused)
{
    const SWCharString name = SFileSys::getTempFilename(u"nul");
    ASSERT_FALSE(name.isEmpty());
    // Cut at the NUL these would name the existing file.
    const std::u16string withNul = name.str() + std::u16string(1, u'\0') + u"other";
    SFile file;
    EXPECT_FALSE(file.open(withNul, false));
    EXPECT_FALSE(SFileSys::remove(withNul));
    EXPECT_TRUE(Exists(name));
    EXPECT_FALSE(SFileSys::renameFile(withNul, name.str() + u".moved"));
    EXPECT_FALSE(SFileSys::renameFile(name, withNul));
    EXPECT_TRUE(Exists(name));
    EXPECT_FALSE(Exists(name + u".moved"));
    EXPECT_TRUE(SFileSys::getTempFilename(std::u16string(u"a\0b", 3)).isEmpty());
    EXPECT_TRUE(SFileSys::getTempFilename(u"a", std::u16string(u"XXXXXX\0b", 8)).isEmpty());
    EXPECT_TRUE(SFileSys::remove(name));

    setenv("VX_TAMLIB_NUL", "set", 1);
    // The explicit length of 15 keeps the NUL and the X. Cut at the NUL, the name would match the
    // variable just set and return its value.
    EXPECT_TRUE(SEnv::GetEnv(std::u16string(u"VX_TAMLIB_NUL\0X", 15)).isEmpty());
    unsetenv("VX_TAMLIB_NUL");
}
