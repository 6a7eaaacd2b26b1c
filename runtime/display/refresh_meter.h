// Times the vertical blanks of the window's monitor on a thread of its own, and tells the rate it
// measures about once a second: the display's own clock, which the rate of its mode only names
// roughly. When the wait fails it says so once and stops, and the pace stays the clock's.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "display/pacer.h"
#include "display/window_system.h"

namespace ks::display {

class RefreshMeter {
public:
    static constexpr int blanks_per_measure = 60;

    RefreshMeter(std::unique_ptr<VerticalBlank> blanks, std::function<void(double hz)> on_rate,
                 Timer& timer);
    RefreshMeter(const RefreshMeter&) = delete;
    ~RefreshMeter();

    // The rate over the next `count` blanks; none when a wait fails.
    static std::optional<double> measure(VerticalBlank& blanks, Timer& timer, int count);

private:
    void run();

    const std::unique_ptr<VerticalBlank> blanks_;
    const std::function<void(double hz)> on_rate_;
    Timer& timer_;
    std::atomic<bool> stopping_ = false;
    platform::Thread thread_;  // last, so that it ends first
};

}  // namespace ks::display
