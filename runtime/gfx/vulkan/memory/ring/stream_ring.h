// The stream ring: one large host-visible buffer into which the draw path and texture uploads copy
// per-draw data, read on the GPU by offset. Nothing is freed per submission; when the ring is full
// every submission is waited for and it starts again from the beginning, with a new wrap number.
//
// It waits on the command stream, so it lives in a library above the frame slots.
//
// Render thread only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "gfx/vulkan/frames/command_stream.h"
#include "gfx/vulkan/memory/buffer.h"

namespace ks::gfx::vk {

// Where the next range goes: the arithmetic of the ring, without the buffer.
class RingCursor {
public:
    static constexpr std::uint64_t alignment = 256;

    explicit RingCursor(std::uint64_t size) : size_(size) {}

    bool fits(std::uint64_t length) const {
        return (position_ + alignment - 1) / alignment * alignment + length <= size_;
    }
    // The aligned offset of `length` more bytes, or nothing when they pass the end.
    std::optional<std::uint64_t> reserve(std::uint64_t length) {
        const std::uint64_t offset = (position_ + alignment - 1) / alignment * alignment;
        if (offset + length > size_)
            return std::nullopt;
        position_ = offset + length;
        return offset;
    }
    void restart() {
        position_ = 0;
        ++wrap_;
    }

    std::uint64_t size() const { return size_; }
    std::uint64_t position() const { return position_; }
    std::uint32_t wrap() const { return wrap_; }

private:
    std::uint64_t size_;
    std::uint64_t position_ = 0;
    std::uint32_t wrap_ = 0;
};

struct RingCounters {
    std::uint64_t puts = 0, put_bytes = 0;  // ranges asked of the ring, and their bytes
};

struct RingSlice {
    VkDeviceSize offset = 0;
    std::byte* mapped = nullptr;  // where the caller writes what it reserved without a source
};

// A part of the ring that one descriptor may cover.
struct RingWindow {
    VkDeviceSize offset = 0;
    VkDeviceSize range = 0;
};

class StreamRing {
public:
    static constexpr VkDeviceSize default_size = 256ull << 20;
    static constexpr VkDeviceSize alignment = RingCursor::alignment;
    static constexpr VkBufferUsageFlags usage =
        VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT |
        VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT |
        VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT;

    StreamRing(const Device& device, Allocator& allocator, CommandStream& stream,
               VkDeviceSize size = default_size);

    // Runs at each restart, after the GPU has finished with the ring and before it is reused:
    // written-mask records are applied, guest-memory caches forget the ring's offsets.
    void on_restart(std::function<void()> listener) {
        restart_listeners_.push_back(std::move(listener));
    }

    // Reserves `length` bytes at an aligned offset and copies `source` there when it is not empty.
    // A range above the largest one (a quarter of the ring, and one binding window) ends the host.
    RingSlice put(std::span<const std::byte> source, VkDeviceSize length);
    RingSlice put(std::span<const std::byte> source) { return put(source, source.size()); }
    // Starts again now unless `length` more bytes fit: for a caller that must not have the ring
    // start again later, when what it has bound would go with it. Lengths above the ring's size
    // are cut to it.
    void make_room(VkDeviceSize length) {
        if (!cursor_.fits(std::min<VkDeviceSize>(length, cursor_.size())))
            restart();
    }

    const Buffer& buffer() const { return buffer_; }
    std::uint32_t wrap() const { return cursor_.wrap(); }
    std::uint64_t restarts() const { return restarts_; }
    const RingCounters& counters() const { return counters_; }
    // Bytes left before the ring must restart, which waits for the GPU.
    VkDeviceSize room() const { return cursor_.size() - cursor_.position(); }
    VkDeviceSize largest_put() const;

    // The largest range one descriptor may cover, within the device's storage-buffer limit: the
    // ring is bound as sub-ranges of at most this size.
    VkDeviceSize binding_window() const;
    // The window that begins at a range that `put` returned, which holds all of that range.
    RingWindow window(VkDeviceSize offset) const {
        return {offset, std::min(binding_window(), cursor_.size() - offset)};
    }

private:
    void restart();

    const Device& device_;
    CommandStream& stream_;
    Buffer buffer_;
    RingCursor cursor_;
    std::uint64_t restarts_ = 0;
    RingCounters counters_;
    std::vector<std::function<void()>> restart_listeners_;
};

}  // namespace ks::gfx::vk
