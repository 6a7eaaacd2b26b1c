// The pipeline side of a draw: the made stages of the bound program, the graphics pipeline of a
// key, the compute pipeline of a stage and the render passes, each made once and kept while the
// renderer runs. A draw whose stage or pipeline is not made yet holds the render thread until it
// is. Pipelines are made whole from their key.
#pragma once

#include <array>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "gfx/vulkan/pipelines/files/vertex_layouts.h"
#include "gfx/vulkan/pipelines/pipeline_source.h"
#include "gfx/vulkan/pipelines/pipeline_state.h"
#include "gfx/vulkan/pipelines/render_pass_key.h"
#include "gfx/vulkan/stages/stage_table.h"

namespace ks::gfx::vk {

struct PipelineSettings {
    std::optional<Path> pipes_file;  // pipes.bin: every pipeline's first draw is appended
    // Test: n > 0 refuses the n-th whole pipeline of the run as a driver would, below 0 all.
    std::int64_t refuse_pipeline = 0;

    static PipelineSettings from_environment(std::optional<Path> pipes_file);
};

struct PipelineCounts {
    std::uint64_t made = 0;
    std::uint64_t refused = 0;
    std::uint64_t compute = 0;
    std::uint64_t render_passes = 0;
    std::uint64_t stage_holds = 0;  // draws that waited for a stage made or waited for
    std::uint64_t pipeline_holds = 0;
    std::uint64_t waited = 0;  // for a pipeline another thread was making
    double hold_ms = 0;
    double longest_hold_ms = 0;
};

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

    // What the fragment stages' descriptions take from the running renderer; a change makes the
    // next draw of each program look its fragment stage up again.
    void set_look(const StageLook& look);

    const Stage* draw_stage(nvn_program& program, StageKind stage, const DrawKey& key) override;
    const Pipeline* pipeline(const PipeKey& key, const Stage* vertex,
                             const Stage* fragment) override;
    const Pipeline* tessellation_pipeline(const PipeKey& key, const Stage* vertex,
                                          const Stage& control, const Stage& evaluation,
                                          const Stage* fragment, std::uint32_t patch_size) override;
    const Pipeline* compute_pipeline(const Stage& compute) override;
    // On a worker, for a pipeline of an earlier run: made unless it is there or being made (then
    // nothing happens; false). Its first draw does not list it in pipes.bin again.
    bool make_ahead(const PipeKey& key, const Stage& vertex, const Stage* fragment);
    bool pass_formats(PipeKey& key, const TargetFormats& targets) override;
    VkRenderPass render_pass(const PipeKey& signature) override;
    // With its layout flags, for the passes themselves.
    VkRenderPass render_pass(const RenderPassKey& key);

    PipelineCounts counts() const;
    const PipelineFeatures& features() const { return features_; }

private:
    struct Entry;
    struct ComputeEntry;

    void make(Entry& entry);
    void make_layout(Pipeline& pipeline, const SetBindings& sets, VkShaderStageFlags push_stages,
                     std::uint32_t push_bytes);
    VkPipeline create_whole(const Pipeline& pipeline);
    void note_hold(double ms, bool pipeline);

    const Device& device_;
    StageTable& stages_;
    const VkPipelineCache cache_;
    const PipelineFeatures features_;
    const PipelineSettings settings_;
    const VertexLayoutTable* const layouts_;

    StageLook look_;
    std::uint32_t look_generation_ = 0;

    mutable std::mutex lock_;
    std::condition_variable done_;
    std::array<Entry*, bucket_count> buckets_{};
    std::deque<std::unique_ptr<Entry>> entries_;
    std::unordered_map<const Stage*, std::unique_ptr<ComputeEntry>> compute_;
    // Render thread only: by the key's hash, then compared whole.
    std::unordered_multimap<std::uint64_t, std::unique_ptr<Pipeline>> tessellated_;
    std::int64_t whole_made_ = 0;  // for the test switch
    PipelineCounts counts_;

    // Render thread only.
    const Entry* memo_ = nullptr;
    std::array<const Entry*, cache_slots> cached_{};

    std::mutex pass_lock_;
    std::unordered_map<std::uint64_t, std::vector<std::pair<RenderPassKey, VkRenderPass>>> passes_;
};

}  // namespace ks::gfx::vk
