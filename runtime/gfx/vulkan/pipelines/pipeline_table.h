// The pipeline side of a draw: the made stages of the bound program, the graphics pipeline of a
// key, the compute pipeline of a stage and the render passes, each made once and kept while the
// renderer runs. A draw whose stage or pipeline is not made yet holds the render thread until it
// is. Pipelines are made whole from their key.
#pragma once

#include <array>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "gfx/vulkan/pipelines/files/vertex_layouts.h"
#include "gfx/vulkan/pipelines/pipeline_libraries.h"
#include "gfx/vulkan/pipelines/pipeline_source.h"
#include "gfx/vulkan/pipelines/pipeline_state.h"
#include "gfx/vulkan/pipelines/render_pass_key.h"
#include "gfx/vulkan/pipelines/stage_pairs.h"
#include "gfx/vulkan/stages/desc/handover_log.h"
#include "gfx/vulkan/stages/stage_table.h"
#include "gfx/vulkan/stages/work/scheduler.h"

namespace ks::gfx::vk {

struct PipelineSettings {
    std::optional<Path> pipes_file;  // pipes.bin: every pipeline's first draw is appended
    // Test: n > 0 refuses the n-th whole pipeline of the run as a driver would, below 0 all.
    std::int64_t refuse_pipeline = 0;
    std::int64_t refuse_compute = 0;  // test: the n-th compute pipeline likewise
    LibrarySettings libraries;
    PairSettings pairs;  // container and blind prediction, cross pairing
    // Skip mode: near a fight, a draw whose pipeline is not ready is left out and the pipeline
    // made by a worker. KS_VK_NOHOLD, else graphics.ini's shader_wait.
    bool skip = false;
    bool hold_log = false;  // KS_VK_HOLDLOG: a line for each pipeline a draw made or waited for
    bool debug = false;     // KS_VK_DEBUG: a line for each pipeline made at a draw

    static PipelineSettings from_environment(std::optional<Path> pipes_file,
                                             bool skip_by_options = false);
};

struct SkipCounts {
    std::uint64_t draws = 0;  // left out for a stage or a pipeline not ready
    std::uint64_t frames = 0;
    std::uint64_t for_stage = 0;
    std::uint64_t for_pipeline = 0;
    std::uint64_t queued = 0;  // stages and pipelines handed to the workers by it
};

struct PipelineCounts {
    std::uint64_t made = 0;  // whole
    std::uint64_t linked = 0;
    std::uint64_t refused = 0;
    std::uint64_t refused_draws = 0;  // draws answered with a refused pipeline
    std::uint64_t compute = 0;
    std::uint64_t render_passes = 0;
    std::uint64_t stage_holds = 0;          // draws that waited for a stage made or waited for
    std::uint64_t stages_made_at_draw = 0;  // of them, made by the render thread itself
    std::uint64_t stage_waits = 0;          // and waited for while another thread made it
    std::uint64_t pipeline_holds = 0;       // pipelines made at a draw, not linked from ready parts
    std::uint64_t waited = 0;               // for a pipeline another thread was making
    double hold_ms = 0;                     // all four kinds
    double longest_hold_ms = 0;
    double stage_hold_ms = 0, stage_wait_ms = 0, pipeline_hold_ms = 0, wait_ms = 0;
    std::uint32_t pass_signatures = 0;        // entered at first draws, at most 64
    std::uint64_t predictions_used = 0;       // predicted records drawn
    std::uint64_t pair_predicted = 0;         // records entered for a pair and a pass signature
    std::uint64_t pair_predictions_used = 0;  // of them, drawn
    std::uint64_t blind_predicted = 0;        // of them, by blind prediction
    std::uint64_t blind_predictions_used = 0;
    std::uint64_t container_predicted = 0;  // for a container's pass signatures
    std::uint64_t made_with_stages = 0;     // pipelines of draws sent ahead with their stages
    std::uint64_t cross_pairs = 0;          // pair libraries of a shared vertex stage made ahead
    std::uint32_t fragment_only = 0;        // fragment stages of programs without a vertex stage
    std::uint32_t shared_vertex = 0;        // vertex stages drawn with one of them
    std::uint64_t optimised = 0;            // links replaced by their optimised re-link
    std::uint64_t by_workers = 0;           // graphics and compute pipelines made ahead of a draw
};

// The creations so far that the driver's pipeline cache did not hold, which the cache's save
// counts: the stage libraries that were no cache hit (compiled now, or no feedback said either)
// and the optimised re-links slow enough to have been compiled. Whole pipelines, compute pipelines
// and links count not: the first two are remade from pipes.bin at every start, and a link of
// cached libraries adds little to the file.
std::uint64_t creations_not_in_cache(const std::optional<LibraryCounts>& libraries);

// Where a job for the workers goes: at the head of the foreground list, at its tail, or at the
// tail of the background list.
enum class WorkerPlace : std::uint8_t { urgent, foreground, background };

class PipelineTable final : public PipelineSource {
public:
    static constexpr std::size_t bucket_count = 1024;
    static constexpr std::size_t cache_slots = 512;

