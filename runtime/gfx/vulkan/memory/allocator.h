// Every buffer and image of the renderer takes its memory from this sub-allocator: large blocks of
// device memory per memory type and kind of resource, aligned ranges handed out first fit, a block
// of its own for a large request, the driver's budget respected, and system memory that the GPU
// can reach when device memory runs out. Host-visible blocks stay mapped for their whole life.
//
// Render thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gfx/vulkan/memory/free_ranges.h"
#include "gfx/vulkan/memory/memory_source.h"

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
    static constexpr std::uint64_t default_block_size = 64ull << 20;

    std::uint64_t block_size = default_block_size;  // requests above a quarter get their own
    std::uint64_t video_cap_mb = 0;                 // KS_VK_VRAM_MB: device memory at most; 0 none
    // KS_VK_BUDGET in MB: nothing takes the driver's budget, 0 looks at no budget.
    std::optional<std::uint64_t> budget_mb;
    // KS_VK_BUFMEM=1: vertex buffers in device-local memory that the CPU writes, where such a
    // heap is large.
    bool vertex_buffers_local = true;

    std::uint64_t large_request() const { return block_size / 4; }
    static MemorySettings from_environment();
};

struct MemoryTotals {
    std::uint64_t handed_out = 0;
    std::uint64_t blocks = 0;
    std::uint64_t block_bytes = 0;
    std::uint64_t system_bytes = 0;   // blocks placed in system memory after device memory ran out
    std::uint64_t lost_bytes = 0;     // kept for the report; the free lists grow, so it stays 0
    std::uint32_t fallback_mask = 0;  // memory types whose device memory was refused
    std::uint64_t full_messages = 0;
};

class Allocator {
public:
    static constexpr std::size_t max_blocks = 2048;
    static constexpr VkDeviceSize min_alignment = 256;

    Allocator(const Device& device, MemorySettings settings);
    // The source must outlive the allocator.
    Allocator(MemorySource& source, MemorySettings settings);
    ~Allocator();  // frees every block

    Allocator(const Allocator&) = delete;
    Allocator& operator=(const Allocator&) = delete;

    // Never fails: memory that cannot be had ends the host with the reason. A type without the
    // flags `avoided` is taken where one has those required.
    Allocation allocate(const VkMemoryRequirements& requirements, VkMemoryPropertyFlags required,
                        MemoryKind kind, VkMemoryPropertyFlags avoided = 0);
    void free(Allocation& allocation);  // leaves it holding nothing

    // The memory type of the block that an allocation lies in.
    std::uint32_t memory_type(const Allocation& allocation) const;
    bool host_cached(const Allocation& allocation) const;
    // What the GPU wrote into a mapped range, for the CPU to read: memory that is not host
    // coherent is invalidated, whether it is cached or not.
    void make_host_visible(const Allocation& allocation);
    bool in_system_memory(const Allocation& allocation) const;

    const VkPhysicalDeviceMemoryProperties& properties() const { return source_.properties(); }
    const MemorySettings& settings() const { return settings_; }
    MemoryTotals totals() const { return totals_; }
    std::string report() const;  // the lines of the exit statistics
    // The blocks of each kind that has any, as " images: 2 blocks 128 MB (60 MB free, 1 empty)"
    // (blocks of their own apart, as "own"), then each heap's use against the driver's budget.
    std::string use_by_kind() const;

    // Of a block, for tests and reports: its free ranges, or nothing for a free index.
    const FreeRanges* free_ranges(std::int32_t block) const;

private:
    struct Block {
        VkDeviceMemory memory = VK_NULL_HANDLE;
        std::uint64_t size = 0;
        std::byte* mapped = nullptr;
        std::uint32_t type = 0;
        MemoryKind kind = MemoryKind::images;
        bool own = false;  // one large request's alone, freed with it; never searched
        bool system = false;
        std::int64_t allocations = 0;
        FreeRanges ranges;
    };

    std::optional<Allocation> search(std::uint64_t size, std::uint64_t alignment, MemoryKind kind,
                                     const TypeChoice& types);
    Allocation take(std::int32_t index, std::uint64_t offset, std::uint64_t size);
    std::int32_t make_block(std::uint64_t size, MemoryKind kind, bool own, const TypeChoice& types);
    bool over_budget(std::uint32_t type, std::uint64_t size) const;

    std::unique_ptr<MemorySource> owned_source_;
    MemorySource& source_;
    const MemorySettings settings_;
    std::vector<std::optional<Block>> blocks_;  // a free index holds nothing
    MemoryTotals totals_;
};

}  // namespace ks::gfx::vk
