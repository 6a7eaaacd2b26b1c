// The replay of the game's command lists: each record to the module that owns its meaning. State
// commands change the draw state; passes, clears, copies and guest-memory commands go to their
// modules; what this renderer does not do yet goes to `missing`.
//
// Render thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "gfx/common/replay_position.h"
#include "gfx/model/command_reader.h"
#include "gfx/vulkan/replay/bindings/descriptor_bindings.h"
#include "gfx/vulkan/replay/bindings/stage_resources.h"
#include "gfx/vulkan/replay/compute_binder.h"
#include "gfx/vulkan/replay/copies.h"
#include "gfx/vulkan/replay/dispatches.h"
#include "gfx/vulkan/replay/draw_log.h"
#include "gfx/vulkan/replay/draw_state.h"
#include "gfx/vulkan/replay/draws/draws.h"
#include "gfx/vulkan/replay/game_hooks.h"
#include "gfx/vulkan/replay/guest_memory.h"
#include "gfx/vulkan/replay/index_reach.h"
#include "gfx/vulkan/replay/indirect_count_pass.h"
#include "gfx/vulkan/replay/indirect_draws.h"
#include "gfx/vulkan/replay/passes.h"
#include "gfx/vulkan/replay/queries.h"
#include "gfx/vulkan/replay/replayer.h"
#include "gfx/vulkan/replay/texture_bindings.h"

namespace ks::gfx::vk {

// What draws take beside the rest: without them a draw is a missing feature.
struct DrawingParts {
    PipelineSource& pipelines;
    StreamRing& ring;
    NullImages& null_images;
    DescriptorPools& pools;
    Allocator& allocator;
    const Buffer& null_buffer;
    std::function<VkBuffer(GpuBuffer)> compute_buffer;
    // Makes a pending copy's bytes into a ring copy, ahead of the command buffer being recorded.
    std::function<void(const RingPatch&, VkBuffer ring, VkDeviceSize offset)> patch_ring;
    std::function<ClipModes()> modes;
    GameHooks& hooks;
    VertexLayoutTable* vertex_layouts = nullptr;  // where the device lacks dynamic vertex input
    CheckpointRing* checkpoints = nullptr;        // KS_VK_CHECKPOINTS: the draws' markers
    FrameMarkers* markers = nullptr;              // the draw-tag frames
    DrawWatch* watch = nullptr;                   // the upscaler's look at each draw
    std::function<UpscalerView()> upscaler;       // whether it runs, for the dither phases
};

// What the replay works with, all of it made before it and gone after it.
struct ReplayParts {
    const Device& device;
    CommandStream& stream;
    Textures& textures;
    Framebuffers& framebuffers;
    LinearReadBacks& read_backs;
    Coherence& coherence;
    CounterReports& counter_reports;
    const Descriptors& descriptors;
    // The game's pools and buffers, where indirect draws find how far their indices reach; none
    // reads indexed records on the CPU.
    const MemoryRegistry* memory = nullptr;
    // The records of a list the game recorded; none for a handle unknown or expired.
    std::function<std::optional<CommandList>(CommandHandle)> list;
    // The same, for a look ahead of the replay that counts nothing; none takes `list`.
    std::function<std::optional<CommandList>(CommandHandle)> look_ahead;
    // The batches queued behind the one replayed, oldest first; none looks at no later batch.
    ReplayPosition::Later later_batches;
    // A fence the game asked for, as the renderer's FenceSync does it.
    std::function<void(nvn_sync&, std::uint32_t flags)> fence;
    // The game's threads that poll syncs may look again.
    std::function<void()> wake_sync_pollers;
    std::optional<DrawingParts> drawing;
    // How indirect draws read counts that compute wrote; none reads them on the CPU.
    IndirectCountPass* indirect_counts = nullptr;
    // The pass-dump test's index, when KS_VK_DUMPTEX is on.
    PassIndex* pass_index = nullptr;
    // KS_COMPUTE_CMP: what dispatches wrote, saved for a comparison with another run.
    ComputeCompare* compute_compare = nullptr;
    // KS_VK_PASSTIME: the stamps before passes and compute work.
    PassTimes* pass_times = nullptr;
};

struct ReplayCounters {
    std::uint64_t records = 0;
    std::uint64_t fast_syncs = 0;
    std::uint64_t unknown_handles = 0;
    std::uint64_t cut_short = 0;  // lists that ended at a record that cannot be one
    // WaitEvents that only a SignalEvent later in their batch would end, passed at once
    std::uint64_t waits_passed = 0;
};

class Replay final : public Replayer {
public:
    Replay(ReplayParts parts, ReplaySettings settings);
    ~Replay() override;

