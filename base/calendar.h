// The proleptic Gregorian calendar, over a far wider range of years than std::chrono's.
#pragma once

#include <cstdint>

namespace ks {

constexpr std::int64_t seconds_per_minute = 60;
constexpr std::int64_t seconds_per_hour = 60 * seconds_per_minute;
constexpr std::int64_t seconds_per_day = 24 * seconds_per_hour;

struct CivilTime {
    std::int64_t year = 1970;
    int month = 1, day = 1;  // from 1
    int hour = 0, minute = 0, second = 0;

    bool operator==(const CivilTime&) const = default;
};

// Seconds count from 1970-01-01 00:00, without leap seconds.
CivilTime civil_from_seconds(std::int64_t seconds);

// The month must be 1 to 12; the smaller fields may run over into the larger ones.
std::int64_t seconds_from_civil(const CivilTime& time);

int day_of_week(std::int64_t seconds);  // 0 is Sunday
int day_of_year(std::int64_t seconds);  // 0 is 1 January

}  // namespace ks
