// Graphics pipelines linked from parts made once each and shared: the vertex-input part of a
// topology class, the library of one stage (or of a vertex and fragment pair), and the
// fragment-output part of a pass signature. A link costs a fraction of a whole compile. Stage
// libraries share one universal descriptor layout, so that any vertex library links with any
// fragment library. A part the driver refuses stays refused; the pipelines that need it are made
// whole instead.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>
#include "base/files.h"

#include "gfx/vulkan/pipelines/pipe_key.h"
#include "gfx/vulkan/pipelines/pipeline_source.h"
#include "gfx/vulkan/pipelines/pipeline_state.h"
#include "gfx/vulkan/stages/work/make_once.h"
#include "platform/owned_mutex.h"

namespace ks::gfx::vk {

class Device;

struct LibrarySettings {
    // Test: n > 0 refuses the n-th stage library and the n-th pair library of the run as a driver
    // would (each counted apart), below 0 all.
    std::int64_t refuse_library = 0;
    // KS_VK_GPL_OPT: stage libraries keep their link-time optimisation information, and each link
    // of them is linked again, optimised, by a worker.
    bool optimise = false;
    // KS_VK_HOLDLOG: a line for each library compiled at a draw, and for the creations at draws
    // of fight frames (the first 2000).
    bool hold_log = false;
    // The shader cache, whose stage records name the SPIR-V a refused library was made from.
    std::optional<Path> stage_cache;

    static LibrarySettings from_environment();
};

// What the driver's creation feedback said of one kind of creation.
struct FeedbackCounts {
    std::uint64_t hits = 0;      // found in the pipeline cache
    std::uint64_t compiled = 0;  // compiled now
    std::uint64_t without = 0;   // no feedback
    double driver_ms = 0;        // of the compiled ones
    // On the render thread in fight frames: found in the cache, and not, with their times.
    std::uint64_t fight_hits = 0;
    double fight_hit_ms = 0;
    std::uint64_t fight_not_hits = 0;
    double fight_not_hit_ms = 0;
};

// What the render thread made at a draw, and what other threads made.
struct MadeAt {
    std::uint64_t count = 0;
    double ms = 0;
    double longest_ms = 0;

    void add(double spent) {
        ++count;
        ms += spent;
        longest_ms = std::max(longest_ms, spent);
    }
};

struct LibraryCounts {
    std::uint64_t stage_libraries = 0;
    std::uint64_t pair_libraries = 0;
    MadeAt libraries_at_draw, libraries_by_others;  // stage and pair libraries
    MadeAt links_at_draw, links_by_others;
    std::uint64_t links_at_draw_in_fight = 0;
    std::uint64_t output_libraries = 0;
    std::uint64_t refused = 0;  // stage and pair libraries
    std::uint64_t links = 0;
    std::uint64_t refused_links = 0;
    std::uint64_t waits = 0;  // for a library another thread was making
    double wait_ms = 0;
    double library_ms = 0;
    double link_ms = 0;
    FeedbackCounts library_feedback;
    FeedbackCounts link_feedback;
    std::uint64_t not_in_cache = 0;  // stage libraries the driver compiled now, slow re-links
    std::uint64_t relinks_queued = 0;
    std::uint64_t relinks = 0;  // optimised links made
    std::uint64_t refused_relinks = 0;
    double relink_ms = 0;
};

// How a link's libraries were had: all ready, one compiled for it, or one waited for.
enum class LibrariesHow : std::uint8_t { ready = 0, compiled = 1, waited = 2 };

struct LinkedPipeline {
    VkPipeline handle = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;  // owned by the libraries
    VkDescriptorSetLayout buffers_layout = VK_NULL_HANDLE;
    VkDescriptorSetLayout textures_layout = VK_NULL_HANDLE;
    std::uint32_t buffer_bindings = 0;
    std::uint32_t texture_bindings = 0;
    bool pushed_buffers = false;
    bool universal_layout = false;
    LibrariesHow how = LibrariesHow::ready;
    // The libraries of a link of stage libraries when they can be linked again optimised.
    std::vector<VkPipeline> parts;
};

// A re-link takes longer than this only when the driver did not find it in the pipeline cache.
inline constexpr double relink_cached_ms = 3.0;

class PipelineLibraries {
public:
    // `features.libraries` is not whole.
    PipelineLibraries(const Device& device, VkPipelineCache cache, const PipelineFeatures& features,
                      LibrarySettings settings);
    ~PipelineLibraries();
    PipelineLibraries(const PipelineLibraries&) = delete;
    PipelineLibraries& operator=(const PipelineLibraries&) = delete;

    // The pipeline of the key linked from libraries; none when a library or the link was refused
    // (the caller makes it whole). Tessellated keys are never linked.
    std::optional<LinkedPipeline> link(const PipeKey& key, const Stage& vertex,
                                       const Stage* fragment, bool at_draw = false);

    // On a worker, once a program's stages are made: the libraries its draws will link, made
    // ahead. Stage libraries where its stages fit the universal layout and it does not shade per
    // sample; else, for a program the game handed over (`pair_library`), the single-sampled pair
    // library with its sample-shading setting.
    void prepare(const Stage& vertex, const Stage* fragment, std::uint8_t sample_shading = 0,
                 bool pair_library = true);
    // On a worker, for a stage a skipped draw asked for or a program's fragment stage made apart:
    // its stage library, in stage mode when its bindings fit the universal layout.
    void prepare_stage(const Stage& stage);
    // On a worker, for the fragment stage of a program without a vertex stage: its stage library,
    // made ahead. False when its pipelines are not linked from stage libraries (pair mode, or
    // bindings outside the universal layout), so that the caller pairs it instead.
    bool prepare_fragment(const Stage& fragment);

