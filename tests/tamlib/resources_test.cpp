/*
 * Follows a localised message from language tag to finished text: a tag or language id becomes an
 * LCID, the LCID picks a string from a registered table, and markers in a format string are
 * replaced by arguments. A lookup succeeds only while the manager is initialised and a
 * registration object for the table is alive. That state is shared by the tests in the process, so
 * each one has to balance its Initialize calls with Terminate.
 */
#include <gtest/gtest.h>

#include <iterator>

#include "tamlib/SLocale.h"
#include "tamlib/SResManager.h"
#include "tamlib/SResString.h"

using namespace TamLib500;

TEST(SLocale, TagsToLcids)
{
    struct Case {
        const WCHAR* tag;
        LCID lcid;
    } cases[] = {
        {u"en-US", 1033}, {u"en-GB", 2057}, {u"de-DE", 1031}, {u"fr-FR", 1036}, {u"es-ES", 3082},
        {u"it-IT", 1040}, {u"ja-JP", 1041}, {u"zh-CN", 2052}, {u"zh-TW", 1028}, {u"ko-KR", 1042},
        {u"pt-BR", 1046}, {u"nl-NL", 1043}, {u"sv-SE", 1053}, {u"ru-RU", 1049},
        {u"DE-de", 1031}, {u"de_DE", 1031}, {u" fr-fr ", 1036},  // spelling
        {u"de", 1031}, {u"en", 1033}, {u"zh", 2052}, {u"pt", 1046},  // bare languages
        {u"de-CH", 1031}, {u"en-GB-oxendict", 2057},                 // unknown region, extra subtags
        {u"xx-YY", 1033}, {u"", 1033}, {u"-", 1033},                  // unknown
    };
    // The lookup narrows in steps: language with region, then the language alone, then 1033. So
    // de-CH ends at the value of plain de, while en-GB-oxendict keeps its region and gives 2057.
    for (const auto& c : cases) EXPECT_EQ(SLocale::Rfc1766ToLcid(c.tag), c.lcid) << ToUtf8(c.tag);
}

TEST(SLocale, LanguageIdsToLcids)
{
    // The low ten bits of a Windows language id are the language and the bits above them the
    // sublanguage. A bare 0x07 gains sublanguage 1: 0x0400 + 0x07 = 1031.
    EXPECT_EQ(SLocale::LanguageIdToLCID(0x07), 1031u);    // German
    EXPECT_EQ(SLocale::LanguageIdToLCID(0x09), 1033u);    // English
    EXPECT_EQ(SLocale::LanguageIdToLCID(0x0809), 2057u);  // a full id stands
    EXPECT_EQ(SLocale::LanguageIdToLCID(0x7F), 1033u);    // unknown
}

namespace {

// Id 1 exists in both languages, id 2 in English alone and id 3 in German alone, which gives the
// lookups a row for either direction of fallback.
constexpr SResEntry ENTRIES[] = {
    {1033, 1, u"OLE DB (ADO)"},
    {1033, 2, u"Only English"},
    {1031, 1, u"OLE DB (ADO) de"},
    {1031, 3, u"Nur Deutsch"},
};
constexpr SResTable TABLE = {ENTRIES, std::size(ENTRIES)};

}  // namespace

TEST(SResManager, LooksUpByIdAndLanguageWithEnglishFallback)
{
    SResTableRegistration registration(u"test_table", TABLE);
    SResManager::Initialize();
    // The table was registered in lower case, so this also checks that names match without regard
    // to case.
    SResCollectionPtr collection = SResManager::GetCollection(u"TEST_TABLE", u"", nullptr);
    ASSERT_TRUE(collection);
    EXPECT_EQ(collection->getString(1, 1033), SWCharString(u"OLE DB (ADO)"));
    EXPECT_EQ(collection->getString(1, 1031), SWCharString(u"OLE DB (ADO) de"));
    EXPECT_EQ(collection->getString(2, 1031), SWCharString(u"Only English"));  // no translation
    EXPECT_EQ(collection->getString(2, 1041), SWCharString(u"Only English"));
    EXPECT_TRUE(collection->getString(3, 1033).isEmpty());  // no English text to fall back to
    EXPECT_TRUE(collection->getString(99, 1033).isEmpty());
    SResManager::Terminate();
    // A collection already handed out keeps working.
    EXPECT_EQ(collection->getString(1, 1033), SWCharString(u"OLE DB (ADO)"));
}

TEST(SResManager, ServesOnlyWhileInitialisedAndRegistered)
{
    EXPECT_FALSE(SResManager::GetCollection(u"test_table", u"", nullptr));
    SResManager::Initialize();
    // Initialised, but with no table registered under the name: still nothing to serve.
    EXPECT_FALSE(SResManager::GetCollection(u"test_table", u"", nullptr));
    SResCollectionPtr kept;
    {
        SResTableRegistration registration(u"test_table", TABLE);
        EXPECT_TRUE(SResManager::GetCollection(u"test_table", u"/any/folder/", nullptr));
        int notAModule = 0;
        EXPECT_FALSE(SResManager::GetCollection(u"test_table", u"", &notAModule));
        kept = SResManager::GetCollection(u"test_table", u"", nullptr);
    }
    // The registration ended with the block above and took the name with it, although the manager
    // is still initialised.
    EXPECT_FALSE(SResManager::GetCollection(u"test_table", u"", nullptr));
    EXPECT_EQ(kept->getString(3, 1031), SWCharString(u"Nur Deutsch"));  // owns its texts
    // The count is 1 from the start of the test and becomes 2 here, so two Terminate calls bring
    // it to 0 and the third is the extra one. Had it gone below zero, the next Initialize would
    // not make the manager usable and the last lookup would fail.
    SResManager::Initialize();
    SResManager::Terminate();
    SResManager::Terminate();
    SResManager::Terminate();  // an extra Terminate does not wrap the count
    SResManager::Initialize();
    SResTableRegistration registration(u"test_table", TABLE);
    EXPECT_TRUE(SResManager::GetCollection(u"test_table", u"", nullptr));
    SResManager::Terminate();
}

TEST(SResString, FillsMarkersInArgumentOrder)
{
    struct Case {
        const WCHAR* format;
        std::u16string expected;
    } cases[] = {
        {u"LogonUser failed for user: '%1' domain: '%2'. Error code: %3. Error description: %4",
         u"LogonUser failed for user: 'ann' domain: 'HQ'. Error code: 1326. Error description: bad %1"},
        {u"%2 before %1", u"HQ before ann"},
        {u"%1%1", u"annann"},
        {u"%5 and %", u"%5 and %"},  // no such argument, a lone marker
        {u"", u""},
    };
    for (const auto& c : cases) {
        SResString s(c.format);
        // The fourth argument contains %1 itself, which must come out as it is: inserted text is
        // not searched for markers again. With four arguments, %5 has nothing to take and stays.
        s << u"ann" << SWCharString(u"HQ") << 1326u << u"bad %1";
        EXPECT_EQ(s.str().str(), c.expected);
    }
    // The second constructor argument replaces % as the marker character. The largest 64-bit value
    // shows that numbers are not narrowed on the way in.
    SResString other(u"#1=#2", u'#');
    other << uint64_t{18446744073709551615ull} << 0u;
    EXPECT_EQ(SWCharString(other), SWCharString(u"18446744073709551615=0"));
}
