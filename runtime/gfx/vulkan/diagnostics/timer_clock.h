// The time by which the renderer's timer threads wait. Tests give a clock of their own whose waits
// take no real time.
#pragma once

#include <condition_variable>
#include <mutex>

#include "platform/clock.h"

namespace ks::gfx::vk {

class TimerClock {
public:
    using Time = platform::Clock::time_point;

    virtual ~TimerClock() = default;

    virtual Time now() const { return platform::Clock::now(); }

    // Waits on `wake` with `lock` given up, until `deadline` at most. Like any wait on a condition
    // variable it may end sooner, so callers look at their state and the time again.
    virtual void wait_until(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                            Time deadline) {
        wake.wait_until(lock, deadline);
    }
};

// The monotonic clock of the platform.
TimerClock& system_timer_clock();

// `from` plus `span`, a span too long to add counting as a century.
TimerClock::Time time_after(TimerClock::Time from, std::chrono::duration<double> span);

}  // namespace ks::gfx::vk
