/*
 * Fills a mapped buffer with zeros, then writes a one into the fourth component of each of the two
 * groups that follow the 65536 zero bytes.
 */
#include "gfx/vulkan/renderer_parts.h"

#include <cstring>

namespace ks::gfx::vk {

Buffer make_null_buffer(const Device& device, Allocator& allocator) {
    constexpr VkDeviceSize zeros = 65536;  // what a binding of the null buffer covers
    constexpr VkDeviceSize float_group = zeros, integer_group = zeros + 16;
    // The integer group ends at 65568, so the last 32 of the 65600 bytes stay zero.
    constexpr VkDeviceSize size = integer_group + 48;
    constexpr VkDeviceSize w = 12;  // the fourth component of a group
    Buffer buffer =
        Buffer::create(device, allocator, size,
                       VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);
    std::memset(buffer.mapped(), 0, size);
    const float one = 1.0f;
    const std::uint32_t integer_one = 1;
    std::memcpy(buffer.mapped() + float_group + w, &one, sizeof one);
    std::memcpy(buffer.mapped() + integer_group + w, &integer_one, sizeof integer_one);
    return buffer;
}

}  // namespace ks::gfx::vk
