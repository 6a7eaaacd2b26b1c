/*
 * Looks up a pipeline slot by stage and depth format, and publishes the result through the slot's
 * atomic state. A slot keeps its key once claimed, so a refused pair is found again, not claimed
 * twice.
 */
#include "gfx/vulkan/upscale/motion_pipelines.h"

namespace ks::gfx::vk {

std::optional<MotionPipelines::Lookup> MotionPipelines::find_or_claim(std::int32_t stage,
                                                                      VkFormat depth) {
    // Stage 5000 starts at slot 904; the same stage with a second depth format takes the next free
    // slot after it.
    const std::size_t start = std::uint32_t(stage) % capacity;
    for (std::size_t probe = 0; probe < capacity; ++probe) {
        MotionPipelineEntry& entry = entries_[(start + probe) % capacity];
        if (entry.stage == stage && entry.depth == depth)
            return Lookup{&entry, false};
        // Slots are never freed, so the first free one proves the pair is not further along.
        if (entry.stage != -1)
            continue;
        entry.stage = stage;
        entry.depth = depth;
        entry.state.store(MotionPipelineState::refused, std::memory_order_relaxed);
        ++used_;
        return Lookup{&entry, true};
    }
    ++full_refusals_;
    return std::nullopt;
}

void MotionPipelines::finish(MotionPipelineEntry& entry, VkPipeline pipeline, std::uint32_t mask) {
    entry.pipeline = pipeline;
    entry.previous_mask = mask;
    entry.state.store(pipeline ? MotionPipelineState::ready : MotionPipelineState::refused,
                      std::memory_order_release);
}

void MotionPipelines::destroy_all(const DeviceCalls& vk, VkDevice device) {
    for (MotionPipelineEntry& entry : entries_)
        if (entry.pipeline) {
            vk.vkDestroyPipeline(device, entry.pipeline, nullptr);
            entry.pipeline = VK_NULL_HANDLE;
        }
}

}  // namespace ks::gfx::vk
