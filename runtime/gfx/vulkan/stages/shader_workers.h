// The shader workers' side of the program handover: each program the game sets its shaders on is
// described, its stage keys computed, and handed to the workers as one job with copies of its code,
// so that its stages are made before its first draw. While no fight is near the game's thread is
// held until the workers have caught up, which moves the hitch from the first draw to a loading
// moment. The jobs run on the scheduler's threads and make stages through the stage table.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "gfx/vulkan/prepare/container.h"
#include "gfx/vulkan/prepare/container_index.h"
#include "gfx/vulkan/prepare/pool_search.h"
#include "gfx/vulkan/stages/desc/handover_log.h"
#include "gfx/vulkan/stages/desc/wait_records.h"
#include "gfx/vulkan/stages/program_handover.h"
#include "gfx/vulkan/stages/stage_copies.h"
#include "gfx/vulkan/stages/stage_table.h"
#include "gfx/vulkan/stages/work/scheduler.h"

namespace ks::gfx::vk {

struct HandoverSettings {
    bool handover = true;       // KS_VK_HANDOVER
    bool fragment_only = true;  // KS_VK_FRAGONLY: fragment-only programs are handed over too
    bool hold_log = false;      // KS_VK_HOLDLOG: the hand-over log is kept
    bool stage_copy = false;    // KS_VK_STAGECOPY: stage code is copied into host memory
    std::chrono::milliseconds longest_hold{30000};
    std::chrono::milliseconds hold_step{100};  // how often a held thread looks at the window
    PoolSearchSettings pool_search;            // for pools the store's index does not know

    static HandoverSettings from_environment();
};

struct HandoverCounts {
    std::uint64_t programs = 0;       // handed to the workers as one job
    std::uint64_t fragment_only = 0;  // handed over as their fragment stage alone
    std::uint64_t made_at_draw = 0;   // geometry or tessellation: left to their draws
    std::uint64_t holds = 0;          // game threads held for the workers
    std::chrono::nanoseconds hold_time{};
    std::uint64_t jobs_done = 0;         // program and stage jobs the workers finished
    std::uint64_t jobs_ended_early = 0;  // a stage of theirs could not be made
    // Containers of the store announced because one of their programs was handed over.
    std::uint64_t announced = 0;
    std::uint64_t announced_by_pool = 0;  // because a pool was laid over their code
    std::uint64_t announced_in_fight = 0;
    std::uint64_t pools_found = 0;  // pools looked up in the index
    std::uint64_t pools_not_found = 0;
    // Pools the index placed while a fight was near: the header search they were spared.
    std::uint64_t searches_spared_in_fight = 0;
    std::uint64_t announced_variations = 0;  // queued for the workers
    std::uint64_t held_by_several = 0;       // programs whose variation several files hold
    bool indexed = false;                    // the store's index was in use
    PoolSearchCounts pool_search;
    bool pool_search_on = false;
    StageCopyCounts stage_copies;
};

// How the draws' keys are guessed ahead of them.
enum class KeyPrediction : std::uint8_t { blind, look_ahead, off, blend_in_key };

// The start's line about the workers: the pipelines of earlier runs, the workers, the handover.
std::string workers_start_line(std::size_t listed, unsigned workers, bool handover,
                               KeyPrediction prediction);

class ShaderWorkers final : public ProgramHandover {
public:
    // Called with each compute stage a job makes that has no storage image and at most 32
    // textures, so that the pipeline side makes its pipeline ahead.
    using ComputeMade = std::function<void(const Stage&)>;
    // Called with the vertex stage (the variant its fragment stage needs) and the fragment stage
    // of each program a job made, so that the pipeline side makes their libraries ahead: with the
    // program's sample-shading setting, and whether it is in play (MadeProgram::in_play; a
    // program of a store container queued whole gets no pair library ahead).
    using PairMade = std::function<void(const Stage& vertex, const Stage* fragment,
                                        std::uint8_t sample_shading, bool in_play)>;
    // What the pipeline side learns of the pairs: each program a job made, each fragment stage of
    // a program without a vertex stage, and each other stage a single-stage job made.
    struct PairNotes {
        std::function<void(const MadeProgram&)> program_made;
        std::function<void(const Stage& fragment)> fragment_only_made;
        std::function<void(const Stage&)> stage_made;
    };

