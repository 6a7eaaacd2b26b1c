// The descriptor sets of one layout that every frame slot owns: pools of 128 sets allocated at
// once, and handed out again at every recording of the slot, so a draw writes a set and allocates
// none. Draws use them for the universal layout of stage libraries, which all their pipelines
// share. Every set is written before it is bound, so a set handed out again holds nothing of its
// last recording that the draw reads.
//
// Render thread only.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "gfx/vulkan/frames/command_stream.h"

namespace ks::gfx::vk {

class SlotSets final : public FrameListener {
public:
    static constexpr std::uint32_t sets_per_pool = 128;
    static constexpr std::uint32_t most_sets = 2048;  // per slot: 16 pools

    // `descriptors`: what one set of the layout holds, by type. `what` names the pools in the
    // fatal line of a failure other than a lack of memory.
    SlotSets(const Device& device, CommandStream& stream,
             std::span<const VkDescriptorPoolSize> descriptors, const char* what);
    ~SlotSets() override;

    SlotSets(const SlotSets&) = delete;
    SlotSets& operator=(const SlotSets&) = delete;

    // The next set of `layout` for the command buffer being recorded; null once the slot has
    // handed out 2048, or when the driver refused more, or for a layout other than the one the
    // slot's sets were made with. The caller then allocates.
    VkDescriptorSet next(VkDescriptorSetLayout layout);

    // Sets allocated in all slots, 128 at a time.
    std::uint64_t allocated() const { return allocated_; }

    void slot_opened(int slot, VkCommandBuffer cmd) override;

private:
    struct Slot {
        VkDescriptorSetLayout layout = VK_NULL_HANDLE;
        std::vector<VkDescriptorPool> pools;
        std::vector<VkDescriptorSet> sets;
        std::size_t handed_out = 0;  // in the current recording
        bool refused = false;
    };

    bool grow(Slot& slot, VkDescriptorSetLayout layout);

    const Device& device_;
    CommandStream& stream_;
    const char* const what_;
    std::vector<VkDescriptorPoolSize> pool_sizes_;  // of a pool of 128 sets
    std::array<Slot, CommandStream::slot_count> slots_;
    std::uint64_t allocated_ = 0;
};

}  // namespace ks::gfx::vk
