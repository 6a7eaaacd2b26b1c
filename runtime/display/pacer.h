// Holds the game to the console's frame rate. Ticks lie on a fixed grid, so that the errors of
// single sleeps do not add up; a frame that misses its tick by a whole period starts a new grid
// rather than have the following ones race to catch up.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include "options/gfx_options.h"
#include "platform/clock.h"

namespace ks::display {

using TimePoint = platform::Clock::time_point;

class Timer {
public:
    virtual ~Timer() = default;
    virtual TimePoint now() = 0;
    virtual void sleep_until(TimePoint time) = 0;
};

class SystemTimer : public Timer {
public:
    TimePoint now() override { return platform::Clock::now(); }
    void sleep_until(TimePoint time) override { platform::sleep_until(time); }
};

struct PacingStatistics {
    std::uint64_t frames, held, woken_late, missed;
    double period_ms;
};

class Pacer {
public:
    // `frame_cap` below the console's rate lengthens the period.
    Pacer(Timer& timer, int frame_cap) : timer_(timer), frame_cap_(frame_cap) {}

    void set_frame_cap(int frame_cap) { frame_cap_ = frame_cap; }

    void set_present_interval(int interval);
    int present_interval() const { return interval_; }

    // A display whose rate is close to a multiple of the console's sets the pace: 59.94 Hz then
    // gives 59.94 ticks a second, and no frame is shown twice.
    void follow_display(options::PacerMode mode, double refresh_hz);
    double locked_refresh_hz() const { return locked_hz_; }

    // Arms the wait for the next tick. About once a second, answers the frame rate since the last
    // such answer.
    std::optional<double> frame_done();

    // Sleeps until the tick if a wait is armed, which is what it answers.
    bool wait_for_tick();

    // Takes no lock.
    PacingStatistics statistics() const;

private:
    platform::Nanoseconds period() const;
    std::optional<double> measure_rate(TimePoint now);

    Timer& timer_;
    std::atomic<int> frame_cap_;
    std::atomic<int> interval_ = 1;
    std::atomic<double> locked_hz_ = 0;
    std::atomic<std::uint64_t> frames_ = 0, held_ = 0, woken_late_ = 0, missed_ = 0;

    std::mutex mutex_;  // guards what follows; never held while sleeping
    bool armed_ = false;
    std::optional<TimePoint> tick_;
    TimePoint measured_since_;
    std::uint64_t frames_before_measuring_ = 0;
};

}  // namespace ks::display
