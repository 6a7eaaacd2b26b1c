/*
 * Carries the allocator's requests to the Vulkan driver and picks the memory types a request may
 * use. The source holds only a reference to the device, which must outlive it, and it keeps no
 * record of the memory it hands out: whoever allocates must release. An allocation's failure goes
 * back to the caller as a result, while failures to map or invalidate go to `check`.
 * `choose_memory_types` makes no driver call and works from the property tables alone.
 */
#include "gfx/vulkan/memory/memory_source.h"

#include "gfx/vulkan/device/device.h"
#include "gfx/vulkan/device/failures.h"

namespace ks::gfx::vk {

DeviceMemorySource::DeviceMemorySource(const Device& device) : device_(device) {}

const VkPhysicalDeviceMemoryProperties& DeviceMemorySource::properties() const {
    return device_.memory_properties();
}

std::optional<HeapBudget> DeviceMemorySource::budget(std::uint32_t heap) const {
    if (!device_.caps().memory_budget)
        return std::nullopt;
    VkPhysicalDeviceMemoryBudgetPropertiesEXT budgets{
        .sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_BUDGET_PROPERTIES_EXT};
    // The budget structure is chained behind the properties, so one query fills both. The driver
    // is asked at each call, because usage changes as memory comes and goes.
    VkPhysicalDeviceMemoryProperties2 properties{
        .sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_PROPERTIES_2, .pNext = &budgets};
    device_.instance_calls().vkGetPhysicalDeviceMemoryProperties2(device_.gpu(), &properties);
    return HeapBudget{budgets.heapBudget[heap], budgets.heapUsage[heap]};
}

VkResult DeviceMemorySource::allocate(std::uint64_t size, std::uint32_t type,
                                      VkDeviceMemory* memory) {
    const VkMemoryAllocateInfo info{.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO,
                                    .allocationSize = size,
                                    .memoryTypeIndex = type};
    return device_.calls().vkAllocateMemory(device_.handle(), &info, nullptr, memory);
}

std::byte* DeviceMemorySource::map(VkDeviceMemory memory) {
    void* mapped = nullptr;
    check(device_.calls().vkMapMemory(device_.handle(), memory, 0, VK_WHOLE_SIZE, 0, &mapped),
          "vkMapMemory(V.device, k->mem, 0, VK_WHOLE_SIZE, 0, &k->map)");
    return static_cast<std::byte*>(mapped);
}

// Freeing also ends the block's mapping, so there is no unmap call, and pointers from `map` are
// dead afterwards.
void DeviceMemorySource::release(VkDeviceMemory memory) {
    device_.calls().vkFreeMemory(device_.handle(), memory, nullptr);
}

// The memory must be mapped. Covering it from 0 to its end avoids rounding a smaller range to the
// device's atom size.
void DeviceMemorySource::invalidate(VkDeviceMemory memory) {
    const VkMappedMemoryRange range{.sType = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE,
                                    .memory = memory,
                                    .offset = 0,
                                    .size = VK_WHOLE_SIZE};
    check(device_.calls().vkInvalidateMappedMemoryRanges(device_.handle(), 1, &range),
          "vkInvalidateMappedMemoryRanges");
}

TypeChoice choose_memory_types(const VkPhysicalDeviceMemoryProperties& properties,
                               std::uint32_t type_bits, VkMemoryPropertyFlags required,
                               VkMemoryPropertyFlags avoided) {
    TypeChoice choice;
    // The first pass turns down types with an avoided flag, the second accepts them. With
    // host-visible required and device-local avoided, a host-visible type 1 wins over a type 0
    // that has both flags; without type 1, the second pass takes type 0.
    for (const bool avoiding : {avoided != 0, false})
        for (std::uint32_t type = 0; type < properties.memoryTypeCount && !choice.primary; ++type) {
            if ((type_bits >> type & 1) && type_has(properties, type, required) &&
                !(avoiding && (properties.memoryTypes[type].propertyFlags & avoided) != 0))
                choice.primary = type;
        }
    if (!choice.primary || !heap_is_local(properties, *choice.primary))
        return choice;
    // Device-local is dropped because no type in a heap outside device memory has it. The other
    // flags still hold, so a buffer that must be mapped can be mapped in the fallback too. The
    // avoided flags play no part here.
    const VkMemoryPropertyFlags wanted = required & ~VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    for (std::uint32_t type = 0; type < properties.memoryTypeCount && !choice.fallback; ++type) {
        if ((type_bits >> type & 1) && !heap_is_local(properties, type) &&
            type_has(properties, type, wanted))
            choice.fallback = type;
    }
    return choice;
}

}  // namespace ks::gfx::vk
