#include "base/calendar.h"

#include <chrono>

namespace ks {
namespace {

namespace chrono = std::chrono;

// The calendar repeats after this, so std::chrono only ever sees one cycle.
constexpr std::int64_t cycle_years = 400;
constexpr std::int64_t cycle_seconds = 146'097 * seconds_per_day;

std::int64_t floor_divide(std::int64_t value, std::int64_t divisor) {
    return value / divisor - (value % divisor < 0);
}

std::int64_t floor_remainder(std::int64_t value, std::int64_t divisor) {
    return (value % divisor + divisor) % divisor;
}

chrono::sys_days day_in_cycle(std::int64_t seconds) {
    return chrono::sys_days(
        chrono::days(floor_remainder(seconds, cycle_seconds) / seconds_per_day));
}

}  // namespace

CivilTime civil_from_seconds(std::int64_t seconds) {
    const chrono::year_month_day date(day_in_cycle(seconds));
    const chrono::hh_mm_ss time(chrono::seconds(floor_remainder(seconds, seconds_per_day)));
    return {.year = int{date.year()} + floor_divide(seconds, cycle_seconds) * cycle_years,
            .month = static_cast<int>(unsigned{date.month()}),
            .day = static_cast<int>(unsigned{date.day()}),
            .hour = static_cast<int>(time.hours().count()),
            .minute = static_cast<int>(time.minutes().count()),
            .second = static_cast<int>(time.seconds().count())};
}

std::int64_t seconds_from_civil(const CivilTime& time) {
    const chrono::sys_days month(chrono::year(time.year % cycle_years) / time.month / 1);
    return time.year / cycle_years * cycle_seconds +
           (month.time_since_epoch().count() + time.day - 1) * seconds_per_day +
           time.hour * seconds_per_hour + time.minute * seconds_per_minute + time.second;
}

int day_of_week(std::int64_t seconds) {
    return static_cast<int>(chrono::weekday(day_in_cycle(seconds)).c_encoding());
}

int day_of_year(std::int64_t seconds) {
    const chrono::sys_days day = day_in_cycle(seconds);
    const chrono::sys_days new_year(chrono::year_month_day(day).year() / 1 / 1);
    return static_cast<int>((day - new_year).count());
}

}  // namespace ks
