// KS_STACKS_AT=<seconds>: the stall report of every thread, written once that many seconds after
// the start, for a look at a hang on demand. The report itself is the watchdog's; this only waits.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "gfx/vulkan/diagnostics/timer_clock.h"
#include "platform/thread.h"

namespace ks::gfx::vk {

struct DelayedStallReportSettings {
    double seconds = 0;  // KS_STACKS_AT; no report unless above 0

    static DelayedStallReportSettings from_environment();
};

// Writes the report as if no frame had reached the window for `seconds_without_a_frame`, after
// `present_attempts` presents that did not.
using StallReport =
    std::function<void(double seconds_without_a_frame, std::int64_t present_attempts)>;

class DelayedStallReport {
public:
    // Starts a thread only for a positive time.
    DelayedStallReport(DelayedStallReportSettings settings, StallReport report,
                       TimerClock& clock = system_timer_clock());
    ~DelayedStallReport();  // a report not yet due is not written

    DelayedStallReport(const DelayedStallReport&) = delete;
    DelayedStallReport& operator=(const DelayedStallReport&) = delete;

    bool started() const { return thread_.id() != 0; }
    bool written() const { return written_; }

private:
    void run(TimerClock::Time due);

    const StallReport report_;
    TimerClock& clock_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::atomic<bool> written_ = false;
    platform::Thread thread_;
};

}  // namespace ks::gfx::vk
