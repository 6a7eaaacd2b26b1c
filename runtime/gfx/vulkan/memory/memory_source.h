// Where the allocator's blocks come from: the device's memory types and heaps, its budget, and the
// calls that allocate, map and free device memory. The device supplies the real one; tests supply
// a table of types and heaps that refuses what they ask it to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "gfx/vulkan/device/calls.h"

namespace ks::gfx::vk {

class Device;

struct HeapBudget {
    std::uint64_t budget = 0;  // what the driver lets the process use of the heap
    std::uint64_t usage = 0;   // what the process uses of it now
};

class MemorySource {
public:
    virtual ~MemorySource() = default;

    virtual const VkPhysicalDeviceMemoryProperties& properties() const = 0;
    // Nothing when the device cannot say (no VK_EXT_memory_budget).
    virtual std::optional<HeapBudget> budget(std::uint32_t heap) const = 0;

    virtual VkResult allocate(std::uint64_t size, std::uint32_t type, VkDeviceMemory* memory) = 0;
    // The whole block mapped; ends the host when the driver refuses.
    virtual std::byte* map(VkDeviceMemory memory) = 0;
    virtual void release(VkDeviceMemory memory) = 0;
    // The CPU's view of the whole mapped block made current with what the GPU wrote.
    virtual void invalidate(VkDeviceMemory memory) = 0;
};

class DeviceMemorySource final : public MemorySource {
public:
    explicit DeviceMemorySource(const Device& device);

    const VkPhysicalDeviceMemoryProperties& properties() const override;
    std::optional<HeapBudget> budget(std::uint32_t heap) const override;
    VkResult allocate(std::uint64_t size, std::uint32_t type, VkDeviceMemory* memory) override;
    std::byte* map(VkDeviceMemory memory) override;
    void release(VkDeviceMemory memory) override;
    void invalidate(VkDeviceMemory memory) override;

private:
    const Device& device_;
};

// The memory types that a request may use.
struct TypeChoice {
    // The lowest type allowed that has every flag, and none of the flags avoided where such a type
    // exists.
    std::optional<std::uint32_t> primary;
    // Only when the primary type's heap is device-local: the lowest type allowed in a heap that
    // is not, with every flag but perhaps device-local. New blocks go there when device memory
    // runs out.
    std::optional<std::uint32_t> fallback;
};

TypeChoice choose_memory_types(const VkPhysicalDeviceMemoryProperties& properties,
                               std::uint32_t type_bits, VkMemoryPropertyFlags required,
                               VkMemoryPropertyFlags avoided = 0);

inline bool type_has(const VkPhysicalDeviceMemoryProperties& properties, std::uint32_t type,
                     VkMemoryPropertyFlags flags) {
    return (properties.memoryTypes[type].propertyFlags & flags) == flags;
}

inline bool heap_is_local(const VkPhysicalDeviceMemoryProperties& properties, std::uint32_t type) {
    return properties.memoryHeaps[properties.memoryTypes[type].heapIndex].flags &
           VK_MEMORY_HEAP_DEVICE_LOCAL_BIT;
}

}  // namespace ks::gfx::vk
