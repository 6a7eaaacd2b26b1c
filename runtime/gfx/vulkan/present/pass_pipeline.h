// The pipeline of the present side's small passes (the HDR pass, the overlay's sprites): a vertex
// and a fragment module, triangles without vertex input, no culling, one sample, one colour
// attachment, the viewport and scissor dynamic; made for dynamic rendering of `format` or for
// subpass 0 of `render_pass`.
//
// Render thread only.
#pragma once

#include "gfx/vulkan/device/device.h"

namespace ks::gfx::vk {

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
