// The replay of the game's command lists: each record to the module that owns its meaning. State
// commands change the draw state; passes, clears, copies and guest-memory commands go to their
// modules; what this renderer does not do yet goes to `missing`.
//
// Render thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "gfx/model/command_reader.h"
#include "gfx/vulkan/replay/compute_binder.h"
#include "gfx/vulkan/replay/copies.h"
#include "gfx/vulkan/replay/dispatches.h"
#include "gfx/vulkan/replay/draw_log.h"
#include "gfx/vulkan/replay/draw_state.h"
#include "gfx/vulkan/replay/guest_memory.h"
#include "gfx/vulkan/replay/passes.h"
#include "gfx/vulkan/replay/queries.h"
#include "gfx/vulkan/replay/replayer.h"
#include "gfx/vulkan/replay/texture_bindings.h"

namespace ks::gfx::vk {

// What the replay works with, all of it made before it and gone after it.
struct ReplayParts {
    const Device& device;
    CommandStream& stream;
    Textures& textures;
    Framebuffers& framebuffers;
    LinearReadBacks& read_backs;
    Coherence& coherence;
    CounterReports& counter_reports;
    PipelineSource& pipelines;
    DescriptorPools& descriptor_pools;
    StreamRing& ring;
    const Buffer& null_buffer;
    // The Vulkan buffer of a compute buffer the coherence object hands out.
    std::function<VkBuffer(GpuBuffer)> compute_buffer;
    bool gpu_indirect_counts = false;  // indirect draws may read counts that compute wrote
    const Descriptors& descriptors;
    // The records of a list the game recorded; none for a handle unknown or expired.
    std::function<std::optional<CommandList>(CommandHandle)> list;
    // A fence the game asked for, as the renderer's FenceSync does it.
    std::function<void(nvn_sync&, std::uint32_t flags)> fence;
    // The game's threads that poll syncs may look again.
    std::function<void()> wake_sync_pollers;
};

struct ReplayCounters {
    std::uint64_t records = 0;
    std::uint64_t fast_syncs = 0;
    std::uint64_t unknown_handles = 0;
};

class Replay final : public Replayer {
public:
    Replay(ReplayParts parts, ReplaySettings settings);

    void replay(const nvn_cmd_record& record, int depth) override;
    void guest_written(std::uint64_t address, std::uint64_t length) override;
    void texture_finalized(nvn_texture& texture) override { texture_bindings_.forget(texture); }
    FrameCounts take_frame_counts() override;
    std::string report() const override;

    const DrawState& state() const { return state_; }
    const Passes& passes() const { return passes_; }
    const TextureBindings& texture_bindings() const { return texture_bindings_; }
    const TextureCopies& copies() const { return copies_; }
    const GuestMemoryCommands& guest_memory() const { return guest_memory_; }
    const Queries& queries() const { return queries_; }
    const Dispatches& dispatches() const { return dispatches_; }
    const DrawLog& draw_log() const { return draw_log_; }
    const ReplayCounters& counters() const { return counters_; }

private:
    template <class Command>
    void run(const Command& command, int depth);
    void not_implemented(Opcode opcode);
    void fast_sync();
    void call(const cmd::CallCommands& call, int depth);

    ReplayParts parts_;
    const ReplaySettings settings_;
    DrawState state_;
    Passes passes_;
    TextureCopies copies_;
    GuestMemoryCommands guest_memory_;
    TextureBindings texture_bindings_;
    DrawLog draw_log_;
    Queries queries_;
    Commands commands_;
    BufferBinder compute_binder_;
    Dispatches dispatches_;
    std::array<std::string, 256> missing_texts_;
    unsigned since_fast_sync_ = 0;
    std::uint64_t frame_clears_ = 0;
    ReplayCounters counters_;
};

}  // namespace ks::gfx::vk
