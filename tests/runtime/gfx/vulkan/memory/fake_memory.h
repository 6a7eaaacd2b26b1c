// Memory types and heaps as a table, for the allocator's tests: allocations are counted, refused
// where a test says so, and mapped into host memory of their own.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "gfx/vulkan/memory/memory_source.h"

namespace ks::gfx::vk::test {

struct FakeType {
    VkMemoryPropertyFlags flags;
    std::uint32_t heap;
};

struct FakeHeap {
    std::uint64_t size;
    bool local;
};

class FakeMemory final : public MemorySource {
public:
    // Positions in the two lists become the Vulkan type and heap indices, which the tests then
    // expect by number. At most 32 types and 16 heaps fit the arrays of the Vulkan struct.
    FakeMemory(const std::vector<FakeType>& types, const std::vector<FakeHeap>& heaps) {
        properties_.memoryTypeCount = std::uint32_t(types.size());
        for (std::size_t i = 0; i < types.size(); ++i)
            properties_.memoryTypes[i] = {types[i].flags, types[i].heap};
        properties_.memoryHeapCount = std::uint32_t(heaps.size());
        for (std::size_t i = 0; i < heaps.size(); ++i) {
            properties_.memoryHeaps[i] = {heaps[i].size,
                                          heaps[i].local ? VK_MEMORY_HEAP_DEVICE_LOCAL_BIT : 0u};
        }
    }

    const VkPhysicalDeviceMemoryProperties& properties() const override { return properties_; }
    // Usage is summed from the live allocations, so it follows allocate and release. The budget
    // list needs an entry for each heap that is asked about.
    std::optional<HeapBudget> budget(std::uint32_t heap) const override {
        if (!budgets)
            return std::nullopt;
        return HeapBudget{(*budgets)[heap], heap_usage(heap)};
    }

    VkResult allocate(std::uint64_t size, std::uint32_t type, VkDeviceMemory* memory) override {
        // Counted before the size check, so refused calls show up as well.
        ++calls;
        const std::uint32_t heap = properties_.memoryTypes[type].heapIndex;
        // A heap may be filled exactly. With 100 MB, a second block of 64 MB would make 128 MB and
        // is refused, leaving the output handle untouched.
        if (heap_usage(heap) + size > properties_.memoryHeaps[heap].size)
            return VK_ERROR_OUT_OF_DEVICE_MEMORY;
        *memory = reinterpret_cast<VkDeviceMemory>(++next_);
        live_[*memory] = {size, type, nullptr};
        return VK_SUCCESS;
    }
    // Each call makes a new zeroed buffer and drops the former one, so a pointer from an earlier
    // call for the same handle ends there. An unknown handle throws.
    std::byte* map(VkDeviceMemory memory) override {
        Live& live = live_.at(memory);
        live.bytes = std::make_unique<std::byte[]>(live.size);
        return live.bytes.get();
    }
    // Frees the mapped bytes together with the entry, so pointers into the block end here.
    void release(VkDeviceMemory memory) override { live_.erase(memory); }
    void invalidate(VkDeviceMemory memory) override { invalidated.push_back(memory); }

    std::size_t live_blocks() const { return live_.size(); }
    std::uint32_t type_of(VkDeviceMemory memory) const { return live_.at(memory).type; }
    std::uint64_t size_of(VkDeviceMemory memory) const { return live_.at(memory).size; }
    std::uint64_t heap_usage(std::uint32_t heap) const {
        std::uint64_t used = 0;
        for (const auto& [memory, live] : live_) {
            if (properties_.memoryTypes[live.type].heapIndex == heap)
                used += live.size;
        }
        return used;
    }

    std::optional<std::vector<std::uint64_t>> budgets;  // per heap; nothing: no budget query
    int calls = 0;
    std::vector<VkDeviceMemory> invalidated;

private:
    struct Live {
        std::uint64_t size;
        std::uint32_t type;
        std::unique_ptr<std::byte[]> bytes;
    };

    VkPhysicalDeviceMemoryProperties properties_{};
    std::map<VkDeviceMemory, Live> live_;
    // Raised before use and never lowered: handles start at 1, which keeps them apart from the
    // null handle, and a released one does not come back.
    std::uintptr_t next_ = 0;
};

constexpr VkMemoryPropertyFlags local = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
// Includes coherence, so a request with this constant passes over types that are only host
// visible.
constexpr VkMemoryPropertyFlags visible =
    VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
constexpr VkMemoryPropertyFlags cached = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
constexpr std::uint64_t mb = 1ull << 20;
constexpr std::uint64_t gb = 1ull << 30;

// A discrete GPU: local memory, a small visible window of it, and system memory.
inline FakeMemory discrete(std::uint64_t local_heap = 8 * gb, std::uint64_t window = 256 * mb) {
    return FakeMemory({{local, 0}, {visible, 1}, {visible | cached, 1}, {local | visible, 2}},
                      {{local_heap, true}, {32 * gb, false}, {window, true}});
}

}  // namespace ks::gfx::vk::test
