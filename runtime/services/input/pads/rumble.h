// The game sets its vibration every frame, which is more than a wireless pad can take.
#pragma once

#include <utility>

#include "services/input/clock.h"
#include "services/input/controls.h"

namespace ks::input {

// Both calls return what is to be sent to the device now.
class RumbleLimiter {
public:
    // How long the device is told to keep a speed. An unchanged one is renewed well before.
    static constexpr std::chrono::milliseconds duration = 30s;

    std::optional<Motors> request(Motors wanted, Time now) {
        pending_ = wanted;
        return flush(now);
    }

    std::optional<Motors> flush(Time now) {
        if (!pending_)
            return std::nullopt;
        const Duration age = now - sent_at_;
        const bool adjusts = pending_->running() && sent_.running() && age <= renewal;
        if (adjusts && age < shortest_gap)
            return std::nullopt;
        const Motors wanted = *std::exchange(pending_, std::nullopt);
        if (adjusts ? is_close(wanted, sent_) : !wanted.running() && !sent_.running())
            return std::nullopt;
        sent_at_ = now;
        return sent_ = wanted;
    }

private:
    static constexpr Duration shortest_gap = 40ms, renewal = 20s;

    static bool is_close(Motors a, Motors b) {
        constexpr int unnoticeable = 512;
        return std::abs(a.low - b.low) <= unnoticeable && std::abs(a.high - b.high) <= unnoticeable;
    }

    Motors sent_;
    Time sent_at_;
    std::optional<Motors> pending_;
};

}  // namespace ks::input
