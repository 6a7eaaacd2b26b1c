// The preparation of the whole container store at the start: after the store's index is built,
// every stage of every container is made into the cache files by the workers' spare time
// (the preparation list), so that the game's draws later find them there. A marker named after
// the GPU, the driver and what changes the stages tells the next start that this was done: it then
// prepares only the containers kept in memory. The present path reads the counters to show the
// first-run screen and its bar.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/files.h"
#include "gfx/vulkan/prepare/container.h"
#include "gfx/vulkan/prepare/container_index.h"
#include "gfx/vulkan/prepare/store.h"
#include "gfx/vulkan/stages/stage_table.h"
#include "gfx/vulkan/stages/work/scheduler.h"
#include "platform/thread.h"

namespace ks::gfx::vk {

// The preparation's state as the present path reads it.
enum class PreparationState : int {
    indexing = 0,
    preparing = 1,
    finished = 2,
    none = 3,         // no store, or the preparation is off
    first_phase = 5,  // the store is being made; it reports a percentage
};

// Written by the store thread and its jobs, read by the present path without a lock (the counts
// only grow).
struct PreparationCounters {
    std::atomic<int> state{static_cast<int>(PreparationState::indexing)};
    std::atomic<int> percent{0};               // in the first phase
    std::atomic<std::uint64_t> jobs_known{0};  // preparation jobs queued so far
    std::atomic<std::uint64_t> jobs_done{0};
    std::atomic<std::uint64_t> containers_known{0};  // 0 while the list is not known
    std::atomic<std::uint64_t> containers_scanned{0};
    std::atomic<std::uint64_t> not_understood{0};
    std::atomic<std::uint64_t> variations{0};

    PreparationState current() const { return static_cast<PreparationState>(state.load()); }
};

// "prepared_v24_int2_s<0|4>_<lib|nolib>_<vendor>_<device>_<driver>.txt".
std::string preparation_marker_name(bool scaled, bool stage_libraries, std::uint32_t vendor,
                                    std::uint32_t device, std::uint32_t driver);

struct StorePreparationSettings {
    Path store;
    Path marker;                       // in the shader cache folder
    std::optional<Path> late_list;     // late_containers.txt
    bool ignore_marker = false;        // KS_VK_PREP=2
    std::size_t keep = 0;              // KS_VK_PREP_KEEP: the first ones, made again every start
    std::optional<std::size_t> limit;  // KS_VK_PREP_LIMIT: a test prepares only the first N
    std::size_t most_waiting = 600;    // preparation jobs waiting at once
    bool scaled = false;               // the fragment stages' scaled flag
    // KS_VK_PREP_END_AT: a test holds the end until this frame (above 0) or until this many fight
    // frames have passed (below 0).
    std::optional<std::int64_t> end_at;
    bool save_at_once = false;  // KS_VK_PCSAVE=prep: the pipeline cache and the marker at the end
    std::chrono::milliseconds progress_every{10000};  // the "progress" lines while it waits
    std::chrono::milliseconds wait_step{200};
    // The preparation jobs that may run at a time, outside and near fights, for the last line.
    unsigned workers = 1;
    unsigned workers_in_fight = 0;

    // KS_VK_PREP_KEEP, KS_VK_PREP_LIMIT, KS_VK_PREP_END_AT and KS_VK_PCSAVE; the paths are the
    // caller's.
    static StorePreparationSettings from_environment(Path store, Path marker,
                                                     std::optional<Path> late_list);
};

// What the preparation's lines tell of the game: from the present path.
struct PreparationMoment {
    std::int64_t frame = 0;
    bool in_fight = false;
    std::uint64_t fight_frames = 0;  // since the start
};

struct PreparationHooks {
    std::function<PreparationMoment()> moment;       // none: frame 0, never a fight
    std::function<std::uint64_t()> stage_libraries;  // those the made stages hold now
    // KS_VK_PCSAVE=prep: the pipeline cache saved by the store thread, with the marker.
    std::function<void()> save;
    // A program of a kept container made into the stage table: the pair its draws will use.
    using KeptMade = std::function<void(const Stage& vertex, const Stage* fragment)>;
    KeptMade kept_made;
    // A compute stage made into the stage table: its pipeline, made ahead.
    std::function<void(const Stage&)> compute_made;
    // Each program of a container queued for the workers (the hand-over log's).
    std::function<void(const ScannedProgram&)> queued;
};

class StorePreparation {
public:
    // Tests the marker at once: the start says whether an earlier run prepared everything.
    StorePreparation(StageTable& stages, Scheduler& scheduler, StorePreparationSettings settings,
                     PreparationHooks hooks = {});

    // The store thread: lists, orders and queues every container, then waits for the workers.
    // Returns early when `closing` says so or the scheduler closes. The store's index, when it was
    // built, tells which containers are layout archives.
    void run(const std::function<bool()>& closing, const ContainerIndex* index = nullptr);

    // Whether the marker is due: the preparation finished wholly on a run without the marker of an
    // earlier one, and no test limit was set. The pipeline cache's save writes it.
    bool marker_due() const { return complete_ && !limited_ && !marker_found_; }

    const PreparationCounters& counters() const { return counters_; }
    PreparationCounters& counters() { return counters_; }
    // The thread in `run`, or 0; any thread.
    platform::ThreadId thread() const { return thread_.load(std::memory_order_relaxed); }
    bool marker_found() const { return marker_found_; }
    bool limited() const { return limited_; }
    const StorePreparationSettings& settings() const { return settings_; }
    // Its progress line under `phase`, and the fight frames that passed since it began.
    std::string report_line(const char* phase) const;
    std::uint64_t fight_frames_while_running() const;

private:
    void queue_file(const StoreFile& file, bool kept, const std::function<bool()>& closing);
    bool wait_for_jobs(std::size_t waiting, const std::function<bool()>& closing);
    // KS_VK_PREP_END_AT; false when the host closes first.
    bool hold_end(const std::function<bool()>& closing);
    void report(const char* phase) const;
    void report_cache_only() const;
    PreparationMoment moment() const;

    StageTable& stages_;
    Scheduler& scheduler_;
    const StorePreparationSettings settings_;
    const PreparationHooks hooks_;
    std::chrono::steady_clock::time_point start_;
    std::optional<std::chrono::steady_clock::time_point> end_;
    std::size_t listed_ = 0;
    std::uint64_t fight_frames_at_start_ = 0;
    bool marker_found_ = false;
    bool limited_ = false;
    std::atomic<bool> complete_ = false;  // everything queued was done
    std::atomic<platform::ThreadId> thread_ = 0;
    PreparationCounters counters_;
};

}  // namespace ks::gfx::vk
