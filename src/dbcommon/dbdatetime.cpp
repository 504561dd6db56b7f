/*
 * Maps calendar dates to day numbers and back, splits seconds into clock fields and turns both
 * into OLE dates. In a DbDateTime, -1 marks a missing day or time. The two calendar functions are
 * inverses, so their switch from Julian to Gregorian in October 1582 must stay in step. The year
 * shift for OLE dates comes from a registry setting that is read on first use and then kept.
 */
#include "dbcommon/dbdatetime.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "dbcommon/dbassert.h"
#include "com/oleauto.h"
#include "dbcommon/dbdllcommon.h"
#include "vxdb_shared/product.h"
#include "tamlib/SDateTime.h"

namespace {

constexpr int32_t OLE_EPOCH_JULIAN_DAY = 2415018;  // 30 December 1899
constexpr double NO_DATE_OLE_DATE = -656600.0;
constexpr int32_t MAX_YEARS_TO_SHIFT = 9999;

// A value of up to 199 characters; the current user's, else the machine's.
constexpr DWORD YEARS_TO_SHIFT_BUFFER_CHARS = 200;

std::u16string ReadYearsToShiftSetting()
{
    std::u16string text(YEARS_TO_SHIFT_BUFFER_CHARS, u'\0');
    if (!ReadRegistryValueUserThenMachine(PRODUCT_REGISTRY_KEY, u"Database", u"NumberOfYearToShift", text.data(),
                                          YEARS_TO_SHIFT_BUFFER_CHARS)) {
        return std::u16string();
    }
    // Cuts the NUL padding, so that an empty setting gives an empty string and not 200 NULs.
    text.resize(TamLib500::WideLength(text.c_str()));
    return text;
}

std::atomic<int32_t> g_yearsToShift{0};
std::atomic<bool> g_yearsToShiftKept{false};

}  // namespace

int32_t JulianDayFromDate(int16_t year, uint16_t month, uint16_t day)
{
    double y = year < 0 ? year + 1 : year;  // 1 BC is year 0 of the arithmetic
    double m = month;
    // January and February count as months 13 and 14 of the year before, which puts the leap day
    // at the end of the counted year.
    if (month == 1 || month == 2) {
        y -= 1;
        m = month + 12;
    }
    double b = 0;
    // The Gregorian correction starts on 15 October 1582: 4 October gives 2299159 and the 15th,
    // the next real day, 2299160.
    if (m * 100.0 + y * 10000.0 + day >= 15821015.0) {
        const double a = std::trunc(y / 100.0);
        b = 2 - a + std::trunc(a / 4);
    }
    return static_cast<int32_t>(b + day + std::trunc(y * 365.25) + std::trunc((m + 1) * 30.6001) + 1720994);
}

int16_t DateFromJulianDay(int32_t julianDay, int16_t& year, uint16_t& month, uint16_t& day)
{
    double z = static_cast<double>(julianDay) + 1;
    if (z >= 2299161) {
        const double alpha = std::trunc((z - 1867216.25) / 36524.25);
        z = z + 1 + alpha - std::trunc(alpha / 4);
    }
    // Before year 1 the offset is 366 smaller, which skips a year 0: z = 1721424 gives 1 January
    // of year 1, and 1721423 gives 31 December of year -1.
    const double b = z >= 1721424 ? z + 1524 : z + 1158;
    const double c = std::trunc((b - 122.1) / 365.25);
    const double d = std::trunc(c * 365.25);
    const double e = std::trunc((b - d) / 30.6001);
    // Through int64_t: every intermediate fits one, while a day far outside
    // the calendar gives fields that only wrap into 16 bits.
    day = static_cast<uint16_t>(static_cast<int64_t>(b - d - std::trunc(e * 30.6001)));
    month = static_cast<uint16_t>(static_cast<int64_t>(e < 13.5 ? e - 1 : e - 13));
    year = static_cast<int16_t>(static_cast<int64_t>(month > 2 ? c - 4716 : c - 4715));
    return year;
}

void SplitJulianDay(const DbDateTime& value, int16_t& year, uint16_t& month, uint16_t& day)
{
    DateFromJulianDay(value.julianDay, year, month, day);
}

void SplitSecondsOfDay(const DbDateTime& value, uint16_t& hours, uint16_t& minutes, uint16_t& seconds)
{
    // 3661 gives 1 hour, 1 minute, 1 second. Nothing is checked: a missing time of -1 gives 65535
    // seconds.
    int32_t m = value.secondsOfDay / 60;
    const int32_t h = m / 60;
    seconds = static_cast<uint16_t>(value.secondsOfDay - m * 60);
    m -= h * 60;
    minutes = static_cast<uint16_t>(m);
    hours = static_cast<uint16_t>(h);
}

