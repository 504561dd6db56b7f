// Locale services of the utility library.
#pragma once

#include <cstdint>

#include "tamlib/SDateTime.h"
#include "tamlib/SWCharString.h"

namespace TamLib500 {

class SLocale {
public:
    // The short forms of dates and times. Texts are the same in every locale:
    // dates "YYYY-MM-DD" (a "-" before years BC, at least four digits), times
    // "HH:MM:SS" with ".mmm" when the milliseconds are not 0.
    static constexpr uint32_t FORMAT_SHORT = 1024;
    static SWCharString FormatDate(uint32_t flags, const SDate& date);
    static SWCharString FormatTime(uint32_t flags, const STime& time, STimeZone zone);
};

}  // namespace TamLib500
