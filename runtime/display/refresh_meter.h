// Times the vertical blanks of the window's monitor on a thread of its own, and tells the rate it
// measures about once a second: the display's own clock, which the rate of its mode only names
// roughly. It follows the window to another monitor, whose blanks it then times. Where a monitor's
// wait cannot be had or fails, it says so once for that monitor and the pace stays the clock's
// until the window moves on.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "display/pacer.h"
#include "display/window_system.h"

namespace ks::display {

class RefreshMeter {
public:
    static constexpr int blanks_per_measure = 60;
    // How often a monitor without a wait is asked whether the window has left it.
    static constexpr std::chrono::seconds look_period{1};

    RefreshMeter(std::unique_ptr<WindowMonitors> monitors, std::function<void(double hz)> on_rate,
                 Timer& timer);
    RefreshMeter(const RefreshMeter&) = delete;
    ~RefreshMeter();

    // The rate over the next `count` blanks; none when a wait fails.
    static std::optional<double> measure(VerticalBlank& blanks, Timer& timer, int count);

private:
    void run();
    // Opens the blanks of the monitor that shows the window now, if it is another one.
    void follow_window();

    const std::unique_ptr<WindowMonitors> monitors_;
    const std::function<void(double hz)> on_rate_;
    Timer& timer_;
    std::atomic<bool> stopping_ = false;

    // The meter thread's own.
    std::optional<std::string> monitor_;
    std::unique_ptr<VerticalBlank> blanks_;  // of `monitor_`; null while it has none

    platform::Thread thread_;  // last, so that it ends first
};

}  // namespace ks::display
