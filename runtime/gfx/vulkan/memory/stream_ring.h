// The stream ring: one large host-visible buffer into which the draw path and texture uploads copy
// per-draw data, read on the GPU by offset. Nothing is freed per submission; when the ring is full
// every submission is waited for and it starts again from the beginning, with a new wrap number.
//
// Render thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "gfx/vulkan/frames/command_stream.h"
#include "gfx/vulkan/memory/buffer.h"

namespace ks::gfx::vk {

struct RingSlice {
    VkDeviceSize offset = 0;
    std::byte* mapped = nullptr;  // where the caller writes what it reserved without a source
};

class StreamRing {
public:
    static constexpr VkDeviceSize default_size = 256ull << 20;
    static constexpr VkDeviceSize alignment = 256;

    StreamRing(const Device& device, Allocator& allocator, CommandStream& stream,
               VkDeviceSize size = default_size);

    // Runs at each restart, after the GPU has finished with the ring and before it is reused:
    // written-mask records are applied, guest-memory caches forget the ring's offsets.
    void on_restart(std::function<void()> listener) {
        restart_listeners_.push_back(std::move(listener));
    }

    // Reserves `length` bytes at an aligned offset and copies `source` there when it is not empty.
    // A range above a quarter of the ring ends the host.
    RingSlice put(std::span<const std::byte> source, VkDeviceSize length);
    RingSlice put(std::span<const std::byte> source) { return put(source, source.size()); }

    const Buffer& buffer() const { return buffer_; }
    std::uint32_t wrap() const { return wrap_; }
    std::uint64_t restarts() const { return restarts_; }

    // The largest range one descriptor may cover, within the device's storage-buffer limit: the
    // ring is bound as sub-ranges of at most this size.
    VkDeviceSize binding_window() const;

private:
    const Device& device_;
    CommandStream& stream_;
    Buffer buffer_;
    VkDeviceSize position_ = 0;
    std::uint32_t wrap_ = 0;
    std::uint64_t restarts_ = 0;
    std::vector<std::function<void()>> restart_listeners_;
};

}  // namespace ks::gfx::vk
