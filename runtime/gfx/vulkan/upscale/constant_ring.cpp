/*
 * Hands out offsets in a fixed-size uniform buffer and copies constant blocks there. put() asks
 * the cursor for a place and writes through the mapping; the returned offset is good until the
 * ring comes round to it again.
 */
#include "gfx/vulkan/upscale/constant_ring.h"

#include <algorithm>
#include <cstring>

namespace ks::gfx::vk {

ConstantRingCursor::ConstantRingCursor(VkDeviceSize min_alignment)
    : alignment_(std::max<VkDeviceSize>(min_alignment, descriptor_range)) {}

VkDeviceSize ConstantRingCursor::place(VkDeviceSize bytes) {
    // A binding covers descriptor_range bytes from the block's start, so that much must fit too.
    const VkDeviceSize span = std::max(bytes, descriptor_range);
    if (next_ + span > size)
        next_ = 0;
    const VkDeviceSize offset = next_;
    // Rounded up to the alignment: at 256 a 148-byte block takes 256 bytes, and the 257th block
    // lands on 0 again.
    next_ += (span + alignment_ - 1) / alignment_ * alignment_;
    return offset;
}

ConstantRing::ConstantRing(const Device& device, Allocator& allocator)
    : buffer_(Buffer::create(device, allocator, ConstantRingCursor::size,
                             VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT)),
      cursor_(device.limits().minUniformBufferOffsetAlignment) {}

VkDeviceSize ConstantRing::put(std::span<const std::byte> block) {
    const VkDeviceSize offset = cursor_.place(block.size());
    std::memcpy(buffer_.mapped() + offset, block.data(), block.size());
    return offset;
}

}  // namespace ks::gfx::vk
