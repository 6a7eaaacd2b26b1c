// The renderer's shader work off the render thread: the workers and their queues, the pipelines
// that earlier runs listed, the programs the game hands over, the preparation of the store, the
// warm-up, the scaled variants and the look-ahead that predicts pipelines from the command lists.
// Started once, after the stage and pipeline tables; stopped by the shutdown within its limits.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "gfx/common/activity_gate.h"
#include "gfx/common/device.h"
#include "gfx/vulkan/device/device.h"
#include "gfx/vulkan/diagnostics/limited_thread.h"
#include "gfx/vulkan/diagnostics/watchdog.h"
#include "gfx/vulkan/images/textures.h"
#include "gfx/vulkan/pipelines/cache_folder.h"
#include "gfx/vulkan/pipelines/files/vertex_layouts.h"
#include "gfx/vulkan/pipelines/pipeline_prediction.h"
#include "gfx/vulkan/pipelines/pipeline_table.h"
#include "gfx/vulkan/pipelines/pipelines_ahead.h"
#include "gfx/vulkan/pipelines/warm_up.h"
#include "gfx/vulkan/present/loading_barrier.h"
#include "gfx/vulkan/present/preparation_screen.h"
#include "gfx/vulkan/replay/lookahead.h"
#include "gfx/vulkan/stages/desc/wait_records.h"
#include "gfx/vulkan/stages/program_handover.h"
#include "gfx/vulkan/stages/scaled_variants.h"
#include "gfx/vulkan/stages/shader_compiler.h"
#include "gfx/vulkan/stages/shader_workers.h"
#include "gfx/vulkan/stages/stage_table.h"
#include "gfx/vulkan/stages/store_preparation.h"
#include "gfx/vulkan/stages/work/scheduler.h"

namespace ks::gfx::vk {

// What the shader work stands on; all of it outlives the work's threads.
struct ShaderWorkParts {
    const Device& device;
    const ShaderCompiler& compiler;
    const CacheFolder& cache_folder;
    StageTable& stages;
    PipelineTable& pipelines;
    VertexLayoutTable& vertex_layouts;
    gfx::Device& front;
    const ActivityGate& activity;
    const TextureSettings& textures;
    bool scaled = false;            // the fragment stages are prepared for a scaled scene
    bool dynamic_input = false;     // the device sets vertex input at the draw
    std::uint32_t layouts = 0;      // vertex layouts that earlier runs listed
    bool blind_prediction = false;  // KS_VK_PREDICT
    // The preparation's thread saves the driver's pipeline cache with its marker.
    std::function<void()> save_cache;
    // Tells the stage tables the running renderer's look.
    std::function<void()> publish_look;
};

class ShaderWork {
public:
    explicit ShaderWork(ShaderWorkParts parts);
    ~ShaderWork();

    // The workers, first making the pipelines that earlier runs listed, then the programs the
    // game hands over; the store's index and preparation; the warm-up.
    void start();

    // What the fragment stages take from the running renderer, for the next frame's draws.
    void set_look(const StageLook& look);
    // The workers' order follows how near the game is to a fight.
    void set_climate(Climate climate);
    // The game frame the workers' lines and the hand-over log give, from each present.
    void set_frame(std::int64_t frame);
    // The player closed the game window: no game thread is held for the workers any more.
    void stop_holding();

    // The shutdown's first half: the preparation stops between its files, the warm-up between
    // two compiles; the handover stays for the game's threads, and the workers' jobs are
    // dropped. `stop` is told of each part whether it stopped within its limit.
    void stop(const std::function<void(bool ended, const char* what, int seconds)>& stop);
    // KS_VK_SWEEP_LOG's thread, which reads the activity gate.
    void stop_sweep();
    // What was made ahead goes with the pipeline table.
    void release_made();

    PreparationView preparation_view() const;
    // The scheduler's counts are taken under its own lock, which no job holds.
    std::optional<WorkerState> worker_state(const LoadingBarrier* barrier,
                                            std::uint64_t draw_holds) const;
    // The stall report's lines of the waits of ours, each thread named by `label`.
    std::string wait_lines(const std::function<std::string(platform::ThreadId)>& label) const;

    Scheduler& scheduler() { return *scheduler_; }
    const Scheduler& scheduler() const { return *scheduler_; }
    // The foreground and background lists as the loading-screen barrier waits for them.
    QueuedWork& queued_work() { return *queued_work_; }
    WaitRecords& wait_records() { return wait_records_; }
    StorePreparation* preparation() { return preparation_ ? &*preparation_ : nullptr; }
    const StorePreparation* preparation() const { return preparation_ ? &*preparation_ : nullptr; }
    ProgramHandover* handover() { return handover_.get(); }
    const ProgramHandover* handover() const { return handover_.get(); }
    const ShaderWorkers* workers() const { return workers_; }
    PipelinesAhead* ahead() { return ahead_ ? &*ahead_ : nullptr; }
    const PipelinesAhead* ahead() const { return ahead_ ? &*ahead_ : nullptr; }
    const WarmUp* warm() const { return warm_ ? &*warm_ : nullptr; }
    const PipelinePrediction* prediction() const { return prediction_ ? &*prediction_ : nullptr; }
    const LookaheadScan* lookahead() const { return lookahead_ ? &*lookahead_ : nullptr; }
    ScaledVariants* scaled_variants() { return scaled_variants_ ? &*scaled_variants_ : nullptr; }
    // The walk keeps its state from batch to batch: it sees every record the replay sees.
    void scan_batch(std::span<const CommandHandle> handles);

private:
    void start_workers();
    void start_container_index();
    void start_warm_up();
    void start_sweep();
    std::vector<PipeRecord> pipes_of_earlier_runs(const LayoutKnown& known) const;

    ShaderWorkParts parts_;
    WaitRecords wait_records_;
    std::optional<Scheduler> scheduler_;
    std::unique_ptr<QueuedWork> queued_work_;
    std::optional<PipelinesAhead> ahead_;
    std::optional<StorePreparation> preparation_;  // with the store thread
    LimitedThread indexer_;       // builds the store's index once, then prepares the store
    std::optional<WarmUp> warm_;  // KS_VK_WARM
    LimitedThread warm_thread_;
    std::optional<PipelinePrediction> prediction_;
    std::optional<LookaheadScan> lookahead_;
    LookaheadState lookahead_state_;
    // Makes stages of the table's while the scheduler and the fight clock say the game is idle.
    std::optional<ScaledVariants> scaled_variants_;
    std::jthread sweep_;  // KS_VK_SWEEP_LOG
    std::unique_ptr<ProgramHandover> handover_;
    ShaderWorkers* workers_ = nullptr;  // the handover, where programs are handed over
};

}  // namespace ks::gfx::vk
