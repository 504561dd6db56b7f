/*
 * Checks the calendar arithmetic: day numbers to and from dates, month lengths, the parts of a
 * day, and OLE dates with an optional shift in years. A table of known dates fixes the numbering,
 * and a walk over the whole calendar then shows that both directions agree. The shift comes from
 * settings and is kept for the life of the process, so each of its cases runs in a child process
 * that finds a temporary settings file through environment variables. The clock test can check
 * only ranges and relations, since its values change.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "dbcommon/dbdatetime.h"

namespace {

// A date and its day number. Years before year 1 are negative and there is no year 0.
struct CalendarDate {
    int16_t year;
    uint16_t month;
    uint16_t day;
    int32_t julianDay;
};

// Holds both sides of each break in the calendar: 4 and 15 October 1582 are the neighbours 2299159
// and 2299160, and the last day of year -1 and the first of year 1 are 1721422 and 1721423.
constexpr CalendarDate KNOWN_DATES[] = {
    {2000, 1, 1, 2451544},  {1899, 12, 30, 2415018}, {1970, 1, 1, 2440587}, {1, 1, 1, 1721423},
    {-1, 12, 31, 1721422},  {-4713, 1, 1, 0},        {1582, 10, 4, 2299159}, {1582, 10, 15, 2299160},
    {9999, 12, 31, MAX_JULIAN_DAY}, {2024, 2, 29, 2460369}, {1600, 3, 1, 2305507}, {-1, 1, 1, 1721058},
};

}  // namespace

TEST(JulianDay, KnownDatesBothWays)
{
    for (const auto& c : KNOWN_DATES) {
        EXPECT_EQ(JulianDayFromDate(c.year, c.month, c.day), c.julianDay) << c.year << "-" << c.month << "-" << c.day;
        int16_t year = 0;
        uint16_t month = 0;
        uint16_t day = 0;
        // The year comes back twice, as the return value and through the reference.
        EXPECT_EQ(DateFromJulianDay(c.julianDay, year, month, day), c.year);
        EXPECT_EQ(year, c.year);
        EXPECT_EQ(month, c.month);
        EXPECT_EQ(day, c.day);
    }
}

TEST(JulianDay, EveryDayOfTheCalendarRoundTrips)
{
    // Walks the calendar forward, so every date from 4713 BC to 9999 is met
    // once, consecutively numbered.
    int16_t year = -4713;
    uint16_t month = 1;
    uint16_t day = 1;
    for (int32_t j = MIN_JULIAN_DAY; j <= MAX_JULIAN_DAY; ++j) {
        // Stops at the first mismatch; the walk covers more than five million days, and one wrong
        // step would shift all that follow.
        ASSERT_EQ(JulianDayFromDate(year, month, day), j) << year << "-" << month << "-" << day;
        int16_t y = 0;
        uint16_t m = 0;
        uint16_t d = 0;
        DateFromJulianDay(j, y, m, d);
        ASSERT_TRUE(y == year && m == month && d == day) << j;
        if (year == 1582 && month == 10 && day == 4) {
            day = 15;  // the days the Gregorian reform dropped
        } else if (++day > DaysInMonth(static_cast<int16_t>(month), year)) {
            day = 1;
            if (++month > 12) {
                month = 1;
                // Steps from -1 straight to 1, as year 0 does not exist.
                year = year == -1 ? 1 : static_cast<int16_t>(year + 1);
            }
        }
    }
}

TEST(JulianDay, DaysOutsideTheCalendarStillSplit)
{
    int16_t year = 0;
    uint16_t month = 0;
    uint16_t day = 0;
    // One day before the calendar's first, 1 January -4713.
    EXPECT_EQ(DateFromJulianDay(-1, year, month, day), -4714);  // the no-date marker
    EXPECT_EQ(month, 12);
    EXPECT_EQ(day, 31);
    // Far outside the scale the fields mean nothing, but are made without
    // overflow.
    DateFromJulianDay(INT32_MIN, year, month, day);
    DateFromJulianDay(INT32_MAX, year, month, day);
}

// The dates from 5 to 14 October 1582 do not exist. They are numbered as if the Julian calendar
// had gone on, which puts each of them ten days later: the 5th on the 15th, the 14th on the 24th.
TEST(JulianDay, DroppedReformDaysMapForward)
{
    EXPECT_EQ(JulianDayFromDate(1582, 10, 5), JulianDayFromDate(1582, 10, 15));
    EXPECT_EQ(JulianDayFromDate(1582, 10, 14), JulianDayFromDate(1582, 10, 24));
}

// Years up to the reform follow the Julian rule, so 1500 has a 29 February while 1900 has none. A
// month outside 1 to 12 gives 0 days.
TEST(DaysInMonth, MonthsAndLeapYears)
{
    struct Case {
        int16_t month;
        int16_t year;
        uint16_t days;
    } cases[] = {
        {2, 1900, 28}, {2, 2000, 29}, {2, 1500, 29}, {2, 1582, 28}, {2, 2024, 29}, {2, 2023, 28},
        {2, -1, 28},   {2, -4, 29},   {4, 2023, 30}, {4, -100, 30}, {1, 1, 31},    {12, 9999, 31},
        {0, 2000, 0},  {13, 2000, 0}, {-1, 2000, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(DaysInMonth(c.month, c.year), c.days) << c.month << "/" << c.year;
}

TEST(SplitSecondsOfDay, HoursMinutesSeconds)
{
    struct Case {
        int32_t seconds;
        uint16_t h, m, s;
    } cases[] = {{0, 0, 0, 0}, {86399, 23, 59, 59}, {43200, 12, 0, 0}, {3661, 1, 1, 1}};
    for (const auto& c : cases) {
        // Starting from 99 shows that each part is written, even when it is 0.
        uint16_t h = 99, m = 99, s = 99;
        SplitSecondsOfDay(DbDateTime{-1, c.seconds, 0}, h, m, s);
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(m, c.m);
        EXPECT_EQ(s, c.s);
    }
}

// Skips leading spaces, takes a sign and digits, stops at the first other character, and limits
// the result to -9999 through 9999. A sign must stand directly before its digit, so "- 1" gives 0,
// as do null and empty text.
TEST(YearsToShift, LeadingIntegerHeldToTheCalendar)
{
    struct Case {
        const WCHAR* text;
        int32_t years;
    } cases[] = {
        {u"1", 1},       {u"  -3", -3},      {u"+2", 2},           {u"12abc", 12},
        {u"abc", 0},     {u"", 0},           {nullptr, 0},         {u"99999999999999999999", 9999},
        {u"-2147483648", -9999}, {u"9999", 9999}, {u"- 1", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(YearsToShiftFromText(c.text), c.years);
}

// OLE dates count from 30 December 1899, day 2415018 here: 2451544 less 2415018 is 36526, and
// 43200 seconds add 0.5. Before that day the time enlarges the negative number, so day 2415017 at
// 21600 seconds is -1.25 and not -0.75.
TEST(OleDate, DatesAndTimes)
{
    struct Case {
        DbDateTime value;
        int32_t shift;
        double ole;
    } cases[] = {
        {{2451544, 43200, 0}, 0, 36526.5},
        {{2415018, -1, 0}, 0, 0.0},
        {{2415017, 21600, 0}, 0, -1.25},
        {{-1, -1, 0}, 0, -656600.0},
        {{2451544, -1, 0}, 1, 36891.0},
        {{2451544, 86399, 500000000}, 0, 36526.0 + 86399.5 / 86400.0},
        {{MAX_JULIAN_DAY, -1, 0}, 0, 2958465.0},
        // A shift cannot carry a date past the calendar's last day ...
        {{2451544, -1, 0}, 9999, 2958465.0},
        {{MAX_JULIAN_DAY, -1, 0}, 1, 2958465.0},
        // ... nor wrap one below its first day into a huge date.
        {{10, -1, 0}, -9999, 0.0},
        {{1721423, -1, 0}, 0, 0.0},  // year 1: before the OLE calendar
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(DateTimeToOleDate(c.value, c.shift), c.ole) << c.value.julianDay << " " << c.shift;
}

TEST(OleDate, JulianCalendarDatesBecomeTheSameCalendarText)
{
    // 1 March 1500 of the Julian calendar is read back as 1 March 1500 of the
    // OLE (Gregorian) calendar: -146036.
    EXPECT_DOUBLE_EQ(DateTimeToOleDate(DbDateTime{JulianDayFromDate(1500, 3, 1), -1, 0}, 0), -146036.0);
    // 1 January 100 is the first day an OLE date can hold, so the limit itself must still convert.
    EXPECT_DOUBLE_EQ(DateTimeToOleDate(DbDateTime{JulianDayFromDate(100, 1, 1), -1, 0}, 0), -657434.0);
}

namespace {

// The shift is read once per process: each case runs in a child of its own.
void ExpectShiftFromSettings(const char* settings, int32_t expected)
{
    // The child answers through its exit code: 0 if both reads match, 1 if one differs, 2 if the
    // file could not be made. The file is deleted between the reads, so the second must come from
    // the remembered value.
    EXPECT_EXIT(
        {
            char path[] = "/tmp/vxdb-shift-XXXXXX";
            const int fd = mkstemp(path);
            if (fd < 0) _exit(2);
            if (settings) {
                const std::string text = std::string(
                                             "[Software\\Orlix Quendar\\Varnex Reports for .NET Framework 4.0\\Varnex "
                                             "Reports\\Database]\n") + settings + "\n";
                // A short write would test a damaged setting, so the child gives up with 2.
                if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
                    unlink(path);
                    _exit(2);
                }
            }
            close(fd);
            setenv("VXDB_REGISTRY_USER", path, 1);
            setenv("VXDB_REGISTRY_MACHINE", "/nonexistent/registry.ini", 1);
            const int32_t first = GetYearsToShift();
            unlink(path);
            const int32_t again = GetYearsToShift();
            _exit(first == expected && again == expected ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace

TEST(YearsToShift, ReadOnceFromTheSettings)
{
    // In this style the child starts the program afresh, so it cannot inherit a shift that the
    // parent has already read.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ExpectShiftFromSettings("NumberOfYearToShift=1", 1);
    ExpectShiftFromSettings("NumberOfYearToShift=", 0);
    ExpectShiftFromSettings("NumberOfYearToShift=-50000", -9999);
    ExpectShiftFromSettings(nullptr, 0);
    // 199 characters fit the reader's buffer; 200 do not, and the value counts as missing.
    ExpectShiftFromSettings(("NumberOfYearToShift=2" + std::string(198, 'x')).c_str(), 2);
    ExpectShiftFromSettings(("NumberOfYearToShift=2" + std::string(199, 'x')).c_str(), 0);
}

TEST(CurrentDateTime, ValidFieldsAndMidnightDate)
{
    DbDateTime now{};
    GetCurrentDateTime(now);
    EXPECT_GT(now.julianDay, JulianDayFromDate(2020, 1, 1));
    EXPECT_LE(now.julianDay, MAX_JULIAN_DAY);
    EXPECT_GE(now.secondsOfDay, 0);
    EXPECT_LT(now.secondsOfDay, SECONDS_PER_DAY + 1);  // a leap second is 86400
    EXPECT_EQ(now.nanoseconds % 1000000u, 0u);
    DbDateTime today{};
    GetCurrentDate(today);
    // The current date carries 0 seconds, midnight, and not the -1 of a pure date.
    EXPECT_EQ(today.secondsOfDay, 0);
    EXPECT_EQ(today.nanoseconds, 0u);
    // Midnight may pass between the two calls, so today can be a day later than now.
    EXPECT_GE(today.julianDay, now.julianDay);
}