    // `layouts` numbers vertex inputs where the device lacks dynamic vertex input.
    PipelineTable(const Device& device, StageTable& stages, VkPipelineCache cache,
                  PipelineFeatures features, PipelineSettings settings,
                  const VertexLayoutTable* layouts = nullptr);
    ~PipelineTable() override;
    PipelineTable(const PipelineTable&) = delete;
    PipelineTable& operator=(const PipelineTable&) = delete;

    // Where the pipelines and stages made ahead of their draws go.
    // The kind tells the jobs that make a stage only from those that make pipelines.
    using WorkerQueue = std::function<void(WorkerPlace, JobKind, std::move_only_function<void()>)>;
    void set_worker_queue(WorkerQueue queue) { worker_queue_ = std::move(queue); }
    // Where optimised re-links go (KS_VK_GPL_OPT): to the tail of the workers' background list.
    using RelinkQueue = std::function<void(std::move_only_function<void()>)>;
    void set_relink_queue(RelinkQueue queue) { relink_queue_ = std::move(queue); }
    // From the present path, once a frame: the draws take the optimised re-links made since.
    // `fight`: the frame presented was a fight frame.
    void frame_presented(bool fight_near, std::int64_t frame, bool fight = false);
    // KS_VK_HOLDLOG: what the lines of a draw held for a stage say beside the stage: when its code
    // was first handed over, and the foreground and background jobs waiting. Set before the
    // first draw.
    struct HoldSources {
        const HandoverLog* log = nullptr;
        std::function<std::pair<std::uint64_t, std::uint64_t>()> waiting;
    };
    void set_hold_sources(HoldSources sources) { hold_sources_ = std::move(sources); }
    // A draw that waits for a worker's pipeline is listed in `records` for the watchdog while it
    // sleeps. Set before the first draw.
    void set_wait_records(WaitRecords* records) { wait_records_ = records; }
    SkipCounts skip_counts() const;

    // On a worker: the libraries that the draws of the two stages will link, made ahead (see
    // PipelineLibraries::prepare).
    void prepare_libraries(const Stage& vertex, const Stage* fragment,
                           std::uint8_t sample_shading = 0, bool pair_library = true) {
        if (libraries_)
            libraries_->prepare(vertex, fragment, sample_shading, pair_library);
    }
    // A stage made for the cache only: its stage libraries compiled into the pipeline cache and
    // released (see PipelineLibraries::compile_and_release).
    std::uint32_t compile_and_release(const Stage& stage, bool second) {
        return libraries_ ? libraries_->compile_and_release(stage, second) : 0;
    }

    // On a worker: the pair a program will be drawn with is known, and a fragment stage of a
    // program without a vertex stage; the pipelines and pair libraries they predict are queued.
    // With a library per stage such a fragment stage has its own library made instead.
    void program_made(const MadeProgram& made);
    void fragment_only_made(const Stage& fragment);
    // A program's fragment stage that a worker made apart from its vertex stage: its own library,
    // in stage mode, without waiting for the vertex stage.
    void stage_made(const Stage& stage);

