// How far the game has come, as scripts and recordings can tell. Safe from any thread.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>

namespace ks::input {

class Progress {
public:
    void note_name(std::string_view name) {
        const std::scoped_lock lock(mutex_);
        names_.emplace(name);
    }

    bool has_seen(std::string_view name) const {
        const std::scoped_lock lock(mutex_);
        return names_.contains(name);
    }

    // The draws of the last frame.
    void set_draws(std::int64_t draws) { draws_ = draws; }
    std::int64_t draws() const { return draws_; }

private:
    mutable std::mutex mutex_;
    std::set<std::string, std::less<>> names_;
    std::atomic<std::int64_t> draws_ = 0;
};

}  // namespace ks::input
