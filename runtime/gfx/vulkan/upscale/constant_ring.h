// The upscaler's constants: one persistently mapped 64 KB uniform buffer, written block after
// block on the ring alignment and restarted at 0 when a block would pass its end.
#pragma once

#include <cstdint>
#include <span>

#include "gfx/vulkan/memory/buffer.h"

namespace ks::gfx::vk {

// Where the blocks go, without the buffer.
class ConstantRingCursor {
public:
    static constexpr VkDeviceSize size = 65536;
    static constexpr VkDeviceSize descriptor_range = 256;  // what a binding of a block covers

    // At least 256, so that every block's binding stays inside the ring.
    explicit ConstantRingCursor(VkDeviceSize min_alignment);

    VkDeviceSize place(VkDeviceSize bytes);
    VkDeviceSize alignment() const { return alignment_; }

private:
    VkDeviceSize alignment_;
    VkDeviceSize next_ = 0;
};

class ConstantRing {
public:
    ConstantRing(const Device& device, Allocator& allocator);

    // The offset of the copy. Blocks are at most 256 bytes.
    VkDeviceSize put(std::span<const std::byte> block);
    template <class Block>
    VkDeviceSize put(const Block& block) {
        return put(std::as_bytes(std::span(&block, 1)));
    }

    VkBuffer buffer() const { return buffer_.handle(); }

private:
    Buffer buffer_;
    ConstantRingCursor cursor_;
};

}  // namespace ks::gfx::vk
