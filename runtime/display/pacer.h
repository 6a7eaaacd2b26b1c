// Holds the game to the console's frame rate. Ticks lie on a fixed grid, so that the errors of
// single sleeps do not add up; a frame that misses its tick by a whole period starts a new grid
// rather than have the following ones race to catch up.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "options/gfx_options.h"
#include "platform/clock.h"
#include "platform/thread.h"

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

// Of the presents that the pacer planned: a renderer that can hold a finished picture shows it at
// its frame's tick rather than when the game hands it over.
struct PlanStatistics {
    std::uint64_t planned;      // presents given a target
    std::uint64_t held;         // of them, those that came before the target and waited for it
    std::uint64_t shown;        // of them, those shown
    std::uint64_t held_shown;   // of those held, those shown
    std::uint64_t within_1_ms;  // of those, the ones shown within 1 ms of the target
    std::uint64_t fights;       // shown in frames with compute work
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
    // The display's rate as the window learns it, or a new mode (the settings panel's vertical
    // sync); each keeps the other's last value. The next tick follows.
    void note_refresh_rate(double refresh_hz);
    void set_mode(options::PacerMode mode);
    double locked_refresh_hz() const { return locked_hz_; }

    // Arms the wait for the next tick. About once a second, answers the frame rate since the last
    // such answer.
    std::optional<double> frame_done();

    // Sleeps until the tick if a wait is armed, which is what it answers.
    bool wait_for_tick();

    // Takes no lock.
    PacingStatistics statistics() const;

    // The frame being presented is to be shown at its tick: the one the game waits for, or the
    // one that follows the game's last frame when it has waited already.
    void plan_present();
    bool next_present_plan() const;  // a planned target is pending
    bool target_reached() const;     // its time has come
    void clear_target();             // the held picture is being shown
    void note_present(bool fight);   // a picture was shown
    PlanStatistics plan_statistics() const;

    // The refresh clock: a thread that runs `present_now` at each planned target not reached
    // when it was planned. Once; it runs until the pacer is destroyed.
    void start_refresh_clock(std::function<void()> present_now);
    ~Pacer();

private:
    platform::Nanoseconds period() const;
    std::optional<double> measure_rate(TimePoint now);
    void lock_to_display();  // with mode_mutex_ held

    Timer& timer_;
    std::atomic<int> frame_cap_;
    std::atomic<int> interval_ = 1;
    std::atomic<double> locked_hz_ = 0;
    std::mutex mode_mutex_;  // guards the two that follow, of which locked_hz_ is made
    options::PacerMode mode_ = options::PacerMode::automatic;
    double refresh_hz_ = 0;
    std::atomic<std::uint64_t> frames_ = 0, held_ = 0, woken_late_ = 0, missed_ = 0;

    mutable std::mutex mutex_;  // guards what follows; never held while sleeping
    bool armed_ = false;
    std::optional<TimePoint> tick_;
    TimePoint measured_since_;
    std::uint64_t frames_before_measuring_ = 0;

    std::optional<TimePoint> target_;  // of the plan, until cleared
    bool target_shown_ = true;         // the planned picture went out
    bool target_held_ = false;         // the target was still to come when planned
    std::uint64_t planned_ = 0, plans_held_ = 0, plans_shown_ = 0, held_shown_ = 0, within_ = 0,
                  fights_ = 0;

    void run_refresh_clock();
    std::function<void()> present_now_;
    std::condition_variable plan_made_;
    std::uint64_t plans_for_clock_ = 0;  // plans with a target still to come
    bool stopping_ = false;
    platform::Thread refresh_clock_;
};

}  // namespace ks::display
