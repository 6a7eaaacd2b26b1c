// The table of the pipelines that draw object motion vectors: one entry for each vertex stage and
// depth format, claimed at the first draw that asks and filled by the compile thread. Open
// addressing by stage number with linear probing; a probe never walks more than the whole table,
// so a full table answers "no room" rather than searching for ever.
//
// Render thread for lookups and claims; the compile thread stores a ready entry with release
// order, so a lookup that sees it ready sees its pipeline and mask.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

#include "gfx/vulkan/device/calls.h"

namespace ks::gfx::vk {

enum class MotionPipelineState : std::int32_t { empty = 0, ready = 1, making = 2, refused = -1 };

struct MotionPipelineEntry {
    std::int32_t stage = -1;  // the vertex stage's number
    VkFormat depth = VK_FORMAT_UNDEFINED;
    std::atomic<MotionPipelineState> state = MotionPipelineState::empty;
    VkPipeline pipeline = VK_NULL_HANDLE;
    std::uint32_t previous_mask = 0;  // bit 3: the previous camera block is read too
};

class MotionPipelines {
public:
    static constexpr std::size_t capacity = 4096;

    struct Lookup {
        MotionPipelineEntry* entry = nullptr;  // the stage's entry, or the one just claimed
        bool claimed = false;                  // new: the caller decides what becomes of it
    };

    // The stage's entry; an unknown stage claims the first empty entry of its probe (as refused
    // until the caller queues it). Nothing when every entry belongs to other stages.
    std::optional<Lookup> find_or_claim(std::int32_t stage, VkFormat depth);

    // The compile thread: the entry is ready with its pipeline, or failed.
    static void finish(MotionPipelineEntry& entry, VkPipeline pipeline, std::uint32_t mask);

    // Every pipeline made; the compile thread has stopped.
    void destroy_all(const DeviceCalls& vk, VkDevice device);

    std::size_t used() const { return used_; }
    std::uint64_t full_refusals() const { return full_refusals_; }

private:
    std::array<MotionPipelineEntry, capacity> entries_{};
    std::size_t used_ = 0;
    std::uint64_t full_refusals_ = 0;
};

}  // namespace ks::gfx::vk
