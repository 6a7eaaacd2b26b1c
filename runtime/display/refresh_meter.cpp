/*
 * Measures a monitor's refresh rate on a thread that the constructor starts and the destructor
 * joins. Each round looks up the window's monitor, opens its blank wait if the monitor has
 * changed, times a run of blanks and passes the rate to the callback on that same thread.
 * `monitor_` and `blanks_` belong to that loop and need no lock; `stopping_` is how the destructor
 * ends it.
 */
#include "display/refresh_meter.h"

#include <fmt/format.h>

#include "core/trace.h"

namespace ks::display {

RefreshMeter::RefreshMeter(std::unique_ptr<WindowMonitors> monitors,
                           std::function<void(double hz)> on_rate, Timer& timer)
    : monitors_(std::move(monitors)), on_rate_(std::move(on_rate)), timer_(timer) {
    Result<platform::Thread> started = platform::Thread::start(
        {.name = "vertical blank", .priority = platform::Priority::highest}, [this] { run(); });
    if (started)
        thread_ = std::move(*started);
}

RefreshMeter::~RefreshMeter() {
    stopping_ = true;
    // The id is 0 when the thread did not start, and there is nothing to join.
    if (thread_.id() != 0)
        thread_.join();
}

std::optional<double> RefreshMeter::measure(VerticalBlank& blanks, Timer& timer, int count) {
    if (!blanks.wait())
        return std::nullopt;
    // The first wait only finds the start of a blank, so `count` whole periods follow: 60 of them
    // in 1.001 s give about 59.94 Hz.
    const TimePoint first = timer.now();
    for (int blank = 0; blank < count; ++blank) {
        if (!blanks.wait())
            return std::nullopt;
    }
    const std::chrono::duration<double> span = timer.now() - first;
    return span.count() > 0 ? std::optional(count / span.count()) : std::nullopt;
}

void RefreshMeter::follow_window() {
    std::optional<std::string> monitor = monitors_->current();
    if (!monitor || monitor == monitor_)
        return;
    // Noted before the open, so that a monitor that refuses is not tried, or reported, again while
    // the window stays on it.
    monitor_ = std::move(monitor);
    blanks_.reset();
    Result<std::unique_ptr<VerticalBlank>> blanks = monitors_->open_vertical_blank(*monitor_);
    if (!blanks) {
        core::console_write(
            fmt::format("display: no vertical-blank wait on {} ({}): the clock keeps the pace\n",
                        *monitor_, blanks.error()));
        return;
    }
    blanks_ = *std::move(blanks);
}

void RefreshMeter::run() {
    while (!stopping_) {
        follow_window();
        if (!blanks_) {
            timer_.sleep_until(timer_.now() + look_period);
            continue;
        }
        const std::optional<double> hz = measure(*blanks_, timer_, blanks_per_measure);
        if (!hz) {
            core::console_write(fmt::format(
                "display: the vertical-blank wait on {} failed: the clock keeps the pace\n",
                *monitor_));
            // `monitor_` stays set, so the next rounds see no change and sleep instead of opening
            // the failed wait again.
            blanks_.reset();
            continue;
        }
        // The window may have left the monitor while its blanks were timed: then their rate is
        // no longer the window's.
        if (!stopping_ && monitors_->current() == monitor_)
            on_rate_(*hz);
    }
}

}  // namespace ks::display
