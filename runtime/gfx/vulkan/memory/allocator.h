// Every buffer and image of the renderer takes its memory from this sub-allocator: large blocks of
// device memory per memory type and kind of resource, aligned ranges handed out first fit, a block
// of its own for a large request, the driver's budget respected, and system memory that the GPU
// can reach when device memory runs out. Host-visible blocks stay mapped for their whole life.
//
// Render thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "gfx/vulkan/device/device.h"

namespace ks::gfx::vk {

enum class MemoryKind : std::uint8_t {
    images = 0,
    buffers = 1,
    compute_staging = 2,  // host-visible compute-buffer memory and its staging buffers
    compute_local = 3,    // device-local compute-buffer memory
    kept_vertices = 4,    // vertex buffers kept on the GPU
};

// One sub-allocation. The owner frees it after destroying the buffer or image bound to it.
struct Allocation {
    std::int32_t block = -1;  // -1: holds nothing
    VkDeviceSize offset = 0;
    VkDeviceSize size = 0;
    std::byte* mapped = nullptr;  // the CPU address of the range, or null
    VkDeviceMemory memory = VK_NULL_HANDLE;

    explicit operator bool() const { return block >= 0; }
};

struct MemorySettings {
    std::uint64_t block_size = 0;    // 0: the allocator's default
    std::uint64_t video_cap_mb = 0;  // an upper bound of device-local memory; 0 is none
    static MemorySettings from_environment();
};

struct MemoryTotals {
    std::uint64_t handed_out = 0;
    std::uint64_t blocks = 0;
    std::uint64_t block_bytes = 0;
    std::uint64_t system_bytes = 0;  // blocks placed in system memory after device memory ran out
    std::uint64_t lost_bytes = 0;    // freed ranges that a full free list could not take
};

class Allocator {
public:
    Allocator(const Device& device, MemorySettings settings);
    ~Allocator();  // frees every block

    Allocator(const Allocator&) = delete;
    Allocator& operator=(const Allocator&) = delete;

    // Never fails: memory that cannot be had ends the host with the reason.
    Allocation allocate(const VkMemoryRequirements& requirements, VkMemoryPropertyFlags required,
                        MemoryKind kind);
    void free(Allocation& allocation);  // leaves it holding nothing

    // The memory type of the block that an allocation lies in.
    std::uint32_t memory_type(const Allocation& allocation) const;
    bool host_cached(const Allocation& allocation) const;

    MemoryTotals totals() const;
    std::string report() const;  // the lines of the exit statistics

private:
    class Blocks;
    std::unique_ptr<Blocks> blocks_;
};

}  // namespace ks::gfx::vk
