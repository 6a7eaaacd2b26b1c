// A Windows time zone's rules of the current year written as a POSIX TZ rule, for the time service
// where no tzdata file describes the zone.
#pragma once

#include <string>

#include "platform/windows/win32.h"

namespace ks::platform {

// Names are the offsets ("<+10>-10:00<+11>-11:00,M10.1.0/2:00:00,M4.1.0/3:00:00").
std::string posix_rule_of(const DYNAMIC_TIME_ZONE_INFORMATION& zone);

}  // namespace ks::platform
