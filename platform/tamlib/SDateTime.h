// Calendar dates, times of day and the current date and time.
#pragma once

#include <cstdint>

namespace TamLib500 {

// The zone that a time's fields are given in.
enum class STimeZone { TZ_Local };

class SDate {
public:
    SDate() = default;
    // Years are written without a year zero: -1 is 1 BC.
    SDate(int16_t year, uint16_t month, uint16_t day) : year_(year), month_(month), day_(day) {}

    int16_t getYear() const { return year_; }
    uint16_t getMonth() const { return month_; }
    uint16_t getDay() const { return day_; }

private:
    int16_t year_ = 1;
    uint16_t month_ = 1;
    uint16_t day_ = 1;
};

class STime {
public:
    STime() = default;
    STime(uint16_t hour, uint16_t minute, uint16_t second, uint16_t millisecond, STimeZone zone = STimeZone::TZ_Local)
        : hour_(hour), minute_(minute), second_(second), millisecond_(millisecond), zone_(zone)
    {
    }

    uint16_t getHour() const { return hour_; }
    uint16_t getMinute() const { return minute_; }
    uint16_t getSecond() const { return second_; }
    uint16_t getMillisecond() const { return millisecond_; }
    STimeZone getTimeZone() const { return zone_; }

private:
    uint16_t hour_ = 0;
    uint16_t minute_ = 0;
    uint16_t second_ = 0;
    uint16_t millisecond_ = 0;
    STimeZone zone_ = STimeZone::TZ_Local;
};

class SDateTime {
public:
    SDateTime() = default;
    SDateTime(const SDate& date, const STime& time, uint16_t weekday) : date_(date), time_(time), weekday_(weekday) {}

    // Now, in the local time zone (the TZ variable, else the system's zone).
    static SDateTime GetCurrentDateTime();

    const SDate& getDate() const { return date_; }
    const STime& getTime() const { return time_; }
    int16_t getYear() const { return date_.getYear(); }
    uint16_t getMonth() const { return date_.getMonth(); }
    uint16_t getDay() const { return date_.getDay(); }
    // 0 is Sunday, 6 Saturday.
    uint16_t getWeekday() const { return weekday_; }
    uint16_t getHour() const { return time_.getHour(); }
    uint16_t getMinute() const { return time_.getMinute(); }
    uint16_t getSecond() const { return time_.getSecond(); }
    uint16_t getMillisecond() const { return time_.getMillisecond(); }

private:
    SDate date_;
    STime time_;
    uint16_t weekday_ = 1;  // 1 January of year 1 was a Monday
};

}  // namespace TamLib500
