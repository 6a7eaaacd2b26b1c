// The game's draws on Vulkan: DrawArrays and DrawElements prepared and recorded. Preparing a draw
// makes its stages and pipeline (through the pipeline side), collects its buffers, textures and
// storage images (and collects them again when a submission or a restart of the stream ring in
// the middle made them stale), opens the pass, and records the pipeline, the dynamic state, the
// vertex input, the descriptor sets and the push constants, each only when it changed. A draw
// that cannot be prepared records nothing and counts as skipped.
//
// Render thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "gfx/vulkan/pipelines/files/vertex_layouts.h"
#include "gfx/vulkan/pipelines/pipeline_source.h"
#include "gfx/vulkan/replay/bindings/descriptor_bindings.h"
#include "gfx/vulkan/replay/bindings/stage_resources.h"
#include "gfx/vulkan/replay/draw_watch.h"
#include "gfx/vulkan/replay/draws/dynamic_state.h"
#include "gfx/vulkan/replay/draws/kept_vertex_buffers.h"
#include "gfx/vulkan/replay/draws/vertex_input.h"
#include "gfx/vulkan/replay/game_hooks.h"
#include "gfx/vulkan/replay/passes.h"

namespace ks::gfx::vk {

struct DrawSettings {
    bool shadow = true;         // KS_VK_DYNSHADOW: 0 records every bind and state every time
    bool restart_lists = true;  // KS_VK_TEST bit 4 clear: lists restart too where they can

    static DrawSettings from_environment();
};

struct DrawParts {
    const Device& device;
    CommandStream& stream;
    Commands& commands;
    PipelineSource& pipelines;
    Passes& passes;
    StageResources& resources;
    DescriptorBindings& descriptors;
    DynamicState& dynamic;
    Coherence& coherence;
    const Buffer& null_buffer;
    const DrawState& state;
    const TextureBindings& texture_bindings;
    GameHooks& hooks;
    // The game's device modes, read at each draw: the game sets them long after the start.
    std::function<ClipModes()> modes;
    // Numbers vertex layouts where the device lacks dynamic vertex input.
    VertexLayoutTable* vertex_layouts = nullptr;
    // Vertex and index ranges kept on the GPU; none streams every range.
    KeptVertexBuffers* kept = nullptr;
    DrawWatch* watch = nullptr;
};

struct DrawCounters {
    std::uint64_t draws = 0;    // recorded
    std::uint64_t skipped = 0;  // left out
    std::uint64_t collected_again = 0;
    std::uint64_t pipeline_binds = 0;
    std::uint64_t vertex_inputs = 0, vertex_buffer_binds = 0, index_binds = 0;
    std::uint64_t storage_writing_draws = 0;
};

class Draws final : public FrameListener {
public:
    Draws(DrawParts parts, DrawSettings settings);
    ~Draws() override;

    Draws(const Draws&) = delete;
    Draws& operator=(const Draws&) = delete;

    void draw(const cmd::DrawArrays& command);
    void draw(const cmd::DrawElements& command);

    // Everything of a draw but the draw command, for the draw paths that record their own (the
    // indirect ones). `indices`: the index range of an indexed draw, bound when it is ready.
    struct Indices {
        BufferRange range;
        std::uint32_t type = 1;  // log2 of an index's size
    };
    bool prepare(const DrawView& draw, const std::optional<Indices>& indices = std::nullopt);

    // The renderer recorded commands of its own: nothing is known to be bound.
    void forget();
    void slot_opening(int) override { forget(); }

    const DrawCounters& counters() const { return counters_; }

private:
    struct Stages {
        const Stage* vertex = nullptr;
        const Stage* fragment = nullptr;
        const Stage* control = nullptr;
        const Stage* evaluation = nullptr;
    };

    std::optional<Stages> stages(const AttributeMasks& masks, bool patches);
    // The stage of a program slot made with the key word it was made with last, then again when
    // the next stage reads outputs that its code does not write.
    const Stage* stage_for(nvn_program& program, StageKind kind, DrawKey key, const Stage* next);
    bool collect(const Stages& stages, const AttributeMasks& masks,
                 const std::optional<Indices>& indices);
    BufferDescriptor vertex_range(std::uint32_t binding, BufferRange range, VkDeviceSize alignment,
                                  bool kept);
    std::optional<PipeKey> pipeline_key(const Stages& stages, std::uint32_t mode,
                                        const VertexInputDescription& input);
    void bind_vertex_input(const VertexInputDescription& input);
    void skip();

    DrawParts parts_;
    const DrawSettings settings_;
    const DynamicFeatures& features_;
    const std::uint32_t attribute_offset_limit_;

    // What the last collection holds.
    BindingList list_;
    std::array<BufferDescriptor, most_streams> streams_{};
    BufferDescriptor index_{};
    std::vector<GuestRange> written_;

    // The key word each program slot was last made with.
    struct SlotHash {
        std::size_t operator()(const std::pair<const nvn_program*, StageKind>& slot) const {
            return std::hash<const void*>()(slot.first) ^ std::size_t(slot.second);
        }
    };
    std::unordered_map<std::pair<const nvn_program*, StageKind>, std::uint32_t, SlotHash>
        stage_words_;

    // Shadows of the command buffer.
    VkPipeline bound_pipeline_ = VK_NULL_HANDLE;
    std::optional<std::uint32_t> topology_, restart_;
    bool input_valid_ = false;
    VertexInputDescription input_{};
    std::vector<VkBuffer> vertex_buffers_;
    std::vector<VkDeviceSize> vertex_offsets_;
    std::optional<BufferDescriptor> bound_index_;
    VkIndexType bound_index_type_ = VK_INDEX_TYPE_UINT16;

    DrawCounters counters_;
};

}  // namespace ks::gfx::vk
