// The monotonic clock, and sleeps that end as close to their time as the system can manage.
#pragma once

#include <algorithm>
#include <chrono>

namespace ks::platform {

using Clock = std::chrono::steady_clock;
using Nanoseconds = std::chrono::nanoseconds;

// Now plus `span`. A negative span counts as none, and one too long to add as a century.
inline Clock::time_point deadline_after(Nanoseconds span) {
    constexpr Nanoseconds longest = std::chrono::years(100);
    return Clock::now() + std::clamp(span, Nanoseconds::zero(), longest);
}

// Never returns early, not even after a signal.
void sleep_until(Clock::time_point deadline);

inline void sleep_for(Nanoseconds span) { sleep_until(deadline_after(span)); }

// Whether the calling thread's last sleep waited on a high-resolution timer all through; false when
// it fell back to the system's plain sleep, which keeps to the scheduler's tick.
bool last_sleep_was_timed();

// Asks the system to keep its timer ticks a millisecond apart for the rest of the process, so that
// the waits that keep to its tick (a condition variable's, a plain sleep, a yield by a sleep of 0)
// end within a millisecond of their time rather than of a tick of about 15.6 ms. Where the system
// has no such tick (Linux) it does nothing. False where the system refuses.
bool use_fine_timer_period();

}  // namespace ks::platform
