// The seam before each draw is recorded, for the upscaler: it looks at the draw (the scene pass,
// the tone map that reads the finished scene) and may record work of its own outside the pass,
// which the draw then opens again. Its result may also be sampled in place of a texture the
// draw binds (the upscaled scene in place of the scene). Once a draw is prepared it is shown what
// was bound for it, and after its command how it was drawn, so that the object motion vectors can
// draw it again. The default watches nothing.
//
// Render thread only.
#pragma once

#include <span>

#include "gfx/vulkan/images/image.h"
#include "gfx/vulkan/replay/bindings/binding_list.h"
#include "gfx/vulkan/replay/draw_state.h"
#include "gfx/vulkan/replay/draws/dynamic_state.h"
#include "gfx/vulkan/stages/stage.h"

namespace ks::gfx::vk {

// A draw whose pipeline, state and bindings are recorded, before its draw command.
struct PreparedDraw {
    const DrawState& state;
    const Stage& vertex;  // the vertex stage as made
    const nvn_program& vertex_program;
    std::span<const BufferDescriptor> buffers;  // set 0, at the translation's binding numbers
    std::span<const VkVertexInputBindingDescription2EXT> input_bindings;
    std::span<const VkVertexInputAttributeDescription2EXT> input_attributes;
    std::span<const VkBuffer> vertex_buffers;
    std::span<const VkDeviceSize> vertex_offsets;
    bool stream_from_compute = false;  // a vertex stream bound straight from a compute buffer
    // It binds compute-written buffers for writing: its results land in memory the frame's later
    // work reads, so it is not drawn a second time.
    bool writes_storage = false;
    const CoreDynamicValues& fixed;
    VkPrimitiveTopology topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    bool primitive_restart = false;
    bool depth_clamp = false;
    bool upper_left = false;  // the game's window origin: its picture's first row is the top
};

// How the prepared draw was drawn. `kept_indices`: its indices lie in a kept buffer.
struct RecordedDraw {
    bool indexed = false;
    VkBuffer index_buffer = VK_NULL_HANDLE;
    VkDeviceSize index_offset = 0;
    VkIndexType index_type = VK_INDEX_TYPE_UINT16;
    std::uint32_t count = 0, instances = 1;
    std::uint32_t first = 0;  // first index or first vertex
    std::int32_t vertex_offset = 0;
    std::uint32_t first_instance = 0;
    bool kept_indices = false;
};

// What a watch keeps of a draw for work it records later (the object motion vectors draw it again
// after the scene, perhaps in a later command buffer) outlives this many submissions after the
// one being recorded.
inline constexpr std::uint64_t kept_for_later = 256;

class DrawWatch {
public:
    virtual ~DrawWatch() = default;

    // Before the draw's stages and bindings are collected. True when it recorded commands of its
    // own: what the draw code knows to be bound is forgotten. `counts_known` is false for an
    // indirect draw whose count or records the GPU reads: its targets, program and bindings are
    // known, but not whether or how often it draws.
    virtual bool before_draw(const DrawState& /*state*/, bool /*counts_known*/) { return false; }
    // The most bytes `prepared` may put into the stream ring for this draw: room the draw makes
    // before it binds anything, so that the ring does not start again under its bindings.
    virtual std::uint64_t ring_bytes(const DrawState& /*state*/) { return 0; }
    // The image the draw's stage samples for the texture in place of its own; null keeps the
    // texture's.
    virtual Image* sampled_instead(const nvn_texture& /*texture*/, const DrawState& /*state*/,
                                   StageKind /*stage*/) {
        return nullptr;
    }
    // The draw is ready for its draw command; it records nothing. True when it keeps the draw's
    // vertex buffers for later.
    virtual bool prepared(const PreparedDraw& /*draw*/) { return false; }
    // The draw command of the last prepared draw (DrawArrays and DrawElements only). True when it
    // keeps the draw's index buffer for later.
    virtual bool recorded(const RecordedDraw& /*draw*/) { return false; }
};

}  // namespace ks::gfx::vk
