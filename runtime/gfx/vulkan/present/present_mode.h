// The present mode: mailbox where the surface has it, else FIFO, unless KS_VK_PRESENT or
// graphics.ini's vsync asks for another that the surface offers.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "gfx/vulkan/device/calls.h"
#include "options/gfx_options.h"

namespace ks::gfx::vk {

struct PresentModeSettings {
    bool no_mailbox = false;           // KS_VK_NOMAILBOX
    std::optional<std::string> asked;  // KS_VK_PRESENT
    options::Vsync vsync = options::Vsync::not_set;

    static PresentModeSettings from_environment(const options::gfx_options& options);
};

struct PresentModeChoice {
    VkPresentModeKHR mode = VK_PRESENT_MODE_FIFO_KHR;
    std::vector<std::string> lines;
};

PresentModeChoice choose_present_mode(const std::vector<VkPresentModeKHR>& offered,
                                      const PresentModeSettings& settings);

const char* present_mode_name(VkPresentModeKHR mode);

}  // namespace ks::gfx::vk
