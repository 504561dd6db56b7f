/*
 * Builds the current local date and time from a single reading of the system clock, so that the
 * seconds and milliseconds belong to the same instant.
 */
#include "tamlib/SDateTime.h"

#include <time.h>

namespace TamLib500 {

SDateTime SDateTime::GetCurrentDateTime()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    // tm counts years from 1900 and months from 0, so 124 and 0 become January 2024.
    const SDate date(static_cast<int16_t>(local.tm_year + 1900), static_cast<uint16_t>(local.tm_mon + 1),
                     static_cast<uint16_t>(local.tm_mday));
    // A leap second (60) is kept as the clock gives it.
    const STime time(static_cast<uint16_t>(local.tm_hour), static_cast<uint16_t>(local.tm_min),
                     static_cast<uint16_t>(local.tm_sec), static_cast<uint16_t>(now.tv_nsec / 1000000));
    return SDateTime(date, time, static_cast<uint16_t>(local.tm_wday));
}

}  // namespace TamLib500