uint16_t DaysInMonth(int16_t month, int16_t year)
{
    static constexpr uint16_t DAYS[] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    if (month != 2) return DAYS[month];
    DB_ASSERT(year >= -4713, "year >= -4713");
    // Before 1582 every fourth year is a leap year, so February has 29 days in 1500 but 28 in
    // 1900.
    if (year >= 1582) return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0 ? 29 : 28;
    return year % 4 == 0 ? 29 : 28;
}

int32_t YearsToShiftFromText(const WCHAR* text)
{
    if (!text) return 0;
    const WCHAR* p = text;
    while (*p == u' ' || (*p >= u'\t' && *p <= u'\r')) ++p;
    bool negative = false;
    if (*p == u'+' || *p == u'-') negative = *p++ == u'-';
    int64_t magnitude = 0;
    // Limiting at each digit prevents overflow however long the text is: 12345 ends as 9999.
    // Reading stops at the first other character, and no digits give 0.
    for (; *p >= u'0' && *p <= u'9'; ++p) magnitude = std::min<int64_t>(magnitude * 10 + (*p - u'0'), MAX_YEARS_TO_SHIFT);
    return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

int32_t GetYearsToShift()
{
    // No lock: two first calls read the same setting and keep the same answer.
    if (!g_yearsToShiftKept.load(std::memory_order_acquire)) {
        const std::u16string text = ReadYearsToShiftSetting();
        g_yearsToShift.store(text.empty() ? 0 : YearsToShiftFromText(text.c_str()), std::memory_order_relaxed);
        // Set after the value, with release order, so a thread that sees the flag also sees the
        // shift.
        g_yearsToShiftKept.store(true, std::memory_order_release);
    }
    return g_yearsToShift.load(std::memory_order_relaxed);
}

double DateTimeToOleDate(const DbDateTime& value) { return DateTimeToOleDate(value, GetYearsToShift()); }

double DateTimeToOleDate(const DbDateTime& value, int32_t yearsToShift)
{
    double datePart = NO_DATE_OLE_DATE;
    if (value.julianDay != -1) {
        // Held to the calendar, so that no shift or stray day wraps around.
        const double shifted = std::trunc(value.julianDay + yearsToShift * 365.25);
        const int32_t j = static_cast<int32_t>(std::clamp<double>(shifted, MIN_JULIAN_DAY, MAX_JULIAN_DAY));
        if (j >= OLE_EPOCH_JULIAN_DAY) {
            datePart = j - OLE_EPOCH_JULIAN_DAY;
        } else {
            int16_t year = 0;
            uint16_t month = 0;
            uint16_t day = 0;
            DateFromJulianDay(j, year, month, day);
            SYSTEMTIME st{};
            st.wYear = static_cast<WORD>(year);  // years before 100 are refused below
            st.wMonth = month;
            st.wDay = day;
            double converted = 0;
            // Years before 100 and failed conversions fall back to 0.0, the epoch day.
            datePart = year >= 100 && SystemTimeToVariantTime(&st, &converted) ? converted : 0.0;
        }
    }
    if (value.secondsOfDay == -1) return datePart;
    const double f = (value.nanoseconds / 1e9 + value.secondsOfDay) / 86400.0;
    // In a negative OLE date the fraction still counts forward in time, so it is subtracted: noon
    // without a date gives -656600.5.
    return datePart >= 0 ? datePart + f : datePart - f;
}

void GetCurrentDateTime(DbDateTime& value)
{
    const TamLib500::SDateTime now = TamLib500::SDateTime::GetCurrentDateTime();
    const int16_t year = now.getYear();
    const uint16_t month = now.getMonth();
    const uint16_t day = now.getDay();
    const bool validDate = year >= -4713 && month >= 1 && month <= 12 && day >= 1 &&
                           day <= DaysInMonth(static_cast<int16_t>(month), year);
    // An impossible clock date is stored as missing, while the time is kept.
    value.julianDay = validDate ? JulianDayFromDate(year, month, day) : -1;
    value.secondsOfDay = (now.getHour() * 60 + now.getMinute()) * 60 + now.getSecond();
    value.nanoseconds = now.getMillisecond() * 1000000u;
}

void GetCurrentDate(DbDateTime& value)
{
    GetCurrentDateTime(value);
    // Midnight, not the -1 of a missing time.
    value.secondsOfDay = 0;
    value.nanoseconds = 0;
}
