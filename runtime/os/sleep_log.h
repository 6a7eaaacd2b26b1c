// KS_SLEEP_LOG: the frames in which a thread slept long, and the sleeps that ended late.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "platform/thread.h"

namespace ks::os {

// One thread's sleeps.
class SleepLog {
public:
    using Milliseconds = std::chrono::duration<double, std::milli>;

    // The lines that all threads together may still print.
    struct Allowance {
        std::atomic<std::int64_t> frame_lines = 300;
        std::atomic<std::int64_t> late_lines = 600;
    };

    SleepLog(platform::ThreadId thread, Allowance& allowance)
        : thread_(thread), allowance_(allowance) {}

    // Returns what there is to print. `on_timer`: the sleep waited on a high-resolution timer, not
    // on the system's plain sleep.
    std::string add(std::uint64_t frame, Milliseconds asked, Milliseconds slept, bool on_timer);

private:
    struct FrameTotals {
        std::uint64_t frame = 0;
        std::int64_t count = 0;
        Milliseconds asked{}, longest_asked{}, slept{};
    };

    std::string describe_frame();

    platform::ThreadId thread_;
    Allowance& allowance_;
    FrameTotals totals_;
};

}  // namespace ks::os
