// The frame number, and the counters and timers that the front end and the renderers feed from any
// thread. They only grow; the reports print differences.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <utility>

#include "platform/clock.h"

namespace ks::gfx {

// One counter for each enumerator of Key before `count`.
template <class Key>
class Tally {
public:
    static constexpr std::size_t size = std::to_underlying(Key::count);

    Tally() = default;
    Tally(const Tally& other) { *this = other; }
    Tally& operator=(const Tally& other) {
        for (std::size_t i = 0; i < size; ++i)
            values_[i].store(other[Key(i)], std::memory_order_relaxed);
        return *this;
    }

    void add(Key key, std::int64_t amount = 1) {
        values_[std::to_underlying(key)].fetch_add(amount, std::memory_order_relaxed);
    }
    std::int64_t operator[](Key key) const {
        return values_[std::to_underlying(key)].load(std::memory_order_relaxed);
    }

    Tally operator-(const Tally& earlier) const {
        Tally difference = *this;
        for (std::size_t i = 0; i < size; ++i)
            difference.add(Key(i), -earlier[Key(i)]);
        return difference;
    }

private:
    std::array<std::atomic<std::int64_t>, size> values_{};
};

enum class Counter {
    // Device::nvn_frame_end adds these four.
    draws,
    skipped_draws,
    clears,
    dispatches,

    // The command lists count these two.
    lists,
    unknown_handles,

    // The front end counts these.
    programs_set,
    text_stages,
    machine_code_stages,

    // The renderers and the texture services count the rest.
    batches,
    copies,
    textures,
    uploads,
    uploaded_bytes,
    streamed_bytes,
    read_back_bytes,
    hashed_bytes,
    textures_unwritten,  // these three are the outcomes of change checks
    textures_written,
    textures_unwatched,
    count,
};

enum class TimeCategory {
    submit,
    prep,
    drawcall,
    arena,
    texhash,
    texupload,
    handle,
    dispatch,
    cflush,
    copy,
    present,
    swap,
    otherjob,
    wait_submit,
    wait_present,
    wait_other,
    pace,
    shader_translate,
    shader_compile,
    count,
};

// How waits for syncs were answered: on the game's thread, or by a job after all.
enum class SyncOutcome {
    window_unfenced,
    already_done,
    queue_unfenced,
    queue_done,
    polled_until_done,
    polled_nanoseconds,
    polled_once,
    job_fence_not_run,
    job_long_timeout,
    job_short_timeout,
    job_other,
    job_queue_wait,
    count,
};

struct Statistics {
    Tally<Counter> counts;
    Tally<TimeCategory> nanoseconds;
    Tally<TimeCategory> calls;
    Tally<SyncOutcome> syncs;
};

// The process's. A new Device starts them, and the frames, from zero.
Statistics& statistics();

std::int64_t nvn_presented_frames();
void nvn_set_presented_frames(std::int64_t frames);

// The frame that is being built.
inline std::int64_t nvn_frame_number() { return nvn_presented_frames() + 1; }

inline void nvn_stats_add(Counter counter, std::int64_t amount = 1) {
    statistics().counts.add(counter, amount);
}

// Also counts a call.
void nvn_perf_add(TimeCategory category, platform::Nanoseconds time);

// Adds its lifetime to a category.
class ScopedTime {
public:
    explicit ScopedTime(TimeCategory category) : category_(category) {}
    ScopedTime(const ScopedTime&) = delete;
    ~ScopedTime() { nvn_perf_add(category_, platform::Clock::now() - start_); }

private:
    TimeCategory category_;
    platform::Clock::time_point start_ = platform::Clock::now();
};

inline double in_milliseconds(platform::Nanoseconds time) {
    return std::chrono::duration<double, std::milli>(time).count();
}

// The clock of counter reports and of nvnDeviceGetCurrentTimestampInNanoseconds.
inline std::uint64_t nvn_timestamp() {
    return platform::Nanoseconds(platform::Clock::now().time_since_epoch()).count();
}

}  // namespace ks::gfx
