/*
 * Finds a setup step's position by its name and writes durations in the short form used for steps.
 */
#include "base/setup_steps.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

namespace ks {

std::optional<std::size_t> setup_step_index(std::string_view name) {
    const auto found = std::ranges::find(setup_step_names, name);
    if (found == setup_step_names.end())
        return std::nullopt;
    return static_cast<std::size_t>(found - setup_step_names.begin());
}

std::string step_time(double seconds) {
    // Drops the fraction, so 75.9 seconds gives "1m15s".
    const auto whole = static_cast<std::uint64_t>(seconds);
    return whole < 60 ? fmt::format("{:.1f}s", seconds)
                      : fmt::format("{}m{:02}s", whole / 60, whole % 60);
}

}  // namespace ks
