// The guest's struct tm.
#pragma once

#include <cstdint>

namespace ks::libc {

struct BrokenDownTime {
    std::int32_t second, minute, hour, day;
    std::int32_t month;  // from 0
    std::int32_t years_since_1900;
    std::int32_t day_of_week, day_of_year;
    std::int32_t is_dst = 0;
    std::int32_t padding = 0;
    std::int64_t utc_offset = 0;
    const char* zone = "UTC";
};

static_assert(sizeof(BrokenDownTime) == 56);

// gmtime_r: `split`, or null for a time more than a billion days from 1970.
BrokenDownTime* utc_calendar_split(const std::int64_t& seconds, BrokenDownTime* split);

}  // namespace ks::libc
