// The files of the tz database: TZif (RFC 8536), version 2 or later.
#pragma once

#include "base/bytes.h"
#include "services/time/rule.h"

namespace ks::time {

// A sound rule, continued by the file's footer. Leap seconds are left out.
Result<tz_rule> parse_tzif(ByteView file);

}  // namespace ks::time
