// Dates and times: the driver's Julian-day scale, the split of a DbDateTime,
// OLE Automation dates and the current date and time.
//
// Day 0 is 1 January 4713 BC of the Julian calendar; dates before 15 October
// 1582 are Julian, later ones Gregorian. Years have no year zero: -1 is 1 BC.
#pragma once

#include <cstdint>

#include "vxdb_shared/dbtypes.h"
#include "win32/wintypes.h"

// 1 January 4713 BC and 31 December 9999: the days that conversions accept.
constexpr int32_t MIN_JULIAN_DAY = 0;
constexpr int32_t MAX_JULIAN_DAY = 5373483;
constexpr int32_t SECONDS_PER_DAY = 86400;

int32_t JulianDayFromDate(int16_t year, uint16_t month, uint16_t day);
// Returns the year, as it also stores it.
int16_t DateFromJulianDay(int32_t julianDay, int16_t& year, uint16_t& month, uint16_t& day);
void SplitJulianDay(const DbDateTime& value, int16_t& year, uint16_t& month, uint16_t& day);
// Hours, minutes and seconds of secondsOfDay (not checked: -1 splits too).
void SplitSecondsOfDay(const DbDateTime& value, uint16_t& hours, uint16_t& minutes, uint16_t& seconds);
// 0 for a month outside 1 to 12.
uint16_t DaysInMonth(int16_t month, int16_t year);

// The years that dates move by before they become OLE dates: the settings
// value "NumberOfYearToShift", read once and kept; 0 when it is missing.
int32_t GetYearsToShift();
// The leading decimal integer of a setting's text (0 when there is none),
// held to +-9999 years: a larger shift leaves no date of the calendar valid.
int32_t YearsToShiftFromText(const WCHAR* text);

// Days since 30 December 1899, the fraction being the time of day (counted
// away from zero before that day); -656600.0 when there is no date.
double DateTimeToOleDate(const DbDateTime& value);
// As DateTimeToOleDate, with the shift given.
double DateTimeToOleDate(const DbDateTime& value, int32_t yearsToShift);

// Now in the local time zone; julianDay -1 when the clock gives no valid date.
void GetCurrentDateTime(DbDateTime& value);
// Today at midnight (seconds 0, not the no-time marker).
void GetCurrentDate(DbDateTime& value);
