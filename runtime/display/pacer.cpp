#include "display/pacer.h"

#include <algorithm>
#include <cmath>

namespace ks::display {
namespace {

using namespace std::chrono_literals;
using Seconds = std::chrono::duration<double>;

constexpr double console_hz = options::gfx_options_frame_rate();
constexpr int longest_interval = 5;
constexpr auto refresh_clock_wake_early = 2ms;

// How many refreshes of a display make one of the console's.
double refreshes_per_tick(double refresh_hz) {
    return std::max(1.0, std::round(refresh_hz / console_hz));
}

}  // namespace

void Pacer::set_present_interval(int interval) {
    interval_ = std::clamp(interval, 0, longest_interval);
}

void Pacer::follow_display(options::PacerMode mode, double refresh_hz) {
    const std::scoped_lock lock(mode_mutex_);
    mode_ = mode;
    refresh_hz_ = refresh_hz;
    lock_to_display();
}

void Pacer::note_refresh_rate(double refresh_hz) {
    const std::scoped_lock lock(mode_mutex_);
    refresh_hz_ = refresh_hz;
    lock_to_display();
}

void Pacer::set_mode(options::PacerMode mode) {
    const std::scoped_lock lock(mode_mutex_);
    mode_ = mode;
    lock_to_display();
}

void Pacer::lock_to_display() {
    const double tolerance = mode_ == options::PacerMode::display ? 0.05 : 0.005;
    const double error = std::abs(refresh_hz_ / refreshes_per_tick(refresh_hz_) / console_hz - 1);
    locked_hz_ = mode_ != options::PacerMode::clock && error <= tolerance ? refresh_hz_ : 0;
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

void Pacer::plan_present() {
    const TimePoint now = timer_.now();
    const std::scoped_lock lock(mutex_);
    // The tick the game waits for, or else the grid's next one after the game's last frame.
    TimePoint target = tick_.value_or(now);
    if (!armed_ && target <= now)
        target = now;
    ++planned_;
    target_ = target;
    target_shown_ = false;
    target_held_ = target > now;
    if (target > now) {
        ++plans_held_;
        ++plans_for_clock_;
        plan_made_.notify_all();
    }
}

bool Pacer::next_present_plan() const {
    const std::scoped_lock lock(mutex_);
    return target_.has_value() && !target_shown_;
}

bool Pacer::target_reached() const {
    const TimePoint now = timer_.now();
    const std::scoped_lock lock(mutex_);
    return !target_ || *target_ <= now;
}

void Pacer::clear_target() {
    const std::scoped_lock lock(mutex_);
    target_shown_ = true;
}

void Pacer::note_present(bool fight) {
    const TimePoint now = timer_.now();
    const std::scoped_lock lock(mutex_);
    if (!target_)
        return;
    ++plans_shown_;
    fights_ += fight;
    if (target_held_) {
        ++held_shown_;
        const auto off = now > *target_ ? now - *target_ : *target_ - now;
        within_ += off <= 1ms;
    }
    target_.reset();
    target_shown_ = true;
}

PlanStatistics Pacer::plan_statistics() const {
    const std::scoped_lock lock(mutex_);
    return {planned_, plans_held_, plans_shown_, held_shown_, within_, fights_};
}

void Pacer::start_refresh_clock(std::function<void()> present_now) {
    const std::scoped_lock lock(mutex_);
    if (present_now_)
        return;
    present_now_ = std::move(present_now);
    Result<platform::Thread> started = platform::Thread::start(
        {.name = "refresh clock", .priority = platform::Priority::time_critical},
        [this] { run_refresh_clock(); });
    if (started)
        refresh_clock_ = std::move(*started);
}

Pacer::~Pacer() {
    {
        const std::scoped_lock lock(mutex_);
        stopping_ = true;
    }
    plan_made_.notify_all();
    if (refresh_clock_.id() != 0)
        refresh_clock_.join();
}

void Pacer::run_refresh_clock() {
    // On a busy machine an ordinary thread, however high its priority, may wait its turn past the
    // refresh; where the system allows it, the clock runs before every ordinary thread (it sleeps
    // all but the last stretch before each target).
    platform::set_thread_real_time(platform::current_thread_id());
    std::unique_lock lock(mutex_);
    while (true) {
        plan_made_.wait(lock, [this] { return stopping_ || plans_for_clock_ != 0; });
        if (stopping_)
            return;
        plans_for_clock_ = 0;
        if (!target_)
            continue;
        const TimePoint target = *target_;
        lock.unlock();
        // A sleep may wake late on a busy machine: the last stretch is spent awake, without
        // giving the processor away.
        timer_.sleep_until(target - refresh_clock_wake_early);
        while (timer_.now() < target) {
        }
        lock.lock();
        // A later plan, or a picture shown meanwhile, leaves nothing to do for this one.
        if (!stopping_ && target_ == target && !target_shown_) {
            lock.unlock();
            present_now_();
            lock.lock();
        }
    }
}

PacingStatistics Pacer::statistics() const {
    return {frames_, held_, woken_late_, missed_, Seconds(period()).count() * 1000};
}

}  // namespace ks::display
