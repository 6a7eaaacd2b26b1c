/*
 * Decides which memory types compute and staging buffers may use, working only from the device's
 * memory table, the buffer's type bits and a setting. choose_compute_memory picks one of three
 * kinds and words a line about it; compute_memory_request later turns that kind into type bits,
 * property flags and an allocator kind for one buffer. Both scan the table through the same
 * helpers, so they agree on what counts as a window or a hidden type. A compute request becomes a
 * staging request when no suitable type is found.
 */
#include "gfx/vulkan/coherence/vulkan/compute_memory.h"

#include <fmt/format.h>

#include "gfx/vulkan/memory/memory_source.h"

namespace ks::gfx::vk {
namespace {

constexpr std::uint64_t mb = 1ull << 20;
constexpr VkDeviceSize window_heap = 2ull << 30;  // a resizable BAR, not the small 256 MB one
constexpr VkMemoryPropertyFlags host_memory =
    VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
constexpr VkMemoryPropertyFlags window_memory = host_memory | VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;

std::uint64_t heap_size(const VkPhysicalDeviceMemoryProperties& properties, std::uint32_t type) {
    return properties.memoryHeaps[properties.memoryTypes[type].heapIndex].size;
}

// The shift binds tighter than the mask: type_bits 0b1010 with type 3 gives 1, with type 2 gives
// 0.
bool allowed(std::uint32_t type_bits, std::uint32_t type) { return (type_bits >> type & 1) != 0; }

// The types allowed that are device-local, host-visible and coherent in a heap of 2 GB or more.
std::uint32_t window_types(const VkPhysicalDeviceMemoryProperties& properties,
                           std::uint32_t type_bits) {
    // Bit n stands for memory type n, and Vulkan has at most 32 types, so the mask fits.
    std::uint32_t found = 0;
    for (std::uint32_t type = 0; type < properties.memoryTypeCount; ++type)
        if (allowed(type_bits, type) && type_has(properties, type, window_memory) &&
            heap_size(properties, type) >= window_heap)
            found |= 1u << type;
    return found;
}

// The first type allowed that is device-local and that the CPU cannot reach.
std::optional<std::uint32_t> hidden_type(const VkPhysicalDeviceMemoryProperties& properties,
                                         std::uint32_t type_bits) {
    for (std::uint32_t type = 0; type < properties.memoryTypeCount; ++type)
        if (allowed(type_bits, type) &&
            type_has(properties, type, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT) &&
            !type_has(properties, type, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT))
            return type;
    return std::nullopt;
}

// The bits must not be 0, for which __builtin_ctz is undefined; the caller passes only a non-zero
// mask. 0b1010 gives 1.
int lowest(std::uint32_t bits) { return __builtin_ctz(bits); }

}  // namespace

ComputeMemoryChoice choose_compute_memory(const VkPhysicalDeviceMemoryProperties& properties,
                                          std::uint32_t type_bits,
                                          std::optional<std::int64_t> setting,
                                          bool discrete_nvidia) {
    // Any explicit setting but 1 or 2, 0 included, ends here with host memory and a line that says
    // so.
    if (setting && *setting != 1 && *setting != 2)
        return {ComputeMemory::host,
                fmt::format("nvn_vk: compute buffers in host memory (KS_VK_CBMEM={})\n", *setting)};
    // An explicit setting is now 1 or 2, so 0 can only mean unset without discrete_nvidia, which
    // returns host memory and an empty line.
    const std::int64_t value = setting.value_or(discrete_nvidia ? 1 : 0);
    if (value == 0)
        return {};
    // With no window type, value 1 falls through to the hidden type below.
    if (value == 1) {
        if (const std::uint32_t window = window_types(properties, type_bits)) {
            const auto type = static_cast<std::uint32_t>(lowest(window));
            return {
                ComputeMemory::local_mapped,
                fmt::format("nvn_vk: compute buffers in device-local host-visible memory (type "
                            "{}, heap {} MB; {})\n",
                            type, heap_size(properties, type) / mb,
                            setting ? "KS_VK_CBMEM=1"
                                    : "default on discrete NVIDIA; KS_VK_CBMEM=0: host memory")};
        }
    }
    if (const auto type = hidden_type(properties, type_bits)) {
        const char* why = value == 2 ? "KS_VK_CBMEM=2"
                          : setting  ? "KS_VK_CBMEM=1, no >= 2 GB BAR"
                                     : "default on discrete NVIDIA without resizable BAR; "
                                       "KS_VK_CBMEM=0: host memory";
        return {ComputeMemory::local_staged,
                fmt::format("nvn_vk: compute buffers in device-local memory via staging copies "
                            "(type {}, heap {} MB; {})\n",
                            *type, heap_size(properties, *type) / mb, why)};
    }
    return {ComputeMemory::host,
            fmt::format("nvn_vk: compute buffers stay in host memory (no suitable device-local "
                        "memory type; {})\n",
                        setting ? "KS_VK_CBMEM" : "discrete NVIDIA default")};
}

ComputeMemoryRequest compute_memory_request(const VkPhysicalDeviceMemoryProperties& properties,
                                            std::uint32_t type_bits, ComputeMemory memory) {
    if (memory == ComputeMemory::local_mapped) {
        // Offers all window types, while the line worded by the choice names only the lowest.
        if (const std::uint32_t window = window_types(properties, type_bits))
            return {window, window_memory, MemoryKind::compute_local};
    } else if (memory == ComputeMemory::local_staged) {
        if (const auto type = hidden_type(properties, type_bits)) {
            // The one hidden type, and system memory for when device memory runs out.
            std::uint32_t bits = 1u << *type;
            for (std::uint32_t other = 0; other < properties.memoryTypeCount; ++other)
                if (allowed(type_bits, other) &&
                    !type_has(properties, other, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT))
                    bits |= 1u << other;
            return {bits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, MemoryKind::compute_local};
        }
    }
    // Reached for host memory, and also when a device-local kind finds no type among this buffer's
    // type_bits, which can differ from those the choice was made from.
    return staging_memory_request(properties, type_bits);
}

ComputeMemoryRequest staging_memory_request(const VkPhysicalDeviceMemoryProperties& properties,
                                            std::uint32_t type_bits) {
    constexpr VkMemoryPropertyFlags cached = host_memory | VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
    // One cached type is enough to ask for the cached flag; type_bits stay unnarrowed, so the
    // flags have to do the selecting.
    for (std::uint32_t type = 0; type < properties.memoryTypeCount; ++type)
        if (allowed(type_bits, type) && type_has(properties, type, cached))
            return {type_bits, cached, MemoryKind::compute_staging};
    return {type_bits, host_memory, MemoryKind::compute_staging};
}

}  // namespace ks::gfx::vk
