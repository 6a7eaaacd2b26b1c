/*
 * Times a call over and over on a thread of its own and keeps the longest times, apart for the
 * first calls and for those during a read-out. The owner waits for the first calls, brackets its
 * read-out with read_out_began and read_out_ended, then takes the figures from stop; one lock
 * guards all the shared state.
 */
#include "gfx/vulkan/pipelines/files/read_out_probe.h"

#include <algorithm>

#include "platform/thread.h"

namespace ks::gfx::vk {

// thread_ is the last member, so run() starts with the others already constructed.
ReadOutProbe::ReadOutProbe(Call call, std::chrono::milliseconds pause)
    : call_(std::move(call)), pause_(pause), thread_([this] { run(); }) {}

ReadOutProbe::~ReadOutProbe() {
    {
        std::lock_guard hold(lock_);
        stop_ = true;
    }
    changed_.notify_all();
    // The loop finishes its first 20 calls even when told to stop, so this join can last that
    // long.
    thread_.join();
}

void ReadOutProbe::run() {
    // The thread that starts it (the preparation's) runs below normal; the probe stands for the
    // game's own threads. Where the system allows no raise it stays as it was made.
    platform::set_thread_priority(platform::current_thread_id(), platform::Priority::normal);
    std::unique_lock hold(lock_);
    while (!stop_ || calls_ < first_calls) {
        // The call runs without the lock, so that a slow one does not block read_out_began or
        // stop.
        hold.unlock();
        const auto start = std::chrono::steady_clock::now();
        call_();
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        hold.lock();
        if (++calls_ <= first_calls)
            figures_.longest_before_ms = std::max(figures_.longest_before_ms, ms);
        if (reading_) {
            ++figures_.during;
            figures_.longest_during_ms = std::max(figures_.longest_during_ms, ms);
        }
        changed_.notify_all();
        changed_.wait_for(hold, pause_, [this] { return stop_ && calls_ >= first_calls; });
    }
    ended_ = true;
    changed_.notify_all();
}

bool ReadOutProbe::wait_first(std::chrono::milliseconds limit) {
    std::unique_lock hold(lock_);
    return changed_.wait_for(hold, limit, [this] { return calls_ >= first_calls; });
}

void ReadOutProbe::read_out_began() {
    std::lock_guard hold(lock_);
    reading_ = true;
}

void ReadOutProbe::read_out_ended() {
    std::lock_guard hold(lock_);
    reading_ = false;
}

ProbeFigures ReadOutProbe::stop(std::chrono::milliseconds limit) {
    std::unique_lock hold(lock_);
    stop_ = true;
    changed_.notify_all();
    // On a timeout the figures so far are returned, and the thread runs on until the destructor
    // joins it.
    changed_.wait_for(hold, limit, [this] { return ended_; });
    return figures_;
}

}  // namespace ks::gfx::vk
