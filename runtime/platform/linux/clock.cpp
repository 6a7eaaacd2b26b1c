#include "platform/clock.h"

#include <sys/prctl.h>

#include <cerrno>
#include <ctime>

namespace ks::platform {

void sleep_until(Clock::time_point deadline) {
    // By default the kernel may wake a thread 50 microseconds late to group timers.
    [[maybe_unused]] thread_local const int slack_removed = prctl(PR_SET_TIMERSLACK, 1UL);

    const Nanoseconds since_boot = deadline.time_since_epoch();
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since_boot);
    const timespec time{.tv_sec = seconds.count(), .tv_nsec = (since_boot - seconds).count()};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &time, nullptr) == EINTR) {
    }
}

// Every sleep is on the kernel's high-resolution timers.
bool last_sleep_was_timed() { return true; }

// Timed waits keep to the kernel's high-resolution timers, not to a tick.
bool use_fine_timer_period() { return true; }

}  // namespace ks::platform
