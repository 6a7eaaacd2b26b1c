// Time limits as the game gives them and as the host waits for them.
#pragma once

#include <chrono>

#include "platform/clock.h"

namespace ks::os {

// nn::TimeSpan: a count of nanoseconds that travels in one register.
using TimeSpan = std::chrono::nanoseconds;

using Deadline = platform::Clock::time_point;

constexpr Deadline never = Deadline::max();
constexpr Deadline at_once = Deadline::min();

// The game's limits are waited for in whole milliseconds, rounded up.
inline Deadline deadline_after(TimeSpan limit) {
    constexpr TimeSpan longest = TimeSpan::max() / 2;
    if (limit <= TimeSpan::zero())
        return at_once;
    return platform::deadline_after(
        std::chrono::ceil<std::chrono::milliseconds>(std::min(limit, longest)));
}

// Waits on a condition variable until `ready` holds or the deadline passes; false for the latter.
bool wait_until(auto& condition, auto& lock, Deadline deadline, auto ready) {
    if (deadline == at_once)
        return ready();
    if (deadline != never)
        return condition.wait_until(lock, deadline, ready);
    condition.wait(lock, ready);
    return true;
}

}  // namespace ks::os
