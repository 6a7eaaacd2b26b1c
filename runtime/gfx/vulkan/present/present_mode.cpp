/*
 * Picks the swapchain's present mode from the modes the surface offers and the user's settings.
 * KS_VK_PRESENT comes before the vsync option, and with neither the choice is mailbox, or FIFO
 * where mailbox cannot be had. A request that cannot be met falls back to that same default.
 * Nothing is printed here: the messages travel in the result's `lines`, in the order they arose.
 */
#include "gfx/vulkan/present/present_mode.h"

#include <fmt/format.h>
#include <algorithm>
#include <array>

#include "base/env.h"

namespace ks::gfx::vk {
namespace {

// In the order of the mode values.
constexpr std::array<const char*, 4> mode_names = {"immediate", "mailbox", "fifo", "fifo_relaxed"};

}  // namespace

PresentModeSettings PresentModeSettings::from_environment(const options::gfx_options& options) {
    return {env::integer("KS_VK_NOMAILBOX").value_or(0) != 0, env::text("KS_VK_PRESENT"),
            options.vsync};
}

const char* present_mode_name(VkPresentModeKHR mode) {
    // One comparison is enough: a negative value becomes a huge index, and extension modes
    // numbered far above 3 also end as "other".
    const auto index = static_cast<std::size_t>(mode);
    return index < mode_names.size() ? mode_names[index] : "other";
}

PresentModeChoice choose_present_mode(const std::vector<VkPresentModeKHR>& offered_modes,
                                      const PresentModeSettings& settings) {
    PresentModeChoice choice;
    auto offered = [&](VkPresentModeKHR mode) {
        // Hidden even when asked for by name, so "mailbox" is then refused like a mode the surface
        // lacks.
        if (mode == VK_PRESENT_MODE_MAILBOX_KHR && settings.no_mailbox)
            return false;
        return std::ranges::find(offered_modes, mode) != offered_modes.end();
    };
    // FIFO is taken without a look at the list, since Vulkan requires every surface to support it.
    const VkPresentModeKHR fallback = offered(VK_PRESENT_MODE_MAILBOX_KHR)
                                          ? VK_PRESENT_MODE_MAILBOX_KHR
                                          : VK_PRESENT_MODE_FIFO_KHR;
    choice.mode = fallback;

    std::optional<std::string> asked = settings.asked;
    if (!asked) {
        const char* vsync = nullptr;
        switch (settings.vsync) {
        case options::Vsync::on: asked = "fifo", vsync = "on"; break;
        case options::Vsync::off: asked = "immediate", vsync = "off"; break;
        case options::Vsync::mailbox: asked = "mailbox", vsync = "mailbox"; break;
        case options::Vsync::not_set: break;
        }
        if (vsync)
            choice.lines.push_back(fmt::format(
                "nvn_vk: graphics.ini vsync = {}: present mode {} asked for\n", vsync, *asked));
    }
    if (asked) {
        // The name's position is the mode's value: "fifo" at index 2 is VK_PRESENT_MODE_FIFO_KHR.
        // An unknown name gives 4, so the name is tested before `offered`.
        const auto named = std::ranges::find(mode_names, *asked);
        const auto mode = static_cast<VkPresentModeKHR>(named - mode_names.begin());
        if (named != mode_names.end() && offered(mode)) {
            choice.mode = mode;
        } else {
            choice.lines.push_back(fmt::format(
                "nvn_vk: KS_VK_PRESENT={} is {}: using {}\n", *asked,
                named == mode_names.end() ? "not a mode (immediate, mailbox, fifo, fifo_relaxed)"
                                          : "not offered by the surface",
                present_mode_name(fallback)));
        }
    } else if (choice.mode == VK_PRESENT_MODE_FIFO_KHR) {
        choice.lines.push_back(fmt::format(
            "nvn_vk: the GPU offers no mailbox present mode{}: FIFO (a frame waits for the next "
            "vblank: no tearing) instead of immediate; vsync = off asks for immediate\n",
            settings.no_mailbox ? " (KS_VK_NOMAILBOX=1, a test)" : ""));
    }
    // Tests the final mode, so a refused "immediate" that fell back to FIFO gets this line after
    // its refusal; FIFO by default does not.
    if (asked && (choice.mode == VK_PRESENT_MODE_FIFO_KHR ||
                  choice.mode == VK_PRESENT_MODE_FIFO_RELAXED_KHR))
        choice.lines.push_back(fmt::format(
            "nvn_vk: present mode {}: the display's own refresh now also holds the presents (a "
            "second clock next to display's)\n",
            present_mode_name(choice.mode)));
    return choice;
}

}  // namespace ks::gfx::vk