    void replay(const nvn_cmd_record& record, int depth) override;
    void replay_batch(std::span<const CommandHandle> handles) override;
    void guest_written(std::uint64_t address, std::uint64_t length) override;
    // The game may have written its memory since the last batch.
    void begin_batch() override;
    void texture_finalized(nvn_texture& texture) override { texture_bindings_.forget(texture); }
    FrameCounts take_frame_counts() override;
    std::optional<std::size_t> change_samplers(const SamplerSettings& settings) override {
        return samplers_ ? samplers_->change_settings(settings) : 0;
    }
    std::string report() const override;

    const DrawState& state() const { return state_; }
    const Passes& passes() const { return passes_; }
    // For the present: the frame's pass list starts again.
    Passes& passes_for_reports() { return passes_; }
    // The samplers made, with the one bound where a texture has none.
    std::size_t samplers() const {
        return samplers_ ? samplers_->size() + samplers_->kept() + 1 : 0;
    }
    const TextureBindings& texture_bindings() const { return texture_bindings_; }
    const TextureCopies& copies() const { return copies_; }
    const GuestMemoryCommands& guest_memory() const { return guest_memory_; }
    const Queries& queries() const { return queries_; }
    const Dispatches* dispatches() const { return dispatches_.get(); }
    const IndirectDraws* indirect_draws() const { return indirect_draws_.get(); }
    IndirectDraws* indirect_draws() { return indirect_draws_.get(); }
    const DrawLog& draw_log() const { return draw_log_; }
    const ReplayCounters& counters() const { return counters_; }
    // Null without drawing parts.
    const Draws* draws() const { return draws_.get(); }
    // The draws recorded in the frame being built so far.
    std::int64_t draws_in_frame() const {
        return draws_ ? std::int64_t(draws_->counters().draws - frame_draws_) : 0;
    }
    const KeptVertexBuffers* kept_buffers() const { return kept_.get(); }
    const DescriptorBindings* descriptor_bindings() const { return descriptor_bindings_.get(); }
    const DynamicState* dynamic_state() const { return dynamic_.get(); }
    StageResources* resources() { return resources_.get(); }
    const StageResources* resources() const { return resources_.get(); }

private:
    // A row of the pass-dump test's index after a copy, a downsample or a texture clear.
    void index_copy(std::string_view kind, const nvn_texture* source,
                    const nvn_texture* destination);
    template <class Command>
    void run(const Command& command, int depth);
    void not_implemented(Opcode opcode);
    void fast_sync();
    void replay_lists(std::span<const CommandHandle> handles, int depth);
    void call(const cmd::CallCommands& call, int depth);
    void draw_indirect(const cmd::DrawIndirect& draw);
    template <class Command>
    void draw_store_full(const Command& command);
    void signal_event(const cmd::SignalEvent& signal);
    void wait_event(const cmd::WaitEvent& wait);
    bool is_target(const Image& image) const;

    ReplayParts parts_;
    ReplayPosition position_;
    GameHooks* hooks_ = nullptr;  // with the drawing half
    const ReplaySettings settings_;
    DrawState state_;
    Passes passes_;
    TextureCopies copies_;
    GuestMemoryCommands guest_memory_;
    TextureBindings texture_bindings_;
    // The drawing half, when there are drawing parts.
    std::unique_ptr<Commands> commands_;
    std::unique_ptr<Samplers> samplers_;
    std::unique_ptr<DitherPhases> dither_;
    std::unique_ptr<FeedbackCopies> feedback_;
    std::unique_ptr<StageResources> resources_;
    std::unique_ptr<DescriptorBindings> descriptor_bindings_;
    std::unique_ptr<DynamicState> dynamic_;
    std::unique_ptr<KeptVertexBuffers> kept_;
    std::unique_ptr<Draws> draws_;
    DrawLog draw_log_;
    Queries queries_;
    std::unique_ptr<ComputeResources> compute_resources_;
    std::unique_ptr<Dispatches> dispatches_;
    std::unique_ptr<IndirectDraws> indirect_draws_;
    std::optional<IndexReach> index_reach_;
    std::array<std::string, 256> missing_texts_;
    unsigned since_fast_sync_ = 0;
    std::uint64_t frame_clears_ = 0;
    std::uint64_t frame_draws_ = 0, frame_skipped_ = 0, frame_dispatches_ = 0;
    ReplayCounters counters_;
};

}  // namespace ks::gfx::vk
