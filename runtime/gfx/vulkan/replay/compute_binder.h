// What a dispatch asks of the binding side: the descriptors its compute stage reads, collected
// into a list, and the list bound for a compute pipeline. The written storage slots are the
// dispatch's own. `ComputeResources` collects the buffers of the compute stage's slot of the draw
// state itself, and its textures and storage images through the draw path's stage resources,
// whose storage-image bindings it renumbers from the compute slot's to the compute layout's.
//
// Render thread only.
#pragma once

#include "gfx/model/program.h"
#include "gfx/vulkan/coherence/coherence.h"
#include "gfx/vulkan/frames/commands.h"
#include "gfx/vulkan/frames/descriptor_pools.h"
#include "gfx/vulkan/memory/buffer.h"
#include "gfx/vulkan/memory/ring/stream_ring.h"
#include "gfx/vulkan/pipelines/pipeline_source.h"
#include "gfx/vulkan/replay/bindings/binding_list.h"
#include "gfx/vulkan/replay/bindings/descriptor_bindings.h"
#include "gfx/vulkan/replay/bindings/stage_resources.h"
#include "gfx/vulkan/replay/draw_state.h"
#include "gfx/vulkan/replay/texture_bindings.h"

namespace ks::gfx::vk {

class ComputeBinder {
public:
    virtual ~ComputeBinder() = default;

    // Collected descriptors are stale once this changes.
    virtual BindingEpoch epoch() const = 0;
    // Adds what the stage reads, leaving out the storage slots of `written`. False when the stage
    // cannot be served: the dispatch is left out.
    virtual bool collect(const nvn_program& program, const Stage& stage, std::uint32_t written,
                         BindingList& list) = 0;
    // With the storage shifts of a stage that reads them.
    virtual void bind(const Pipeline& pipeline, const BindingList& list,
                      const StorageShifts* shifts) = 0;
};

struct ComputeResourceParts {
    const Device& device;
    CommandStream& stream;
    Commands& commands;
    DescriptorPools& pools;
    StreamRing& ring;
    Coherence& coherence;
    const Buffer& null_buffer;
    const DrawState& state;
    const TextureBindings& texture_bindings;
    // The Vulkan buffer of a compute buffer the coherence object hands out.
    std::function<VkBuffer(GpuBuffer)> compute_buffer;
    StageResources& resources;  // buffers, textures and storage images
    DescriptorBindings& bindings;
};

class ComputeResources final : public ComputeBinder {
public:
    explicit ComputeResources(ComputeResourceParts parts) : parts_(std::move(parts)) {}

    BindingEpoch epoch() const override;
    bool collect(const nvn_program& program, const Stage& stage, std::uint32_t written,
                 BindingList& list) override;
    void bind(const Pipeline& pipeline, const BindingList& list,
              const StorageShifts* shifts) override;

private:
    ComputeResourceParts parts_;
};

}  // namespace ks::gfx::vk
