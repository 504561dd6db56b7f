// Locale services of the utility library.
#pragma once

#include <cstdint>

#include "tamlib/SDateTime.h"
#include "tamlib/SWCharString.h"

namespace TamLib500 {

// English (United States): the language of every text without a translation.
inline constexpr LCID LCID_ENGLISH_US = 1033;

class SLocale {
public:
    // The short forms of dates and times. Texts are the same in every locale:
    // dates "YYYY-MM-DD" (a "-" before years BC, at least four digits), times
    // "HH:MM:SS" with ".mmm" when the milliseconds are not 0.
    static constexpr uint32_t FORMAT_SHORT = 1024;
    static SWCharString FormatDate(uint32_t flags, const SDate& date);
    static SWCharString FormatTime(uint32_t flags, const STime& time, STimeZone zone);
    // An RFC 1766 tag ("de-DE", "de_de", "de") to its LCID, ignoring case. A
    // bare language, or a region this table lacks, gives the language's main
    // LCID; an unknown language gives 1033 (English, United States).
    static LCID Rfc1766ToLcid(const SWCharString& tag);
    // A language id to its LCID: a full id (with a sublanguage) stands as it
    // is; a primary language alone gives its main LCID, an unknown one 1033.
    static LCID LanguageIdToLCID(LANGID language);
};

}  // namespace TamLib500
