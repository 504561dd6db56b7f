#include <cstdio>

#include "tamlib/SLocale.h"

namespace TamLib500 {

// Every flag gives the same neutral form: there is one short form per locale
// and it does not depend on the locale here.
SWCharString SLocale::FormatDate(uint32_t /*flags*/, const SDate& date)
{
    char buffer[32];
    const int year = date.getYear();
    std::snprintf(buffer, sizeof buffer, "%s%04d-%02u-%02u", year < 0 ? "-" : "", year < 0 ? -year : year,
                  static_cast<unsigned>(date.getMonth()), static_cast<unsigned>(date.getDay()));
    return SWCharString(FromUtf8(buffer));
}

SWCharString SLocale::FormatTime(uint32_t /*flags*/, const STime& time, STimeZone /*zone*/)
{
    char buffer[32];
    int n = std::snprintf(buffer, sizeof buffer, "%02u:%02u:%02u", static_cast<unsigned>(time.getHour()),
                          static_cast<unsigned>(time.getMinute()), static_cast<unsigned>(time.getSecond()));
    if (time.getMillisecond() != 0 && n > 0)
        std::snprintf(buffer + n, sizeof buffer - static_cast<size_t>(n), ".%03u",
                      static_cast<unsigned>(time.getMillisecond()));
    return SWCharString(FromUtf8(buffer));
}

}  // namespace TamLib500
