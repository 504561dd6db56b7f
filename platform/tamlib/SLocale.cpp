/*
 * Maps language tags and Windows language ids to LCIDs through one fixed table. An exact match is
 * tried first for tags, then the language's main entry, then English (United States).
 */
#include "tamlib/SLocale.h"

#include <string_view>

namespace TamLib500 {

namespace {

constexpr LANGID PRIMARY_LANGUAGE_MASK = 0x3FF;

struct LocaleEntry {
    std::u16string_view tag;  // lower case, "-" between language and region
    LCID lcid;
    bool mainOfLanguage;
};

constexpr LocaleEntry LOCALES[] = {
    {u"en-us", 1033, true},  {u"en-gb", 2057, false}, {u"de-de", 1031, true}, {u"fr-fr", 1036, true},
    {u"es-es", 3082, true},  {u"it-it", 1040, true},  {u"ja-jp", 1041, true}, {u"zh-cn", 2052, true},
    {u"zh-tw", 1028, false}, {u"ko-kr", 1042, true},  {u"pt-br", 1046, true}, {u"nl-nl", 1043, true},
    {u"sv-se", 1053, true},  {u"ru-ru", 1049, true},
};

// Compares only the part of each tag before "-", and skips entries that are not main: "zh" gives
// 2052, not 1028.
LCID MainLcidOf(std::u16string_view language)
{
    for (const auto& entry : LOCALES) {
        if (entry.mainOfLanguage && entry.tag.substr(0, entry.tag.find(u'-')) == language) return entry.lcid;
    }
    return LCID_ENGLISH_US;
}

}  // namespace

LCID SLocale::Rfc1766ToLcid(const SWCharString& tag)
{
    std::u16string text = SWCharString(tag).trim().toLower().str();
    for (auto& c : text) {
        if (c == u'_') c = u'-';
    }
    // Only language and region count ("en-US-x-private" is en-US).
    const size_t languageEnd = text.find(u'-');
    // Without the npos test, adding 1 would wrap to 0 and restart the search at the beginning. For
    // "en-us-x-private" the ends are 2 and 5.
    const size_t regionEnd = languageEnd == std::u16string::npos ? languageEnd : text.find(u'-', languageEnd + 1);
    const std::u16string_view languageAndRegion = std::u16string_view(text).substr(0, regionEnd);
    for (const auto& entry : LOCALES) {
        if (entry.tag == languageAndRegion) return entry.lcid;
    }
    return MainLcidOf(std::u16string_view(text).substr(0, languageEnd));
}

LCID SLocale::LanguageIdToLCID(LANGID language)
{
    // Bits above the low ten hold the sublanguage, so 2057 (0x809) is returned unchanged, while 7
    // has none and matches 1031 (0x407) below.
    if (language & ~PRIMARY_LANGUAGE_MASK) return language;
    for (const auto& entry : LOCALES) {
        if (entry.mainOfLanguage && (entry.lcid & PRIMARY_LANGUAGE_MASK) == language) return entry.lcid;
    }
    return LCID_ENGLISH_US;
}

}  // namespace TamLib500
