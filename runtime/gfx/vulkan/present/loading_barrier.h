// The loading-screen barrier (KS_VK_BARRIER): a frame with few draws (a loading screen) is held
// until the shader workers have emptied their queues, so that the scene after it does not make
// its pipelines at the draw; from frame 300 on it also waits for the containers the preparation
// keeps in memory. While it holds, the last picture is shown again with a filling bar, so the
// window stays alive. It never holds longer than 20 s. A frame far from a fight is also the moment
// to save the driver's pipeline cache: a held one when pipelines were made since the last save,
// any other only when a save is pending (the finished preparation's marker is due), since the
// save reads the cache out on this thread.
//
// Render thread only; the queues are the workers'.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace ks::gfx::vk {

// The workers' queues of stages and pipelines, as the barrier sees them.
class QueuedWork {
public:
    using Clock = std::chrono::steady_clock;

    struct Counts {
        std::uint64_t stages_queued = 0, stages_done = 0;
        std::uint64_t pipelines_queued = 0, pipelines_done = 0;

        std::uint64_t queued() const { return stages_queued + pipelines_queued; }
        std::uint64_t done() const { return stages_done + pipelines_done; }
        bool empty() const { return queued() == done(); }
    };

    virtual ~QueuedWork() = default;
    virtual unsigned workers() const = 0;
    virtual Counts counts() const = 0;
    // Until a job is done or the time comes, whichever is first.
    virtual void wait_for_a_job(Clock::time_point until) = 0;
    virtual Clock::time_point now() const { return Clock::now(); }
    // Whether containers the preparation keeps in memory are still to be made.
    virtual bool kept_containers_left() const { return false; }
    // The workers make those containers before anything else, or no longer.
    virtual void containers_first(bool) {}
};

// The driver's pipeline cache, saved from the barrier's quiet frames.
struct PipelineCacheSave {
    std::function<bool()> dirty;    // pipelines were made since the last save
    std::function<bool()> pending;  // the preparation's save is due
    std::function<void()> save;     // clears both
};

// The frame the barrier looks at.
struct BarrierFrame {
    std::int64_t frame = 0;
    std::int64_t draws = 0;
    bool fight = false;                       // the last frame ran compute work
    std::optional<std::int64_t> since_fight;  // frames since the last one that did; none: never
};

struct LoadingBarrierSettings {
    static constexpr std::int64_t most_draws = 60;
    static constexpr std::int64_t containers_from_frame = 300;
    static constexpr std::int64_t cache_from_frame = 300;
    static constexpr std::int64_t cache_frames_after_fight = 600;

    bool on = false;  // KS_VK_BARRIER; by default on exactly with pipeline libraries
    std::chrono::milliseconds limit{20'000};

    static LoadingBarrierSettings from_environment(bool pipeline_libraries);
};

struct LoadingBarrierCounters {
    std::uint64_t held = 0;
    std::uint64_t time_outs = 0;
    std::uint64_t shown_again = 0;
    std::chrono::milliseconds total{}, longest{};
    std::uint64_t container_waits = 0;  // holds that also waited for the kept containers
    std::chrono::milliseconds container_time{};
    std::uint64_t cache_saves = 0;
};

class LoadingBarrier {
public:
    // `show_again` presents the last picture again with the bar filled to the fraction.
    using ShowAgain = std::function<void(float fraction)>;

    LoadingBarrier(LoadingBarrierSettings settings, QueuedWork& work, PipelineCacheSave cache = {})
        : settings_(settings), work_(work), cache_(std::move(cache)) {}

    // At the start of a present: the hold, then the save of a quiet frame.
    void hold(const BarrierFrame& frame, const ShowAgain& show_again);

    const LoadingBarrierCounters& counters() const { return counters_; }
    // For the stall report, from any thread.
    std::uint64_t holds_so_far() const { return holds_.load(std::memory_order_relaxed); }
    std::uint64_t time_outs_so_far() const { return time_outs_.load(std::memory_order_relaxed); }

private:
    // True when it held the frame.
    bool wait_for_workers(const BarrierFrame& frame, const ShowAgain& show_again);
    void save_when_quiet(const BarrierFrame& frame, bool held);

    const LoadingBarrierSettings settings_;
    QueuedWork& work_;
    const PipelineCacheSave cache_;
    LoadingBarrierCounters counters_;
    std::atomic<std::uint64_t> holds_ = 0, time_outs_ = 0;
};

}  // namespace ks::gfx::vk
