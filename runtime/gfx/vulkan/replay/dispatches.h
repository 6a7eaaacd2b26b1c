// DispatchCompute and DispatchComputeIndirect: the bound compute program's stage for its key, its
// pipeline, its buffers, textures and storage images collected and bound, the dispatch, and the
// barrier that makes its writes visible to what follows. Storage the stage writes is bound to the
// coherence object's compute buffers, whose results stay on the GPU until someone reads them.
//
// Render thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "gfx/common/compute_compare.h"
#include "gfx/model/commands.h"
#include "gfx/vulkan/coherence/coherence.h"
#include "gfx/vulkan/diagnostics/device_fault.h"
#include "gfx/vulkan/frames/commands.h"
#include "gfx/vulkan/frames/pass_times.h"
#include "gfx/vulkan/memory/buffer.h"
#include "gfx/vulkan/memory/ring/stream_ring.h"
#include "gfx/vulkan/pipelines/pipeline_source.h"
#include "gfx/vulkan/replay/compute_binder.h"
#include "gfx/vulkan/replay/draw_log.h"
#include "gfx/vulkan/replay/draw_state.h"
#include "gfx/vulkan/replay/texture_bindings.h"

namespace ks::gfx::vk {

// Where the written-storage mask of a stage goes: 16 zeroed bytes of the stream ring.
inline constexpr std::uint32_t written_mask_binding = 38;
inline constexpr std::uint32_t most_compute_samplers = 32;

struct DispatchParts {
    const Device& device;
    CommandStream& stream;
    Commands& commands;
    PipelineSource& pipelines;
    ComputeBinder& binder;
    Coherence& coherence;
    StreamRing& ring;
    const Buffer& null_buffer;
    const DrawState& state;
    const TextureBindings& texture_bindings;
    DrawLog& log;
    // The Vulkan buffer of a compute buffer the coherence object hands out.
    std::function<VkBuffer(GpuBuffer)> compute_buffer;
    // Whether indirect draws may read a count that compute wrote on the GPU.
    bool gpu_indirect_counts = true;
    // KS_VK_CHECKPOINTS on a device with checkpoints: the markers of each dispatch, numbered by
    // the draws of the frame so far.
    CheckpointRing* checkpoints = nullptr;
    std::function<std::uint32_t()> frame_draws;
    // KS_COMPUTE_CMP: each new dispatch's written buffers are saved once they land.
    ComputeCompare* compare = nullptr;
    // KS_VK_PASSTIME: a stamp before compute work.
    PassTimes* pass_times = nullptr;
};

struct DispatchCounters {
    std::uint64_t dispatches = 0;  // asked for
    std::uint64_t recorded = 0;
    std::uint64_t empty = 0;     // a group count of 0
    std::uint64_t left_out = 0;  // no program, stage, pipeline or image
    std::uint64_t indirect = 0;
    std::uint64_t collections = 0;                 // attempts at collecting the bindings
    std::uint64_t pipelines_made_at_dispatch = 0;  // not made ahead by a worker
};

class Dispatches {
public:
    explicit Dispatches(DispatchParts parts);

    // Each adds its time to the front end's dispatch total.
    void dispatch(const cmd::DispatchCompute& dispatch);
    void dispatch(const cmd::DispatchComputeIndirect& dispatch);

    const DispatchCounters& counters() const { return counters_; }

private:
    void record(const cmd::DispatchCompute& dispatch);
    // False when the bindings could not be collected: the dispatch is left out.
    bool collect(const nvn_program& program, const Stage& stage);
    void log(const nvn_program& program, const Stage& stage,
             const std::array<std::uint32_t, 3>& groups);
    // The line for a compute pipeline that its first dispatch had to make.
    static void report_made(const nvn_program& program, const Stage& stage);

    DispatchParts parts_;
    BindingList list_;
    std::vector<GuestRange> written_;
    std::vector<std::uint32_t> written_slots_;
    StorageShifts shifts_;  // of the written ranges bound below their offsets
    DispatchCounters counters_;
};

}  // namespace ks::gfx::vk
