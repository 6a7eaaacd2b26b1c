// The game's list of the frame counters that the lifter itself patches.
#pragma once

#include <cstdint>
#include <set>
#include <string_view>

#include "base/result.h"

namespace ks::game {

// The store addresses of such a list: the first word of each line that is not a comment.
Result<std::set<std::int64_t>> parse_fps_counters(std::string_view text);

// Those of lifter/fps_counters.txt, which is built into the tool.
Result<std::set<std::int64_t>> fps_counters();

}  // namespace ks::game
