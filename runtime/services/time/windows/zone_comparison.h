// A rule of a Windows zone against Windows's own conversion in that zone: every half hour of a
// year, and every 10,740 seconds from 1990 to 2038.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/time_zone.h"
#include "platform/windows/win32.h"
#include "services/time/rule.h"

namespace ks::time {

struct Window {
    std::int64_t differences = 0;
    std::int64_t near_new_year = 0;  // within a day of a 1 January, counted apart in 1990..2037
    std::int64_t compared = 0;
    std::optional<PosixTime> first;  // differing
    bool failed = false;             // a conversion failed on either side, which ended the window
};

struct ZoneComparison {
    Window now, later;
};

// Windows reads the years before a zone's first yearly entry by that entry; Wine reads them by the
// zone's own rule. And where a year's daylight time runs from its new year's midnight to a day in
// January, Wine keeps it all year, where Windows and the tz database end it. The record returned
// reads the years as the system does, written out as yearly entries.
platform::tz_registry_record as_the_system_reads(const platform::tz_registry_record& record,
                                                 const DYNAMIC_TIME_ZONE_INFORMATION& zone);

ZoneComparison compare_with_windows(const DYNAMIC_TIME_ZONE_INFORMATION& zone, const tz_rule& rule,
                                    std::int64_t year);

}  // namespace ks::time
