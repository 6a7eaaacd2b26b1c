// Where compute buffers live: host memory, device-local memory that the CPU reaches through a
// large window, or device-local memory that only staging copies reach. Chosen once, from what the
// device offers and KS_VK_CBMEM; pure, so that tests answer it from recorded memory tables.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "gfx/vulkan/device/calls.h"
#include "gfx/vulkan/memory/allocator.h"

namespace ks::gfx::vk {

enum class ComputeMemory : std::uint8_t {
    host = 0,          // host-visible and coherent, host-cached where offered
    local_mapped = 1,  // device-local, host-visible and coherent, in a heap of 2 GB or more
    local_staged = 2,  // device-local and not host-visible: filled and read through staging
};

struct ComputeMemoryChoice {
    ComputeMemory memory = ComputeMemory::host;
    std::string line;  // what the start says about it; empty says nothing
};

// `setting` is KS_VK_CBMEM; unset, the window is tried on a discrete NVIDIA GPU only.
ComputeMemoryChoice choose_compute_memory(const VkPhysicalDeviceMemoryProperties& properties,
                                          std::uint32_t type_bits,
                                          std::optional<std::int64_t> setting,
                                          bool discrete_nvidia);

// What one buffer of that kind asks the allocator for.
struct ComputeMemoryRequest {
    std::uint32_t type_bits = 0;  // the memory types it may use
    VkMemoryPropertyFlags required = 0;
    MemoryKind kind = MemoryKind::compute_staging;
};

ComputeMemoryRequest compute_memory_request(const VkPhysicalDeviceMemoryProperties& properties,
                                            std::uint32_t type_bits, ComputeMemory memory);

// Staging buffers: host-visible and coherent, host-cached too where a type allowed offers it.
ComputeMemoryRequest staging_memory_request(const VkPhysicalDeviceMemoryProperties& properties,
                                            std::uint32_t type_bits);

}  // namespace ks::gfx::vk
