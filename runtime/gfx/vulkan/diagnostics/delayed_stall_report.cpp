/*
 * Waits on a thread of its own until a set time after construction, then calls the report function
 * once. The constructor fixes the due time and starts the thread; the destructor raises a flag
 * under the lock, wakes the thread and joins it.
 */
#include "gfx/vulkan/diagnostics/delayed_stall_report.h"

#include "base/env.h"
#include "gfx/vulkan/device/failures.h"

namespace ks::gfx::vk {

DelayedStallReportSettings DelayedStallReportSettings::from_environment() {
    return {.seconds = env::real("KS_STACKS_AT").value_or(0)};
}

DelayedStallReport::DelayedStallReport(DelayedStallReportSettings settings, StallReport report,
                                       TimerClock& clock)
    : report_(std::move(report)), clock_(clock) {
    // Written as a negation so that NaN, too, starts no thread.
    if (!(settings.seconds > 0))
        return;
    const TimerClock::Time due =
        time_after(clock_.now(), std::chrono::duration<double>(settings.seconds));
    Result<platform::Thread> started =
        platform::Thread::start({.name = "stall report timer"}, [this, due] { run(due); });
    if (!started)
        fatal("the timer of KS_STACKS_AT cannot start: " + started.error());
    thread_ = std::move(*started);
}

DelayedStallReport::~DelayedStallReport() {
    {
        const std::scoped_lock hold(lock_);
        // Set under the lock, so the thread cannot check the flag, miss the change and then sleep
        // through the notification.
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.id() != 0)
        thread_.join();
}

void DelayedStallReport::run(TimerClock::Time due) {
    {
        std::unique_lock hold(lock_);
        // The loop goes back to waiting after a wake-up that came before the due time.
        while (!stopping_ && clock_.now() < due)
            clock_.wait_until(wake_, hold, due);
        if (stopping_)
            return;
    }
    written_ = true;
    report_(0.0, 0);
}

}  // namespace ks::gfx::vk
