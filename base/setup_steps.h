// The nine steps of `ksbuild setup` and the way their durations are written. The build tool prints
// its step lines with these; the launcher reads them back.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace ks {

// In the order in which setup runs them.
constexpr std::array<std::string_view, 9> setup_step_names = {
    "deps", "verify", "convert", "mods", "tables", "lift", "compile", "link", "check",
};

// Its position in `setup_step_names`, for the exact name only.
std::optional<std::size_t> setup_step_index(std::string_view name);

// Such as "12.3s" below a minute, or "1m15s".
std::string step_time(double seconds);

}  // namespace ks
