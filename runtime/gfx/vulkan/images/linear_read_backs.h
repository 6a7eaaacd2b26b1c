// Pitch-linear textures that the game reads on the CPU: a copy into such a texture is also copied
// into a host buffer, and when its frame slot has finished, the rows go to the texture's guest
// memory. Up to 16 a slot; the buffers are kept for reuse, 16 at most.
//
// Render thread only.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "gfx/model/texture.h"
#include "gfx/vulkan/frames/command_stream.h"
#include "gfx/vulkan/memory/buffer.h"

namespace ks::gfx::vk {

struct LinearReadBack {
    nvn_texture* texture = nullptr;
    std::uint64_t guest_address = 0;
    std::uint32_t width = 0;  // in texels
    std::uint32_t rows = 0;
    std::uint32_t bytes_per_texel = 0;
    std::uint32_t pitch = 0;  // bytes from one row to the next, in the buffer and in guest memory
};

struct LinearReadBackCounters {
    std::uint64_t landed = 0;
    std::uint64_t landed_bytes = 0;
    std::uint64_t skipped = 0;  // the texture went before its slot finished
    std::chrono::nanoseconds time{};
};

class LinearReadBacks final : public FrameListener {
public:
    static constexpr std::size_t per_slot = 16;
    static constexpr std::size_t kept_buffers = 16;

    LinearReadBacks(const Device& device, Allocator& allocator, CommandStream& stream,
                    std::function<void(std::uint64_t address, std::uint64_t size)> written);
    ~LinearReadBacks() override { stream_.remove_listener(*this); }
    LinearReadBacks(const LinearReadBacks&) = delete;
    LinearReadBacks& operator=(const LinearReadBacks&) = delete;

    // A host buffer of `size` bytes for the current slot's read-back, into which the caller
    // records its copy; null when the slot has its 16 already (the caller submits and asks again).
    VkBuffer add(const LinearReadBack& read_back, VkDeviceSize size);

    void slot_completed(int slot) override;

    // Whether a submitted slot still holds read-backs for the game.
    bool waiting() const {
        return std::ranges::any_of(slots_, [](const auto& slot) { return !slot.empty(); });
    }

    const LinearReadBackCounters& counters() const { return counters_; }

private:
    struct Pending {
        LinearReadBack read_back;
        Buffer buffer;
    };

    Buffer buffer_of(VkDeviceSize size);

    const Device& device_;
    Allocator& allocator_;
    CommandStream& stream_;
    std::function<void(std::uint64_t, std::uint64_t)> written_;
    std::array<std::vector<Pending>, CommandStream::slot_count> slots_;
    std::vector<Buffer> free_;
    LinearReadBackCounters counters_;
};

}  // namespace ks::gfx::vk
