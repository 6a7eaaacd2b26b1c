/*
 * Copies data into a mapped ring buffer at offsets handed out by the cursor, and starts again at
 * the beginning when a range does not fit. A restart blocks until the GPU is done, so earlier
 * slices must not be used after a `put` that restarted.
 */
#include "gfx/vulkan/memory/ring/stream_ring.h"

#include <fmt/format.h>
#include <cstring>

#include "gfx/vulkan/device/failures.h"

namespace ks::gfx::vk {

StreamRing::StreamRing(const Device& device, Allocator& allocator, CommandStream& stream,
                       VkDeviceSize size)
    : device_(device),
      stream_(stream),
      buffer_(Buffer::create(device, allocator, size, usage)),
      cursor_(size) {}

VkDeviceSize StreamRing::binding_window() const {
    // Rounded down to the alignment: a limit of 1000 bytes gives 768.
    const VkDeviceSize limit = device_.limits().maxStorageBufferRange / alignment * alignment;
    return std::min<VkDeviceSize>(limit, cursor_.size());
}

VkDeviceSize StreamRing::largest_put() const {
    return std::min(cursor_.size() / 4, binding_window());
}

RingSlice StreamRing::put(std::span<const std::byte> source, VkDeviceSize length) {
    if (length > largest_put()) {
        fatal(fmt::format("a range of {} bytes does not fit the stream ring ({} MB)", length,
                          cursor_.size() >> 20));
    }
    std::optional<std::uint64_t> offset = cursor_.reserve(length);
    if (!offset) {
        restart();
        // This cannot fail: the cursor is at 0 and the length is at most a quarter of the ring.
        offset = cursor_.reserve(length);
    }
    ++counters_.puts;
    counters_.put_bytes += length;
    std::byte* mapped = buffer_.mapped() + *offset;
    if (!source.empty())
        std::memcpy(mapped, source.data(), std::min<std::size_t>(source.size(), length));
    return {*offset, mapped};
}

void StreamRing::restart() {
    // The wait comes first because submitted work may still read the ring. The cursor moves last,
    // so listeners still see the old wrap number.
    stream_.wait_all();
    for (const std::function<void()>& listener : restart_listeners_)
        listener();
    cursor_.restart();
    ++restarts_;
}

}  // namespace ks::gfx::vk