    // The scheduler is closed before this goes: its jobs refer to it.
    ShaderWorkers(StageTable& stages, Scheduler& scheduler, HandoverSettings settings,
                  WaitRecords* waits = nullptr, ComputeMade compute_made = {},
                  PairMade pair_made = {});
    ~ShaderWorkers() override;
    ShaderWorkers(const ShaderWorkers&) = delete;
    ShaderWorkers& operator=(const ShaderWorkers&) = delete;

    // On a game thread, at nvnProgramSetShaders: the stages before the render thread sees them
    // (KS_VK_STAGECOPY copies their code), then the program with them.
    void stages_given(const nvn_program& program, ProgramStageArray& stages) override;
    void program_set(nvn_program& program) override;
    // A new pool that begins with shader code: the container of the store whose code it was
    // laid over is announced; else the container around it in memory is searched for, and its
    // programs go to the workers.
    void pool_created(BufferRange memory) override;
    std::chrono::milliseconds hold_time() const override;

    // From the present path: the frame number, whether a fight is near, and what the fragment
    // stages' descriptions take from it.
    void set_frame(std::uint32_t frame) { frame_.store(frame, std::memory_order_relaxed); }
    void set_climate(Climate climate);
    void set_look(const StageLook& look);
    // The store's index, once it is built: a program handed over announces its container. In a
    // fight the container's name is appended to `late_list`.
    void set_container_index(std::shared_ptr<ContainerIndex> index, std::optional<Path> late_list);

    // Before the first program is handed over.
    void set_pair_notes(PairNotes notes) { pair_notes_ = std::move(notes); }

    // The player closed the window, or the host closes: nobody is held any more.
    void stop_holding();

    // A program of a container queued for the workers: its vertex and fragment keys go into the
    // hand-over log (KS_VK_HOLDLOG), so that a draw held for one of them can say so.
    void note_queued(const ScannedProgram& program, HandoverSource source);

    const HandoverLog& log() const { return log_; }
    HandoverCounts counts() const;

private:
    struct Copied;
    struct ProgramJob;

    void run(const ProgramJob& job);
    void announce(const std::optional<StageDesc>& vertex, const std::optional<StageDesc>& fragment,
                  const std::optional<StageDesc>& compute, bool scaled);
    void queue_container(std::size_t container, bool scaled, bool in_fight, bool by_pool);
    // Every program of the container as a background job; `in_play` for one found in memory,
    // not for a store container announced whole.
    struct QueuedPrograms {
        std::optional<std::uint32_t> variations;  // none when the container cannot be parsed
        std::uint64_t programs = 0;
        std::uint64_t pairs = 0;  // with a vertex and a fragment stage
    };
    // `number` is the container's in the store (1 + its index), or above the store's for one
    // found in memory.
    QueuedPrograms queue_programs(ByteView container, std::uint64_t address, bool scaled,
                                  std::uint16_t number, HandoverSource source, bool in_play);
    void print_unmatched(BufferRange memory, bool fight) const;
    void parse_found(const FoundPoolContainer& found, bool scaled);
    void run_stage(const StageDesc& desc, const DrawKey& key, bool fragment_only);
    void push_stage(const StageDesc& desc, const DrawKey& key, bool front,
                    bool fragment_only = false);
    void made(const ProgramJob& job, const Stage& vertex, const Stage* fragment);
    void hold_game();
    bool behind(const SchedulerCounts& counts) const;

    StageTable& stages_;
    Scheduler& scheduler_;
    const HandoverSettings settings_;
    WaitRecords* const waits_;
    const ComputeMade compute_made_;
    const PairMade pair_made_;
    PairNotes pair_notes_;

    HandoverLog log_;
    PoolSearch pool_search_;
    std::shared_ptr<ContainerIndex> index_;  // under lock_
    std::optional<Path> late_list_;
    std::atomic<std::uint32_t> frame_ = 0;
    std::atomic<bool> fight_near_ = false;
    std::atomic<bool> in_fight_ = false;  // a fight frame: what the announcements tell and count
    std::atomic<bool> stop_holding_ = false;

    mutable std::mutex lock_;
    StageCopies copies_;
    StageLook look_;
    HandoverCounts counts_;
};

}  // namespace ks::gfx::vk
