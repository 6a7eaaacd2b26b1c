// What the time zones' self-test shares between its checks of the system's zones, which differ by
// system, and those of the device's zone.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "services/time/rule.h"

namespace ks::time {

// Prints the failure; returns the number of failures.
int check(bool holds, std::string_view text);

// From the start of one year to the end of another, in universal time.
struct Years {
    PosixTime start, end;

    Years(std::int64_t first, std::int64_t last)
        : start(seconds_from_civil({.year = first})), end(seconds_from_civil({.year = last + 1})) {}

    std::vector<PosixTime> every(std::int64_t step) const;
    std::span<const PosixTime> transitions_of(const tz_rule& rule) const;
};

struct Converted {
    CalendarTime calendar{};
    CalendarAdditionalInfo info{};
    core::ResultCode result;

    Converted(PosixTime instant, const tz_rule& rule)
        : result(tz_to_calendar(&calendar, &info, instant, rule)) {}
};

// By the system's own conversion in the zone it converts with.
bool agrees_with_system(PosixTime instant, const tz_rule& rule);

// Each zone the system lists against the system's conversion in it. Returns the failures.
int check_system_zones();

}  // namespace ks::time