    // What the look-ahead knows of a program's stage: the stage its slot keeps from its last draw
    // when that is done, and the stage key (0 when the stage has no description). Render thread.
    struct LookedStage {
        const Stage* kept = nullptr;
        std::uint64_t stage_key = 0;
    };
    LookedStage looked_stage(const nvn_program& program, StageKind stage);
    // For a draw the look-ahead met: a record for the workers at the head of their list, unless
    // the key has one that is there already or begun. False then, or without a worker.
    bool queue_predicted(const PipeKey& key, const Stage& vertex, const Stage* fragment);
    // For a draw the look-ahead met whose stages are not made yet: a worker makes them for the
    // draw's vertex key (the fragment stage with the all-zero key), then the pipeline of `key`
    // with their serial numbers. Without dynamic vertex input `layout_of` numbers the draw's
    // vertex layout for the locations the made vertex stage reads (0: none, nothing is made).
    // False without a worker or a vertex description.
    using LayoutOf = std::function<std::uint32_t(std::uint32_t locations)>;
    bool queue_with_stages(const PipeKey& key, const nvn_program& vertex_program,
                           const DrawKey& vertex_key, const nvn_program* fragment_program,
                           LayoutOf layout_of = {});

    // What the fragment stages' descriptions take from the running renderer; a change makes the
    // next draw of each program look its fragment stage up again.
    void set_look(const StageLook& look);

    const Stage* draw_stage(nvn_program& program, StageKind stage, const DrawKey& key) override;
    NoStage why_no_stage() const override { return no_stage_; }
    const Pipeline* pipeline(const PipeKey& key, const Stage* vertex,
                             const Stage* fragment) override;
    const Pipeline* tessellation_pipeline(const PipeKey& key, const Stage* vertex,
                                          const Stage& control, const Stage& evaluation,
                                          const Stage* fragment, std::uint32_t patch_size) override;
    const Pipeline* compute_pipeline(const Stage& compute, bool* made_here = nullptr) override;
    const Stage* own_stage(StageKind kind, const std::string& glsl, std::uint32_t inputs,
                           std::uint32_t outputs, const char* label) override {
        const Stage& made = stages_.own(kind, glsl, inputs, outputs, label);
        return made.made() ? &made : nullptr;
    }
    // On a worker, ahead of the first dispatch; a refusal ends the host as at a dispatch.
    // `listed`: it came from pipes.bin, and its first dispatch does not list it again.
    void compute_pipeline_ahead(const Stage& compute, bool listed = false);
    // On a worker, for a pipeline of an earlier run: made unless it is there or being made (then
    // nothing happens; false). Its first draw does not list it in pipes.bin again.
    bool make_ahead(const PipeKey& key, const Stage& vertex, const Stage* fragment);
    // For the warm-up: a whole pipeline of the key made and destroyed again, so that the driver's
    // pipeline cache holds it. False when the driver refused it.
    bool make_for_cache(const PipeKey& key, const Stage& vertex, const Stage& fragment);
    // Whether a whole pipeline of the game's draws was made with this fragment stage.
    bool fragment_made_whole(std::uint64_t variant_hash) const;
    bool pass_formats(PipeKey& key, const TargetFormats& targets) override;
    VkRenderPass render_pass(const PipeKey& signature) override;
    // With its layout flags, for the passes themselves.
    VkRenderPass render_pass(const RenderPassKey& key) override;

    // With pipeline libraries; null without.
    const PipelineLibraries* libraries() const { return libraries_.get(); }
    PipelineLibraries* libraries() { return libraries_.get(); }
    PipelineCounts counts() const;
    // Render thread: the pipelines made for tessellated draws.
    std::size_t tessellation_pipelines() const { return tessellated_.size(); }
    // None when pipelines are made whole.
    std::optional<LibraryCounts> library_counts() const;
    const PipelineFeatures& features() const { return features_; }

private:
    struct Entry;
    struct ComputeEntry;

