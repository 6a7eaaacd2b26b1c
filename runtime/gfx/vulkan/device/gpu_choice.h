// Which GPU the renderer takes: the one KS_VK_DEVICE or graphics.ini's gpu names, else the best
// kind that can present to the window with a graphics and compute queue and runs Vulkan 1.3.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gfx/vulkan/device/capabilities.h"

namespace ks::gfx::vk {

struct GpuCandidate {
    std::string name;
    VkPhysicalDeviceType type = VK_PHYSICAL_DEVICE_TYPE_OTHER;
    std::uint32_t vendor = 0;
    std::uint32_t device = 0;
    std::uint32_t api_version = 0;
    std::uint32_t driver_version = 0;
    std::optional<std::uint32_t> queue_family;  // graphics + compute, and presents to the window
};

struct GpuChoice {
    std::optional<std::size_t> index;
    std::vector<std::string> lines;  // one a device, and what the gpu text was taken as
    std::optional<Refusal> refusal;
};

GpuChoice choose_gpu(const std::vector<GpuCandidate>& candidates, const DeviceSettings& settings);

}  // namespace ks::gfx::vk
