/*
 * Turns seconds since 1970 into the guest's calendar fields in UTC, refusing times out of range
 * before it writes.
 */
#include "libc/broken_down_time.h"

#include "base/calendar.h"

namespace ks::libc {

BrokenDownTime* utc_calendar_split(const std::int64_t& seconds, BrokenDownTime* split) {
    constexpr std::int64_t reach = 1'000'000'000 * seconds_per_day;
    // Day 1'000'000'000 is accepted whole, up to reach + seconds_per_day - 1, so the upper bound
    // lies one day further out.
    if (seconds < -reach || seconds >= reach + seconds_per_day)
        return nullptr;
    const CivilTime time = civil_from_seconds(seconds);
    *split = {.second = time.second,
              .minute = time.minute,
              .hour = time.hour,
              .day = time.day,
              .month = time.month - 1,
              .years_since_1900 = static_cast<std::int32_t>(time.year - 1900),
              .day_of_week = day_of_week(seconds),
              .day_of_year = day_of_year(seconds)};
    return split;
}

}  // namespace ks::libc
