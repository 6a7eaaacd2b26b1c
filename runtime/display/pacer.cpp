#include "display/pacer.h"

#include <algorithm>
#include <cmath>

namespace ks::display {
namespace {

using namespace std::chrono_literals;
using Seconds = std::chrono::duration<double>;

constexpr double console_hz = options::gfx_options_frame_rate();
constexpr int longest_interval = 5;

// How many refreshes of a display make one of the console's.
double refreshes_per_tick(double refresh_hz) {
    return std::max(1.0, std::round(refresh_hz / console_hz));
}

}  // namespace

void Pacer::set_present_interval(int interval) {
    interval_ = std::clamp(interval, 0, longest_interval);
}

void Pacer::follow_display(options::PacerMode mode, double refresh_hz) {
    const double tolerance = mode == options::PacerMode::display ? 0.05 : 0.005;
    const double error = std::abs(refresh_hz / refreshes_per_tick(refresh_hz) / console_hz - 1);
    locked_hz_ = mode != options::PacerMode::clock && error <= tolerance ? refresh_hz : 0;
}

// Interval 0 is paced like 1: the game's logic advances one step a frame.
platform::Nanoseconds Pacer::period() const {
    const double locked = locked_hz_;
    const double tick_hz = locked > 0 ? locked / refreshes_per_tick(locked) : console_hz;
    const double ticks = std::max({1.0, static_cast<double>(interval_), console_hz / frame_cap_});
    return std::chrono::round<platform::Nanoseconds>(Seconds(ticks / tick_hz));
}

std::optional<double> Pacer::frame_done() {
    const TimePoint now = timer_.now();
    const std::scoped_lock lock(mutex_);
    if (frames_++ == 0) {
        measured_since_ = now;
        frames_before_measuring_ = 1;
    }
    tick_ = tick_.value_or(now) + period();
    armed_ = true;
    return measure_rate(now);
}

std::optional<double> Pacer::measure_rate(TimePoint now) {
    if (now - measured_since_ < 1s)
        return std::nullopt;
    const std::uint64_t frames = frames_ - std::exchange(frames_before_measuring_, frames_);
    return frames / Seconds(now - std::exchange(measured_since_, now)).count();
}

bool Pacer::wait_for_tick() {
    std::unique_lock lock(mutex_);
    if (!std::exchange(armed_, false))
        return false;
    const TimePoint tick = *tick_;
    if (const TimePoint now = timer_.now(); now > tick) {
        ++missed_;
        if (now - tick > period())
            tick_ = now;
        return true;
    }
    lock.unlock();

    timer_.sleep_until(tick);
    ++held_;
    woken_late_ += timer_.now() - tick > 1ms;
    return true;
}

PacingStatistics Pacer::statistics() const {
    return {frames_, held_, woken_late_, missed_, Seconds(period()).count() * 1000};
}

}  // namespace ks::display