    void make(Entry& entry, bool ahead = false);
    ComputeEntry& compute_entry(const Stage& compute);
    std::pair<const Pipeline&, MadeHow> make_compute(ComputeEntry& entry, const Stage& compute);
    // Buffers of a graphics pipeline's set 0 are pushed where the device can push them.
    void make_layout(Pipeline& pipeline, const SetBindings& sets, VkShaderStageFlags push_stages,
                     std::uint32_t push_bytes, bool graphics = true);
    // Null when the driver refused it or it needs what the renderer lacks (reported).
    // `probe`: made only to fill the driver's cache, neither counted nor reported here.
    VkPipeline create_whole(const Pipeline& pipeline, bool probe = false);
    enum class Hold : std::uint8_t { stage_made, stage_waited, pipeline_made, pipeline_waited };
    void note_hold(double ms, Hold kind);
    // With the lock held: enters the records the pairs predicted; the jobs and the pair
    // libraries go to `queue` once the lock is left.
    void enter_offers(const PairOffers& offers, std::vector<std::pair<WorkerPlace, Entry*>>& queue);
    void queue_offers(const PairOffers& offers);
    Entry* find(const PipeKey& key, std::size_t bucket) const;  // with the lock held
    Entry* enter(const PipeKey& key, std::size_t bucket, const Stage* vertex, const Stage* fragment,
                 std::uint32_t state);  // with the lock held
    void make_taken(Entry& entry);      // a worker took it: made, then done
    void destroy(const Pipeline& pipeline) const;

    const Device& device_;
    StageTable& stages_;
    const VkPipelineCache cache_;
    const PipelineFeatures features_;
    const PipelineSettings settings_;
    const VertexLayoutTable* const layouts_;
    std::unique_ptr<PipelineLibraries> libraries_;

    // The stage a program's slot keeps from its last draw, when it is done; nothing is made.
    const Stage* kept_stage(const nvn_program& program, StageKind stage) const;
    void make_queued(Entry& entry);
    // On a worker, for a draw the look-ahead sent with its stages.
    void print_hold(const Entry& entry, double ms, const char* reason);
    void make_with_stages(PipeKey key, const LayoutOf& layout_of, const StageDesc& vertex_desc,
                          const DrawKey& vertex_key, const StageDesc* fragment_desc);
    // Skip mode near a fight: whether the draw is left out for the stage, which is queued once.
    bool skip_stage(const StageDesc& desc, std::uint64_t stage_key, const DrawKey& key);
    void count_skip(bool stage, std::uint64_t vertex_code, std::uint64_t fragment_code);

    void queue_relink(Entry& entry, LinkedPipeline linked);

    WorkerQueue worker_queue_;
    RelinkQueue relink_queue_;
    std::vector<std::pair<Entry*, VkPipeline>> relinked_;  // under the lock, until a frame ends
    // Links an optimised one replaced: a frame in flight may still draw with them.
    std::vector<VkPipeline> replaced_;  // render thread
    std::atomic<bool> fight_near_ = false;
    std::atomic<std::int64_t> frame_ = 0;
    std::atomic<bool> in_fight_ = false;
    HoldSources hold_sources_;
    WaitRecords* wait_records_ = nullptr;
    std::atomic<std::uint64_t> refused_draws_ = 0;
    std::int64_t last_skip_frame_ = -1;    // render thread
    std::uint64_t made_at_draws_ = 0;      // render thread, for KS_VK_DEBUG
    NoStage no_stage_ = NoStage::skipped;  // of draw_stage's last null answer; render thread
    SkipCounts skips_;
    std::unordered_set<std::uint64_t> skipped_stages_;  // stage number XOR skip key, at most 2048

    StageLook look_;
    std::uint32_t look_generation_ = 0;

    mutable std::mutex lock_;
    std::condition_variable done_;
    std::array<Entry*, bucket_count> buckets_{};
    std::deque<std::unique_ptr<Entry>> entries_;
    std::unordered_map<const Stage*, std::unique_ptr<ComputeEntry>> compute_;
    // Render thread only: by the key's hash, then compared whole.
    std::unordered_multimap<std::uint64_t, std::unique_ptr<Pipeline>> tessellated_;
    std::int64_t whole_made_ = 0;  // for the test switches
    std::int64_t compute_made_ = 0;
    PipelineCounts counts_;
    StagePairs pairs_;
    std::unordered_set<std::uint64_t> whole_fragments_;  // by variant hash

    // Render thread only.
    const Entry* memo_ = nullptr;
    std::array<const Entry*, cache_slots> cached_{};

    std::mutex pass_lock_;
    std::unordered_map<std::uint64_t, std::vector<std::pair<RenderPassKey, VkRenderPass>>> passes_;
};

// The scheduler's lists as the table's places: urgent jobs go to the head of the foreground list.
PipelineTable::WorkerQueue scheduler_queue(Scheduler& scheduler);

}  // namespace ks::gfx::vk
