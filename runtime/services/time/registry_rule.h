// A zone's rules as Windows keeps them in its registry, turned into a guest rule and merged with
// the zone's tzdata file: the file up to its last transition, the registry after it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/time_zone.h"
#include "services/time/rule.h"
#include "services/time/tzif.h"

namespace ks::time {

// The local seconds since 1970 at which the date falls in that year, if it does.
std::optional<std::int64_t> tz_rule_instant(const platform::ZoneDate& date, std::int64_t year);

// From 1970 to 2037. The types carry only an offset and a DST flag.
tz_rule tz_registry_transitions(const platform::tz_registry_record& record, bool dst_disabled,
                                std::int32_t total_bias);

// The names that a TZif footer gives to its standard and daylight offsets (seconds east). A name
// that is not there is empty.
struct FooterNames {
    std::string standard, daylight;
    std::int32_t standard_offset = 0, daylight_offset = 0;
};

FooterNames footer_names(std::string_view footer);

// The file's rule (none: an empty one) continued by the registry's transitions after its last;
// a file without transitions only lends its types and names. The registry's offsets are named by
// the footer where they agree, by their digits elsewhere.
tz_rule merge_registry_rule(const std::optional<TzifZone>& file, const tz_rule& registry);

}  // namespace ks::time
