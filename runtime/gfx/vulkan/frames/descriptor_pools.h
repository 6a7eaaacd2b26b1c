// Descriptor sets for draws and dispatches, from pools that belong to a frame slot and are reset
// when the slot opens again: nothing is freed set by set.
//
// Render thread only.
#pragma once

#include <array>
#include <vector>

#include "gfx/vulkan/frames/command_stream.h"

namespace ks::gfx::vk {

class DescriptorPools final : public FrameListener {
public:
    static constexpr std::size_t pools_per_slot = 16;
    static constexpr std::uint32_t sets_per_pool = 8192;
    static constexpr std::uint32_t storage_buffers_per_pool = 32768;
    static constexpr std::uint32_t samplers_per_pool = 32768;
    static constexpr std::uint32_t storage_images_per_pool = 1024;

    DescriptorPools(const Device& device, CommandStream& stream);
    ~DescriptorPools() override;

    DescriptorPools(const DescriptorPools&) = delete;
    DescriptorPools& operator=(const DescriptorPools&) = delete;

    // A set for the command buffer being recorded. More than 16 pools in one slot ends the host.
    VkDescriptorSet allocate(VkDescriptorSetLayout layout);

    std::uint64_t allocated() const { return allocated_; }

    void slot_opened(int slot, VkCommandBuffer cmd) override;

private:
    struct Slot {
        std::vector<VkDescriptorPool> pools;
        std::size_t next = 0;  // the pool that sets come from
    };

    VkDescriptorPool make_pool();

    const Device& device_;
    CommandStream& stream_;
    std::array<Slot, CommandStream::slot_count> slots_;
    std::uint64_t allocated_ = 0;
};

}  // namespace ks::gfx::vk
