/*
 * Holds the process-wide clock and adds spans to time points within bounds.
 */
#include "gfx/vulkan/diagnostics/timer_clock.h"

#include <algorithm>

namespace ks::gfx::vk {

TimerClock& system_timer_clock() {
    [[clang::no_destroy]] static TimerClock clock;
    return clock;
}

TimerClock::Time time_after(TimerClock::Time from, std::chrono::duration<double> span) {
    constexpr std::chrono::duration<double> longest = std::chrono::years(100);
    // A negative span becomes zero; an infinite one becomes a century, which still fits the
    // conversion below.
    const std::chrono::duration<double> kept =
        std::clamp(span, std::chrono::duration<double>::zero(), longest);
    return from + std::chrono::duration_cast<platform::Nanoseconds>(kept);
}

}  // namespace ks::gfx::vk
