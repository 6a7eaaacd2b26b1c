// Waiting until a 32-bit word changes, and waking those who wait on it, through the system's own
// call: a futex on Linux, WaitOnAddress on Windows. The C++ library's std::atomic::wait, and the
// latch and semaphores built on it, lose a wake-up now and then in the Windows build's library,
// and the waiter sleeps for ever; code that waits for another thread uses these instead.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/clock.h"

namespace ks::platform {

using WaitWord = std::atomic<std::uint32_t>;

// Returns once the word may hold another value than `seen`. A return does not prove a change:
// callers look again and wait again.
void wait_while(const WaitWord& word, std::uint32_t seen);

// As wait_while, but no later than the deadline; false when it had passed.
bool wait_while_until(const WaitWord& word, std::uint32_t seen, Clock::time_point deadline);

// Wakes one or every thread in wait_while on the word. Change the word first.
void wake_one(WaitWord& word);
void wake_all(WaitWord& word);

// Waits until whoever holds the count has counted down to zero, as std::latch does.
class Latch {
public:
    explicit Latch(std::uint32_t count) : left_(count) {}
    Latch(const Latch&) = delete;

    void count_down(std::uint32_t by = 1) {
        if (left_.fetch_sub(by, std::memory_order_acq_rel) == by)
            wake_all(left_);
    }

    void wait() const {
        for (std::uint32_t left; (left = left_.load(std::memory_order_acquire)) != 0;)
            wait_while(left_, left);
    }

    void arrive_and_wait() {
        count_down();
        wait();
    }

private:
    WaitWord left_;
};

// A binary semaphore, as std::binary_semaphore: a release lets one acquire through, and releases
// that nobody took do not add up.
class Signal {
public:
    void release() {
        if (raised_.exchange(1, std::memory_order_release) == 0)
            wake_one(raised_);
    }

    void acquire() {
        while (!try_acquire())
            wait_while(raised_, 0);
    }

    // False when the deadline passed first.
    bool try_acquire_until(Clock::time_point deadline) {
        while (!try_acquire())
            if (!wait_while_until(raised_, 0, deadline))
                return try_acquire();
        return true;
    }

    bool try_acquire_for(Nanoseconds limit) { return try_acquire_until(deadline_after(limit)); }

    bool try_acquire() { return raised_.exchange(0, std::memory_order_acquire) == 1; }

private:
    WaitWord raised_ = 0;
};

}  // namespace ks::platform
