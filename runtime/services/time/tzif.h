// The files of the tz database: TZif (RFC 8536), version 2 or later.
#pragma once

#include <string>

#include "base/bytes.h"
#include "services/time/rule.h"

namespace ks::time {

// A file's transitions, and the POSIX TZ rule of its footer that continues them.
struct TzifZone {
    tz_rule rule;
    std::string footer;
};

Result<TzifZone> read_tzif(ByteView file);

// A sound rule, continued by the file's footer. Leap seconds are left out.
Result<tz_rule> parse_tzif(ByteView file);

}  // namespace ks::time
