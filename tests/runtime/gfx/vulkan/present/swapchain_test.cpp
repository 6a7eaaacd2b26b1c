/*
 * Drives a Swapchain against the fixture's device and resizable surface and checks it through its
 * extent, counters and description. Construction and create() are separate steps, and
 * present_clear() may follow a create() that failed: it then counts a frame as not presented. The
 * last test uses no real presents but fills the held records by hand, then watches which listener
 * callbacks present_now() and present_late() make.
 */
#include "gfx/vulkan/present/swapchain.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "gfx/vulkan/device/failures.h"
#include "tests/runtime/gfx/vulkan/support/vulkan_test.h"

namespace ks::gfx::vk {
namespace {

using SwapchainTest = test::VulkanTest;

// Counts callbacks and does nothing else, so a test can tell a dropped present (cleared, not
// shown) from one that reached the screen.
struct CountingListener : PresentListener {
    int cleared = 0, shown = 0, armed = 0;
    void clear_planned_target() override { ++cleared; }
    void presented(bool) override { ++shown; }
    void arm_deadline() override { ++armed; }
};

constexpr float grey[4] = {0.5f, 0.5f, 0.5f, 1};

TEST_F(SwapchainTest, PresentsClearedImagesAndFollowsTheWindowsSize) {
    Swapchain swapchain(device(), {});
    ASSERT_TRUE(swapchain.create());
    EXPECT_EQ(swapchain.extent(), (Extent{320, 180}));
    EXPECT_GE(swapchain.images().size(), 3u);
    EXPECT_EQ(swapchain.views().size(), swapchain.images().size());
    for (int i = 0; i < 10; ++i)
        swapchain.present_clear(grey);
    EXPECT_EQ(swapchain.counters().presented, 10u);

    surface().resize({640, 360});
    // The new size is noticed inside the present: this one call remakes the swapchain and still
    // shows its frame.
    swapchain.present_clear(grey);
    EXPECT_EQ(swapchain.extent(), (Extent{640, 360}));
    EXPECT_EQ(swapchain.counters().remade, 1u);

    // Minimised, a window's surface says it is out of date; a headless one keeps its images.
    surface().resize({0, 0});
    swapchain.present_clear(grey);
    EXPECT_EQ(swapchain.extent(), (Extent{640, 360}));
    surface().resize({200, 100});
    swapchain.present_clear(grey);
    EXPECT_EQ(swapchain.extent(), (Extent{200, 100}));
    // 10 at the first size, then one each at 640x360, at zero area and at 200x100; the zero-area
    // present counts as shown but causes no remake, hence 2 below.
    EXPECT_EQ(swapchain.counters().presented, 13u);
    EXPECT_EQ(swapchain.counters().remade, 2u);
    swapchain.wait_clear_fence();
}

TEST_F(SwapchainTest, AWindowWithoutAreaHasNoSwapchain) {
    surface().resize({0, 0});
    Swapchain swapchain(device(), {});
    EXPECT_FALSE(swapchain.create());
    swapchain.present_clear(grey);
    EXPECT_EQ(swapchain.counters().not_presented, 1u);
    EXPECT_NE(swapchain.description().find("(the window has no area yet: created at the first "
                                           "present)"),
              std::string::npos);
    // The format it will be made with.
    EXPECT_NE(swapchain.description().find(
                  fmt::format(" format {},", static_cast<int>(swapchain.sdr_format()))),
              std::string::npos);
    // Without this the search above could pass on " format 0,", as VK_FORMAT_UNDEFINED is 0.
    EXPECT_NE(swapchain.sdr_format(), VK_FORMAT_UNDEFINED);
}

// A swapchain made again after the window closed finds its surface lost: no swapchain, a failure
// counted, and the host goes on.
TEST_F(SwapchainTest, ALostSurfaceIsAWindowThatClosed) {
    Swapchain swapchain(device(), {});
    ASSERT_TRUE(swapchain.create());
    swapchain.destroy();
    // The table belongs to the device, not to this swapchain, so the replaced entry is put back
    // before the checks.
    auto& calls = const_cast<InstanceCalls&>(device().instance_calls());
    const auto kept = calls.vkGetPhysicalDeviceSurfaceCapabilitiesKHR;
    calls.vkGetPhysicalDeviceSurfaceCapabilitiesKHR = [](VkPhysicalDevice, VkSurfaceKHR,
                                                         VkSurfaceCapabilitiesKHR*) -> VkResult {
        return VK_ERROR_SURFACE_LOST_KHR;
    };
    const std::uint64_t failures = failure_counts().call_failures;
    const bool made = swapchain.create();
    swapchain.present_clear(grey);
    calls.vkGetPhysicalDeviceSurfaceCapabilitiesKHR = kept;
    EXPECT_FALSE(made);
    EXPECT_FALSE(swapchain.exists());
    EXPECT_EQ(swapchain.counters().not_presented, 1u);
    // Two calls ran with the failing entry in place, create() and then present_clear(), and each
    // adds one failure; the count is taken relative to the value read before them.
    EXPECT_EQ(failure_counts().call_failures, failures + 2);
}

TEST_F(SwapchainTest, HeldPresentsOfAnOldSwapchainAreDroppedAndLateOnesWait) {
    Swapchain swapchain(device(), {});
    ASSERT_TRUE(swapchain.create());
    CountingListener listener;
    // The handle is made up and differs from the live swapchain's, which is what marks the record
    // as stale.
    swapchain.held(0) = {.pending = true, .swapchain = VkSwapchainKHR(0x1234)};
    swapchain.held(1) = {.pending = true, .generated_follows = true};
    swapchain.present_late(listener);  // record 0 still waits: nothing
    EXPECT_TRUE(swapchain.held(1).pending);
    swapchain.present_now(listener);  // made for another swapchain: dropped without a call
    EXPECT_FALSE(swapchain.held(0).pending);
    EXPECT_EQ(listener.cleared, 1);
    EXPECT_EQ(listener.shown, 0);
    // With record 0 gone, record 1 is no longer held back and is dropped in its turn.
    swapchain.present_late(listener);
    EXPECT_FALSE(swapchain.held(1).pending);
    EXPECT_EQ(listener.armed, 0);  // never shown, so no frame follows it
    EXPECT_EQ(swapchain.counters().presented, 0u);
}

}  // namespace
}  // namespace ks::gfx::vk
