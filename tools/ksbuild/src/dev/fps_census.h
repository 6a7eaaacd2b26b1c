// `fps-census`: which of the game's counters step once an update whatever the clock's rate, and so
// would run too fast above 60 updates a second.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace ks::fps_census {

// Compares the census logs of two runs; `site_list` is the lifter's fps_sites.txt. The report has
// a row for each frame-locked site or, with `all`, for each site that stepped in both runs.
Result<std::vector<std::string>> run(std::string_view log_at_60, std::string_view log_above_60,
                                     std::string_view site_list, bool all);

}  // namespace ks::fps_census
