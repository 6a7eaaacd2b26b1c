// KS_MUTEXSTAT: what the game's mutexes cost the presenting thread and all the others.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/clock.h"

namespace ks::os {

struct LockSample {
    platform::Nanoseconds look_up;
    platform::Nanoseconds locking;
    bool found_taken;
    platform::Clock::time_point end;
};

class LockStatistics {
public:
    static constexpr std::int64_t calls_per_report = 200'000;

    // Returns the report when one is due. Only one thread at a time is the main thread.
    std::string add(bool on_main_thread, const LockSample& sample);

private:
    // Since the last report; times in nanoseconds.
    struct Totals {
        std::atomic<std::int64_t> calls, look_up, locking, found_taken, waited;
    };

    static std::string take_line(const char* who, Totals& totals, double seconds);

    Totals main_{};
    Totals others_{};
    std::optional<platform::Clock::time_point> last_report_;
};

}  // namespace ks::os
