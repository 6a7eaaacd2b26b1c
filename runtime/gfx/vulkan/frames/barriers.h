// Barriers on a command buffer: one global memory barrier, or one layout change of the single
// level and layer of a colour image.
#pragma once

#include "gfx/vulkan/device/calls.h"

namespace ks::gfx::vk {

// What earlier commands did at `from`, with `from_access`, is made visible to later commands at
// `to`, for `to_access`.
inline void record_memory_barrier(const DeviceCalls& vk, VkCommandBuffer cmd,
                                  VkPipelineStageFlags2 from, VkAccessFlags2 from_access,
                                  VkPipelineStageFlags2 to, VkAccessFlags2 to_access) {
    const VkMemoryBarrier2 barrier{.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER_2,
                                   .srcStageMask = from,
                                   .srcAccessMask = from_access,
                                   .dstStageMask = to,
                                   .dstAccessMask = to_access};
    const VkDependencyInfo dependency{.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO,
                                      .memoryBarrierCount = 1,
                                      .pMemoryBarriers = &barrier};
    vk.vkCmdPipelineBarrier2(cmd, &dependency);
}

// A colour image of one level and one layer (a swapchain image, a picture of the present) from
// layout `from` to `to`, owned by one queue family.
constexpr VkImageMemoryBarrier2 colour_image_barrier(
    VkImage image, VkImageLayout from, VkImageLayout to, VkPipelineStageFlags2 from_stage,
    VkAccessFlags2 from_access, VkPipelineStageFlags2 to_stage, VkAccessFlags2 to_access) {
    return {.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2,
            .srcStageMask = from_stage,
            .srcAccessMask = from_access,
            .dstStageMask = to_stage,
            .dstAccessMask = to_access,
            .oldLayout = from,
            .newLayout = to,
            .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
            .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
            .image = image,
            .subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1}};
}

inline void record_image_barrier(const DeviceCalls& vk, VkCommandBuffer cmd,
                                 const VkImageMemoryBarrier2& barrier) {
    const VkDependencyInfo dependency{.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO,
                                      .imageMemoryBarrierCount = 1,
                                      .pImageMemoryBarriers = &barrier};
    vk.vkCmdPipelineBarrier2(cmd, &dependency);
}

inline void record_colour_image_barrier(const DeviceCalls& vk, VkCommandBuffer cmd, VkImage image,
                                        VkImageLayout from, VkImageLayout to,
                                        VkPipelineStageFlags2 from_stage,
                                        VkAccessFlags2 from_access, VkPipelineStageFlags2 to_stage,
                                        VkAccessFlags2 to_access) {
    record_image_barrier(
        vk, cmd,
        colour_image_barrier(image, from, to, from_stage, from_access, to_stage, to_access));
}

}  // namespace ks::gfx::vk
