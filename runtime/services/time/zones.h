// Finding time zones. The PC's zone is the device's.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/time_zone.h"
#include "services/time/rule.h"

namespace ks::time {

// The zone of that IANA name, from the first usable file in KS_TZDIR, ../sysdata/zoneinfo or the
// system's folder.
std::optional<tz_rule> tz_load(std::string_view location);

// A zone whose rules the system keeps (Windows's registry): the file of that name, if there is a
// usable one, up to its last transition, then the registry's rules to 2037. `total_bias` (minutes
// west) is the one offset of a zone whose clock the user keeps from changing.
tz_rule tz_load(const platform::tz_registry_record& record,
                std::optional<std::string_view> location, bool dst_disabled,
                std::int32_t total_bias);

struct DeviceZone {
    std::string location;  // "UTC" for a zone without an IANA name
    tz_rule rule;

    // UTC if there is no such zone.
    static DeviceZone of(const platform::LocalTimeZone& local);
};

// Read at the first call; a later change of the PC's zone is not seen.
const DeviceZone& device_zone();

// A failure leaves the rule as it was.
core::ResultCode LoadTimeZoneRule(tz_rule& rule, std::string_view location);

// What LoadTimeZoneRule makes of a location other than the device's, by what the system says of
// the zone of that name.
core::ResultCode load_named_zone(tz_rule& rule, std::string_view location,
                                 const platform::SystemZoneRules& system);

// In the device's zone. `count` may be null.
core::ResultCode ToPosixTime(int* count, PosixTime* instants, int capacity,
                             const CalendarTime& calendar);

}  // namespace ks::time
