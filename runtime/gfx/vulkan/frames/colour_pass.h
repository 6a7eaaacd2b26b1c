// A pass of the present side's small pipelines: one colour attachment, drawn through a
// render-pass object's framebuffer when one is given and by dynamic rendering otherwise, with
// the viewport and scissor over the whole area.
#pragma once

#include "gfx/vulkan/device/calls.h"

namespace ks::gfx::vk {

struct ColourPass {
    VkImageView view = VK_NULL_HANDLE;  // the attachment, for dynamic rendering
    VkRect2D area{};
    VkAttachmentLoadOp load = VK_ATTACHMENT_LOAD_OP_LOAD;  // dynamic rendering; a render-pass
                                                           // object brings its own
    VkRenderPass render_pass = VK_NULL_HANDLE;
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
};

// Begins the pass, binds `pipeline` and sets the viewport (depths 0 to 1) and scissor to the area.
inline void begin_colour_pass(const DeviceCalls& vk, VkCommandBuffer cmd, const ColourPass& pass,
                              VkPipeline pipeline) {
    if (pass.render_pass) {
        const VkRenderPassBeginInfo begin{.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO,
                                          .renderPass = pass.render_pass,
                                          .framebuffer = pass.framebuffer,
                                          .renderArea = pass.area};
        vk.vkCmdBeginRenderPass(cmd, &begin, VK_SUBPASS_CONTENTS_INLINE);
    } else {
        const VkRenderingAttachmentInfo attachment{
            .sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO,
            .imageView = pass.view,
            .imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
            .loadOp = pass.load,
            .storeOp = VK_ATTACHMENT_STORE_OP_STORE};
        const VkRenderingInfo rendering{.sType = VK_STRUCTURE_TYPE_RENDERING_INFO,
                                        .renderArea = pass.area,
                                        .layerCount = 1,
                                        .colorAttachmentCount = 1,
                                        .pColorAttachments = &attachment};
        vk.vkCmdBeginRendering(cmd, &rendering);
    }
    vk.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    const VkViewport viewport{float(pass.area.offset.x),
                              float(pass.area.offset.y),
                              float(pass.area.extent.width),
                              float(pass.area.extent.height),
                              0,
                              1};
    vk.vkCmdSetViewport(cmd, 0, 1, &viewport);
    vk.vkCmdSetScissor(cmd, 0, 1, &pass.area);
}

inline void end_colour_pass(const DeviceCalls& vk, VkCommandBuffer cmd, const ColourPass& pass) {
    if (pass.render_pass)
        vk.vkCmdEndRenderPass(cmd);
    else
        vk.vkCmdEndRendering(cmd);
}

}  // namespace ks::gfx::vk
