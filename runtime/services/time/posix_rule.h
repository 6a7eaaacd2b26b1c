// POSIX TZ rules, such as "CET-1CEST,M3.5.0,M10.5.0/3": the footer of a TZif file, or the value of
// TZ. The guest's rule has only transitions, so they are written out year by year.
#pragma once

#include <string_view>

#include "services/time/rule.h"

namespace ks::time {

// Continues `rule`, which may be empty, after its last transition until it is full, which takes
// some four centuries. Leaves it alone and returns false if the text is malformed.
bool extend_by_posix_rule(tz_rule& rule, std::string_view text);

}  // namespace ks::time
