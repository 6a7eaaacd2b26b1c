// The per-draw and per-dispatch commands of the replay. With the second recorder on they are
// written as ops for its thread; otherwise they are Vulkan calls on the command buffer being
// recorded. Either way they land in recording order; everything else the renderer records goes
// through CommandStream::recording(), which drains the recorder first.
//
// Render thread only.
#pragma once

#include <span>

#include "gfx/vulkan/frames/command_stream.h"
#include "gfx/vulkan/frames/recorder.h"

namespace ks::gfx::vk {

using Command1 = void(VKAPI_PTR*)(VkCommandBuffer, std::uint32_t);
using Command2 = void(VKAPI_PTR*)(VkCommandBuffer, std::uint32_t, std::uint32_t);

class Commands {
public:
    static constexpr std::size_t most_recorded_writes = 64;

    Commands(const Device& device, CommandStream& stream) : vk_(device.calls()), stream_(stream) {}

    // One 32-bit argument, such as vkCmdSetDepthTestEnable; two, such as vkCmdSetStencilReference.
    void call(Command1 command, std::uint32_t a);
    void call(Command2 command, std::uint32_t a, std::uint32_t b);

    void bind_pipeline(VkPipelineBindPoint point, VkPipeline pipeline);
    void set_vertex_input(std::span<const VkVertexInputBindingDescription2EXT> bindings,
                          std::span<const VkVertexInputAttributeDescription2EXT> attributes);
    void bind_vertex_buffers(std::uint32_t first, std::span<const VkBuffer> buffers,
                             std::span<const VkDeviceSize> offsets);
    // Set 0. Writes with an extension chain, texel-buffer views or more than 64 of them are made
    // directly, after a drain.
    void push_descriptors(VkPipelineBindPoint point, VkPipelineLayout layout,
                          std::span<const VkWriteDescriptorSet> writes);
    void bind_sets(VkPipelineBindPoint point, VkPipelineLayout layout, std::uint32_t first,
                   std::span<const VkDescriptorSet> sets,
                   std::span<const std::uint32_t> dynamic_offsets = {});
    void push_constants(VkPipelineLayout layout, VkShaderStageFlags stages, std::uint32_t offset,
                        std::span<const std::byte> bytes);
    void bind_index(VkBuffer buffer, VkDeviceSize offset, VkIndexType type);
    void draw(std::uint32_t vertices, std::uint32_t instances, std::uint32_t first_vertex,
              std::uint32_t first_instance);
    void draw_indexed(std::uint32_t indices, std::uint32_t instances, std::uint32_t first_index,
                      std::int32_t vertex_offset, std::uint32_t first_instance);
    void draw_indirect(bool indexed, VkBuffer buffer, VkDeviceSize offset, std::uint32_t count,
                       std::uint32_t stride);
    void draw_indirect_count(bool indexed, VkBuffer buffer, VkDeviceSize offset,
                             VkBuffer count_buffer, VkDeviceSize count_offset, std::uint32_t most,
                             std::uint32_t stride);
    void dispatch(std::uint32_t x, std::uint32_t y, std::uint32_t z);
    void set_viewports(std::uint32_t first, std::span<const VkViewport> viewports);
    void set_scissors(std::uint32_t first, std::span<const VkRect2D> scissors);

private:
    template <class Payload>
    Payload* op(OpKind kind, std::size_t extra = 0);

    const DeviceCalls& vk_;
    CommandStream& stream_;
};

}  // namespace ks::gfx::vk
