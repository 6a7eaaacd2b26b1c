// The present deadline of frame generation: after the generated frame is shown, the real one is
// presented a fixed time later by a timer thread of its own, which posts the late present to the
// render thread. Arming again before the thread has taken the deadline moves it; an arm made while
// the thread waits for its deadline takes effect once that one has passed.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "gfx/vulkan/diagnostics/timer_clock.h"
#include "platform/thread.h"

namespace ks::gfx::vk {

struct PresentDeadlineCounters {
    std::uint64_t arms = 0;
    std::uint64_t posts = 0;
};

class PresentDeadline {
public:
    // `post_late_present` runs on the timer thread, with no lock held; it presents the real frame
    // that is held unless another present is pending.
    explicit PresentDeadline(std::function<void()> post_late_present,
                             TimerClock& clock = system_timer_clock());
    ~PresentDeadline();  // a deadline not yet reached posts nothing

    PresentDeadline(const PresentDeadline&) = delete;
    PresentDeadline& operator=(const PresentDeadline&) = delete;

    // From arming to the late present; the frame-generation hand-off sets half a frame interval.
    void set_delay(platform::Nanoseconds delay);

    // The deadline becomes now plus the delay. The first arm starts the timer thread.
    void arm();

    PresentDeadlineCounters counters() const { return {arms_, posts_}; }

private:
    void run();

    const std::function<void()> post_late_present_;
    TimerClock& clock_;

    std::mutex lock_;
    std::condition_variable wake_;
    platform::Nanoseconds delay_{};
    TimerClock::Time deadline_{};
    bool armed_ = false;
    bool stopping_ = false;
    platform::Thread thread_;

    std::atomic<std::uint64_t> arms_ = 0;
    std::atomic<std::uint64_t> posts_ = 0;
};

}  // namespace ks::gfx::vk
