/*
 * Runs a callback on a timer thread a set delay after arm(). arm() stores the deadline and a flag
 * under the lock and wakes run(), which takes the deadline, sleeps until then and posts. The
 * destructor ends either wait through the stop flag and joins the thread.
 */
#include "gfx/vulkan/diagnostics/present_deadline.h"

#include "gfx/vulkan/device/failures.h"

namespace ks::gfx::vk {

PresentDeadline::PresentDeadline(std::function<void()> post_late_present, TimerClock& clock)
    : post_late_present_(std::move(post_late_present)), clock_(clock) {}

PresentDeadline::~PresentDeadline() {
    {
        const std::scoped_lock hold(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.id() != 0)
        thread_.join();
}

void PresentDeadline::set_delay(platform::Nanoseconds delay) {
    const std::scoped_lock hold(lock_);
    // Only later calls of arm() use the new delay; a deadline already set stays.
    delay_ = delay;
}

void PresentDeadline::arm() {
    {
        const std::scoped_lock hold(lock_);
        deadline_ = clock_.now() + delay_;
        armed_ = true;
        // The thread is started with the lock held, so run() cannot look at the state until arm()
        // has let go of it.
        if (thread_.id() == 0) {
            Result<platform::Thread> started = platform::Thread::start(
                {.name = "present deadline", .priority = platform::Priority::above_normal},
                [this] { run(); });
            if (!started)
                fatal("the present deadline's timer thread cannot start: " + started.error());
            thread_ = std::move(*started);
        }
    }
    ++arms_;
    wake_.notify_all();
}

void PresentDeadline::run() {
    std::unique_lock hold(lock_);
    for (;;) {
        wake_.wait(hold, [this] { return armed_ || stopping_; });
        if (stopping_)
            return;
        const TimerClock::Time deadline = deadline_;
        // Cleared before the wait, so an arm() made during it sets the flag again and gets its own
        // round.
        armed_ = false;
        while (!stopping_ && clock_.now() < deadline)
            clock_.wait_until(wake_, hold, deadline);
        if (stopping_)
            return;
        // The callback runs unlocked, so arm() and set_delay() are not held up by it and may be
        // called from within it.
        hold.unlock();
        ++posts_;
        post_late_present_();
        hold.lock();
    }
}

}  // namespace ks::gfx::vk
