// What the shader preparation needs to know of the GPU the game will run on, asked without a window
// or a device: the same GPU is chosen as the game's start chooses, so that stages made ahead are
// keyed as the game will look for them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "gfx/vulkan/device/settings.h"

namespace ks::gfx::vk {

struct GpuProbe {
    std::string name;
    std::uint32_t subgroup_stages = 0;  // the Vulkan stage bits that offer subgroup operations
};

// None when this PC has no Vulkan loader or no device that the game's start would take.
std::optional<GpuProbe> probe_gpu(const DeviceSettings& settings);

}  // namespace ks::gfx::vk
