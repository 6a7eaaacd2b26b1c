// The wall clock, and calendar times in the device's time zone.
#pragma once

#include <nn/result.h>
#include <stdint.h>

namespace nn::time {

struct PosixTime {
    int64_t value;
};

struct CalendarTime {
    int16_t year;
    int8_t month, day, hour, minute, second;
};

struct CalendarAdditionalInfo {
    int32_t day_of_week, day_of_year;
    char zone_name[8];
    bool is_daylight_saving_time;
    int32_t utc_offset;
};

Result Initialize();

struct StandardUserSystemClock {
    static Result GetCurrentTime(PosixTime* now);
};

Result ToCalendarTime(CalendarTime* calendar, CalendarAdditionalInfo* info, const PosixTime& time);

}  // namespace nn::time
