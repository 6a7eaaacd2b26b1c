// The time by which input is rate-limited and scripted.
#pragma once

#include <optional>

#include "platform/clock.h"

namespace ks::input {

using namespace std::chrono_literals;

using Time = platform::Clock::time_point;
using Duration = platform::Nanoseconds;
using Seconds = std::chrono::duration<double>;

class Clock {
public:
    virtual ~Clock() = default;
    virtual Time now() const { return platform::Clock::now(); }
    virtual void sleep(Duration span) { platform::sleep_for(span); }
};

// Lets something happen at most once a period.
class Interval {
public:
    explicit Interval(Duration period) : period_(period) {}

    // A period that is due, or forced, begins anew.
    bool due(Time now, bool force = false) {
        if (!force && last_ && now - *last_ < period_)
            return false;
        last_ = now;
        return true;
    }

private:
    Duration period_;
    std::optional<Time> last_;
};

}  // namespace ks::input
