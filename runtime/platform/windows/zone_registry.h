// A Windows zone's rules as the registry keeps them, by the zone's key name ("Tokyo Standard
// Time"), and the same record made from what the system says of a zone.
#pragma once

#include <optional>
#include <string_view>

#include "platform/time_zone.h"
#include "platform/windows/win32.h"

namespace ks::platform {

// None when the zone has no "TZI" value. Yearly values that are missing or not 44 bytes are marked
// not valid.
std::optional<tz_registry_record> tz_registry_rules(std::wstring_view key);

// The zone's own rule, with no yearly values.
tz_registry_record registry_record_of(const DYNAMIC_TIME_ZONE_INFORMATION& zone);

}  // namespace ks::platform
