// The host's time limit, which does not count the time spent preparing shaders.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace ks::diagnostics {

// `wait` returns true when the game has ended within the time it is given; `held_ms` tells for how
// long the game has been held in all. Returns false when the limit has expired.
bool wait_within_limit(std::chrono::milliseconds limit,
                       const std::function<bool(std::chrono::milliseconds)>& wait,
                       const std::function<std::uint64_t()>& held_ms);

}  // namespace ks::diagnostics
