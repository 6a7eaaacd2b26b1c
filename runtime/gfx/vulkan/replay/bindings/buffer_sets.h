// The buffer sets (set 0) of pipelines linked from stage libraries, which all share the universal
// layout: each frame slot owns pools of 128 sets allocated at once, and hands its sets out again
// at every recording of the slot, so a draw writes a set and allocates none. Every set is written
// before it is bound, so a set handed out again holds nothing of its last recording.
//
// Render thread only.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "gfx/vulkan/frames/command_stream.h"

namespace ks::gfx::vk {

class BufferSets final : public FrameListener {
public:
    static constexpr std::uint32_t sets_per_pool = 128;
    static constexpr std::uint32_t most_sets = 2048;  // per slot: 16 pools

    BufferSets(const Device& device, CommandStream& stream);
    ~BufferSets() override;

    BufferSets(const BufferSets&) = delete;
    BufferSets& operator=(const BufferSets&) = delete;

    // The next set of `layout` (of `descriptors` storage buffers) for the command buffer being
    // recorded; null once the slot has handed out 2048, or when the driver refused more, or for
    // a layout other than the one the slot's sets were made with. The caller then allocates.
    VkDescriptorSet next(VkDescriptorSetLayout layout, std::uint32_t descriptors);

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

    bool grow(Slot& slot, VkDescriptorSetLayout layout, std::uint32_t descriptors);

    const Device& device_;
    CommandStream& stream_;
    std::array<Slot, CommandStream::slot_count> slots_;
    std::uint64_t allocated_ = 0;
};

}  // namespace ks::gfx::vk
