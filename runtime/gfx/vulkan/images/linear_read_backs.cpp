/*
 * Hands out host buffers for copies of linear textures and moves their rows to guest memory once
 * the GPU is done. add() files each request under the current frame slot; the stream, where the
 * object registers as a listener, reports a finished slot through slot_completed(), which copies
 * the rows, tells the `written` callback and recycles the buffers.
 */
#include "gfx/vulkan/images/linear_read_backs.h"

#include <algorithm>
#include <cstring>

namespace ks::gfx::vk {

LinearReadBacks::LinearReadBacks(const Device& device, Allocator& allocator, CommandStream& stream,
                                 std::function<void(std::uint64_t, std::uint64_t)> written)
    : device_(device), allocator_(allocator), stream_(stream), written_(std::move(written)) {
    stream.add_listener(*this);
}

// Only a buffer of exactly the same size is reused.
Buffer LinearReadBacks::buffer_of(VkDeviceSize size) {
    const auto kept =
        std::ranges::find_if(free_, [&](const Buffer& b) { return b.size() == size; });
    if (kept == free_.end())
        return Buffer::create(device_, allocator_, size, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    Buffer buffer = std::move(*kept);
    free_.erase(kept);
    return buffer;
}

// `size` must reach the end of the last row, as the rows are read at `pitch` steps from the
// buffer's start.
VkBuffer LinearReadBacks::add(const LinearReadBack& read_back, VkDeviceSize size) {
    stream_.recording();
    std::vector<Pending>& slot = slots_[stream_.current_slot()];
    if (slot.size() == per_slot)
        return VK_NULL_HANDLE;
    slot.push_back({read_back, buffer_of(size)});
    return slot.back().buffer.handle();
}

void LinearReadBacks::slot_completed(int index) {
    std::vector<Pending>& slot = slots_[index];
    if (slot.empty())
        return;
    const auto start = std::chrono::steady_clock::now();
    for (Pending& pending : slot) {
        const LinearReadBack& r = pending.read_back;
        if (!r.texture || r.texture->finalized || !r.guest_address) {
            ++counters_.skipped;
        } else {
            // With 100 texels of 4 bytes, 10 rows and a pitch of 512, each row copies 400 bytes
            // and leaves 112 alone; 4,000 bytes are counted, but the callback is told of 5,120.
            const std::size_t row = std::size_t(r.width) * r.bytes_per_texel;
            auto* target = reinterpret_cast<std::byte*>(r.guest_address);
            // Rows only: the bytes between them are the game's.
            for (std::uint32_t y = 0; y < r.rows; ++y)
                std::memcpy(target + std::size_t(y) * r.pitch,
                            pending.buffer.mapped() + std::size_t(y) * r.pitch, row);
            ++counters_.landed;
            counters_.landed_bytes += std::uint64_t(r.rows) * row;
            written_(r.guest_address, std::uint64_t(r.rows) * r.pitch);
        }
        // Skipped read-backs return their buffers too; those beyond the limit are freed with the
        // slot's list.
        if (free_.size() < kept_buffers)
            free_.push_back(std::move(pending.buffer));
    }
    slot.clear();
    counters_.time += std::chrono::steady_clock::now() - start;
}

}  // namespace ks::gfx::vk