    // For a stage made for the cache only, which goes at once: its stage library compiled into the
    // pipeline cache and released, and with `second` a vertex stage's library drawn without a
    // fragment stage too. Nothing outside stage mode or for bindings outside the universal
    // layout; answers how many were compiled.
    std::uint32_t compile_and_release(const Stage& stage, bool second);

    // A vertex stage made from its record of an earlier run whose normal stage library is made:
    // the one the pipeline cache's read-out probe makes again. Null when there is none.
    const Stage* library_made_from_record() const;

    // Whether a link for the key would find its stage libraries made already (stage mode only).
    bool stage_libraries_ready(const PipeKey& key, const Stage& vertex,
                               const Stage* fragment) const;

    // Called before a thread waits for a library another thread is making (the renderer raises
    // its workers when the render thread waits). Set before the first library is asked for.
    void set_waiting(std::function<void()> waiting) { waiting_ = std::move(waiting); }

    // From the present path, once a frame: the frame number and whether it was a fight frame.
    void set_frame(std::int64_t frame, bool fight) {
        frame_.store(frame, std::memory_order_relaxed);
        fight_.store(fight, std::memory_order_relaxed);
    }

    // Whether links of stage libraries are linked again optimised.
    bool optimising() const { return settings_.optimise && mode() == LibraryMode::stages; }
    void note_relink_queued();
    // On a worker: the libraries of a link linked again with link-time optimisation, for the same
    // layout. Null when the driver refused it; the first link then stays.
    VkPipeline relink(const LinkedPipeline& linked);

    LibraryMode mode() const { return features_.libraries; }
    LibraryCounts counts() const;
    // The lock of the shared parts, for the stall report.
    const platform::OwnedMutex& parts_lock() const { return parts_lock_; }

private:
    struct PairLibrary {
        VkPipeline library = VK_NULL_HANDLE;  // null when refused
        VkPipelineLayout layout = VK_NULL_HANDLE;
        VkDescriptorSetLayout buffers_layout = VK_NULL_HANDLE;
        VkDescriptorSetLayout textures_layout = VK_NULL_HANDLE;
        std::uint32_t buffer_bindings = 0;
        std::uint32_t texture_bindings = 0;
        bool pushed_buffers = false;
    };
    using PairKey = std::tuple<const Stage*, const Stage*, std::uint8_t, std::uint8_t>;
    struct StageCells {
        std::array<MakeOnce<VkPipeline>, 2> cells;  // normal; a vertex stage without a fragment
    };

    void before_wait();
    void make_universal_layout();
    VkPipeline vertex_input_library(TopologyClass topology);
    VkPipeline output_library(const PipeKey& key);
    VkPipeline stage_library(const Stage& stage, bool without_fragment, bool at_draw, MadeHow& how);
    const PairLibrary& pair_library(const Stage& vertex, const Stage* fragment,
                                    std::uint8_t samples, std::uint8_t per_sample, bool at_draw,
                                    MadeHow& how);
    VkPipeline make_stage_library(const Stage& stage, bool without_fragment, bool at_draw);
    PairLibrary make_pair_library(const Stage& vertex, const Stage* fragment, std::uint8_t samples,
                                  std::uint8_t per_sample, bool at_draw);
    bool refuse_now(std::int64_t& made);
    // Counts one creation, and tells a creation at a draw of a fight frame with KS_VK_HOLDLOG.
    void note_feedback(bool link, const VkPipelineCreationFeedback& feedback, bool at_draw,
                       double spent);
    void note_wait(std::chrono::steady_clock::time_point start);
    // Whether the fragment stage came from a program without a vertex stage.
    bool alone(const Stage& fragment) const;
    // KS_VK_HOLDLOG: a library compiled at a draw.
    void print_compiled_at_draw(const char* what, double spent, const std::string& stages) const;
    VkPipeline create(const VkGraphicsPipelineCreateInfo& info, VkPipelineCache cache,
                      const char* call);

    const Device& device_;
    const VkPipelineCache cache_;
    const PipelineFeatures features_;
    const LibrarySettings settings_;
    std::function<void()> waiting_;
    const std::vector<VkDynamicState> dynamic_;

    // The universal layout, vertex-input and fragment-output libraries; its owner is named in
    // the stall report.
    platform::OwnedMutex parts_lock_;
    VkPipelineLayout universal_ = VK_NULL_HANDLE;
    std::array<VkDescriptorSetLayout, 2> universal_sets_{};
    std::array<VkPipeline, 3> vertex_input_{};
    std::vector<std::pair<PipeKey, VkPipeline>> outputs_;

    mutable std::mutex lock_;  // the cells' tables and the counts
    std::unordered_map<const Stage*, std::unique_ptr<StageCells>> stages_;
    std::map<PairKey, std::unique_ptr<MakeOnce<PairLibrary>>> pairs_;
    std::int64_t stage_libraries_made_ = 0;  // for the test switch
    std::int64_t pair_libraries_made_ = 0;
    LibraryCounts counts_;
    std::uint64_t first_lines_ = 0;           // nvn_vk_first lines printed
    std::unordered_set<const Stage*> alone_;  // fragment stages of programs without a vertex stage
    std::atomic<std::int64_t> frame_ = 0;
    std::atomic<bool> fight_ = false;
};

inline constexpr std::size_t most_output_libraries = 128;

// The driver refused a library, a link or a whole pipeline: the first 64 of the run are printed
// with the stages they were for, then one line says that the rest are only counted.
// `cache` is the shader cache whose record of the first stage names its SPIR-V file.
void report_refusal(const char* what, VkResult result, const Stage& first, const Stage* second,
                    const char* consequence, const std::optional<Path>& cache,
                    bool without_fragment = false);

}  // namespace ks::gfx::vk
