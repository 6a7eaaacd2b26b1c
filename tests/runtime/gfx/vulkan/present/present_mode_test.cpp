/*
 * Runs a table of offered modes and settings through choose_present_mode() and checks both
 * results, the mode picked and the exact messages that explain it. Each row carries its own inputs
 * and expectations, so rows do not depend on one another. The inputs are plain values, so the test
 * needs no device or surface.
 */
#include "gfx/vulkan/present/present_mode.h"

#include <gtest/gtest.h>

namespace ks::gfx::vk {
namespace {

constexpr auto immediate = VK_PRESENT_MODE_IMMEDIATE_KHR;
constexpr auto mailbox = VK_PRESENT_MODE_MAILBOX_KHR;
constexpr auto fifo = VK_PRESENT_MODE_FIFO_KHR;
constexpr auto relaxed = VK_PRESENT_MODE_FIFO_RELAXED_KHR;

struct Case {
    const char* name;
    std::vector<VkPresentModeKHR> offered;
    // Rows name just the switches they change; the rest keep their defaults, so changing a default
    // can change what other rows expect.
    PresentModeSettings settings;
    VkPresentModeKHR chosen;
    // Compared whole and in order, newlines included; an empty list demands that nothing is
    // reported.
    std::vector<std::string> lines;
};

const std::string no_mailbox =
    "nvn_vk: the GPU offers no mailbox present mode: FIFO (a frame waits for the next vblank: no "
    "tearing) instead of immediate; vsync = off asks for immediate\n";

// FIFO stands first in the offered lists, yet mailbox or immediate can win, so position does not
// decide. With {fifo, mailbox} and vsync off, immediate is asked for but not offered, so mailbox
// is taken with two lines: the request, then the fallback.
const Case cases[] = {
    {"mailbox by default", {fifo, mailbox, immediate}, {}, mailbox, {}},
    {"FIFO without mailbox", {fifo, immediate}, {}, fifo, {no_mailbox}},
    {"KS_VK_NOMAILBOX hides it",
     {fifo, mailbox},
     {.no_mailbox = true},
     fifo,
     {"nvn_vk: the GPU offers no mailbox present mode (KS_VK_NOMAILBOX=1, a test): FIFO (a frame "
      "waits for the next vblank: no tearing) instead of immediate; vsync = off asks for "
      "immediate\n"}},
    {"asked for immediate", {fifo, immediate}, {.asked = "immediate"}, immediate, {}},
    {"asked for mailbox that is not there",
     {fifo},
     {.asked = "mailbox"},
     fifo,
     {"nvn_vk: KS_VK_PRESENT=mailbox is not offered by the surface: using fifo\n",
      "nvn_vk: present mode fifo: the display's own refresh now also holds the presents (a second "
      "clock next to display's)\n"}},
    {"a word that is no mode",
     {fifo, mailbox},
     {.asked = "vsync"},
     mailbox,
     {"nvn_vk: KS_VK_PRESENT=vsync is not a mode (immediate, mailbox, fifo, fifo_relaxed): using "
      "mailbox\n"}},
    {"vsync off in graphics.ini",
     {fifo, mailbox, immediate},
     {.vsync = options::Vsync::off},
     immediate,
     {"nvn_vk: graphics.ini vsync = off: present mode immediate asked for\n"}},
    {"vsync off where immediate is missing",
     {fifo, mailbox},
     {.vsync = options::Vsync::off},
     mailbox,
     {"nvn_vk: graphics.ini vsync = off: present mode immediate asked for\n",
      "nvn_vk: KS_VK_PRESENT=immediate is not offered by the surface: using mailbox\n"}},
    {"KS_VK_PRESENT wins over graphics.ini",
     {fifo, relaxed, immediate},
     {.asked = "fifo_relaxed", .vsync = options::Vsync::off},
     relaxed,
     {"nvn_vk: present mode fifo_relaxed: the display's own refresh now also holds the presents "
      "(a second clock next to display's)\n"}},
};

TEST(PresentMode, FollowsTheSwitchesAndWhatTheSurfaceOffers) {
    for (const Case& c : cases) {
        const PresentModeChoice choice = choose_present_mode(c.offered, c.settings);
        EXPECT_EQ(choice.mode, c.chosen) << c.name;
        EXPECT_EQ(choice.lines, c.lines) << c.name;
    }
}

}  // namespace
}  // namespace ks::gfx::vk
