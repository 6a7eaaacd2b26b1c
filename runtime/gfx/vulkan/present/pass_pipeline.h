// What the present side's small passes (the HDR pass, the overlay's sprites) are made of: a
// linear sampler clamped to the edge, a set of pictures the fragment stage samples, a layout of
// that set and one push-constant block, and the pipeline: a vertex and a fragment module,
// triangles without vertex input, no culling, one sample, one colour attachment, the viewport and
// scissor dynamic; made for dynamic rendering of `format` or for subpass 0 of `render_pass`.
//
// `call` names the failed call in the fatal report.
//
// Render thread only.
#pragma once

#include <cstdint>

#include "gfx/vulkan/device/device.h"

namespace ks::gfx::vk {

// Linear, clamped to the edge: a picture of one pixel stretched over a rectangle stays one colour.
VkSampler make_edge_sampler(const Device& device, const char* call);

// Bindings 0 to `pictures` - 1, each one combined image sampler of the fragment stage.
VkDescriptorSetLayout make_picture_set_layout(const Device& device, std::uint32_t pictures,
                                              const char* call);

// Room for `sets` sets of `pictures` combined image samplers in all.
VkDescriptorPool make_picture_pool(const Device& device, std::uint32_t sets, std::uint32_t pictures,
                                   const char* call);

// One set of `set_layout` and `push_size` bytes of push constants for `push_stages`.
VkPipelineLayout make_pass_layout(const Device& device, VkDescriptorSetLayout set_layout,
                                  VkShaderStageFlags push_stages, std::uint32_t push_size,
                                  const char* call);

// A render-pass object of one colour attachment in `format`, which stays in the colour-attachment
// layout; `load` keeps what the attachment holds or lets it go.
VkRenderPass make_colour_render_pass(const Device& device, VkFormat format, VkAttachmentLoadOp load,
                                     const char* call);

struct PassPipelineInfo {
    VkShaderModule vertex = VK_NULL_HANDLE;
    VkShaderModule fragment = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkFormat format = VK_FORMAT_UNDEFINED;      // the attachment's, for dynamic rendering
    VkRenderPass render_pass = VK_NULL_HANDLE;  // or the render-pass object drawn in
    bool premultiplied = false;  // premultiplied colour over the attachment; else written as is
};

// The driver's answer; `made` is left null when it refuses.
VkResult make_pass_pipeline(const Device& device, const PassPipelineInfo& pipeline,
                            VkPipeline& made);

}  // namespace ks::gfx::vk
