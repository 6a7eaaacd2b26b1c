// One global memory barrier on a command buffer: what earlier commands did at `from`, with
// `from_access`, is made visible to later commands at `to`, for `to_access`.
#pragma once

#include "gfx/vulkan/device/calls.h"

namespace ks::gfx::vk {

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

}  // namespace ks::gfx::vk
