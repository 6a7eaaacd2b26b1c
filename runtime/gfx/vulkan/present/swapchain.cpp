/*
 * Makes and tears down the window's swapchain, shows cleared images by a path of its own, and
 * issues pictures that the present job recorded earlier. create() picks size, image count and
 * format from what the surface offers, and destroy() must come before the next create(). The clear
 * path makes the swapchain again by itself, while queue_present() raises a flag for its caller to
 * act on. Semaphores, fence and command buffer of the clear path stay while swapchains come and
 * go.
 */
#include "gfx/vulkan/present/swapchain.h"

#include <fmt/format.h>
#include <algorithm>

#include "core/trace.h"
#include "gfx/vulkan/device/failures.h"
#include "gfx/vulkan/frames/barriers.h"

namespace ks::gfx::vk {
namespace {

constexpr std::uint32_t present_mode_room = 16;
// Both limits are in nanoseconds, 1 second and 5 seconds, so that a stuck window or GPU ends in a
// reported failure rather than an endless wait.
constexpr std::uint64_t acquire_limit_ns = 1'000'000'000;
constexpr std::uint64_t clear_fence_limit_ns = 5'000'000'000;

std::vector<VkPresentModeKHR> offered_modes(const Device& device) {
    // Vulkan takes count as the room in the array and returns the number written, so one call
    // does. A surface with more than 16 modes answers VK_INCOMPLETE, and the first 16 are used.
    std::uint32_t count = present_mode_room;
    std::vector<VkPresentModeKHR> modes(count);
    const VkResult result = device.instance_calls().vkGetPhysicalDeviceSurfacePresentModesKHR(
        device.gpu(), device.surface(), &count, modes.data());
    if (result != VK_SUCCESS && result != VK_INCOMPLETE)
        check_failed("vkGetPhysicalDeviceSurfacePresentModesKHR", result);
    modes.resize(count);
    return modes;
}

}  // namespace

// Makes what the clear path needs but no swapchain, since the window may have no area yet. The
// per-image semaphores come in create(), once the image count is known.
Swapchain::Swapchain(const Device& device, PresentModeSettings settings)
    : device_(device), vk_(device.calls()) {
    choose_present_mode(settings);
    // The reset flag is required because record_clear() resets the one command buffer by itself,
    // not the whole pool.
    const VkCommandPoolCreateInfo pool{.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO,
                                       .flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT,
                                       .queueFamilyIndex = device.queue_family()};
    check(vk_.vkCreateCommandPool(device.handle(), &pool, nullptr, &pool_), "vkCreateCommandPool");
    const VkCommandBufferAllocateInfo buffer{
        .sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO,
        .commandPool = pool_,
        .level = VK_COMMAND_BUFFER_LEVEL_PRIMARY,
        .commandBufferCount = 1};
    check(vk_.vkAllocateCommandBuffers(device.handle(), &buffer, &clear_cmd_),
          "vkAllocateCommandBuffers");
    const VkSemaphoreCreateInfo semaphore{.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    check(vk_.vkCreateSemaphore(device.handle(), &semaphore, nullptr, &acquired_),
          "vkCreateSemaphore");
    // The fence starts unsignalled, which agrees with clear_pending_ being false: nothing waits on
    // it before a submission that signals it.
    const VkFenceCreateInfo fence{.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    check(vk_.vkCreateFence(device.handle(), &fence, nullptr, &clear_fence_), "vkCreateFence");
}

Swapchain::~Swapchain() {
    // The swapchain goes first, with its wait for the device, so that the objects below are no
    // longer in use by work of that swapchain. The second fence wait returns at once if destroy()
    // has already done it.
    destroy();
    wait_clear_fence();
    for (VkSemaphore cleared : cleared_)
        vk_.vkDestroySemaphore(device_.handle(), cleared, nullptr);
    vk_.vkDestroyFence(device_.handle(), clear_fence_, nullptr);
    vk_.vkDestroySemaphore(device_.handle(), acquired_, nullptr);
    vk_.vkFreeCommandBuffers(device_.handle(), pool_, 1, &clear_cmd_);
    vk_.vkDestroyCommandPool(device_.handle(), pool_, nullptr);
}

void Swapchain::choose_present_mode(const PresentModeSettings& settings) {
    // The vk:: is needed, as the member of the same name hides the free function. The mode is read
    // when a swapchain is created, so one that exists keeps its old mode until it is made again.
    const PresentModeChoice choice = vk::choose_present_mode(offered_modes(device_), settings);
    for (const std::string& line : choice.lines)
        core::console_write(line);
    mode_ = choice.mode;
}

bool Swapchain::choose_srgb(bool srgb) {
    const SurfaceFormats& formats = device_.surface_formats();
    // Compares the formats rather than the flags: where the surface has no sRGB format, both sides
    // are the plain SDR one and the answer is false, though the wish is still stored. The caller
    // makes the swapchain again on true; nothing is destroyed here.
    const VkFormat before =
        srgb_ && formats.sdr_srgb.format ? formats.sdr_srgb.format : formats.sdr.format;
    srgb_ = srgb;
    const VkFormat after =
        srgb && formats.sdr_srgb.format ? formats.sdr_srgb.format : formats.sdr.format;
    if (before == after)
        return false;
    core::buffered_printf("nvn_vk: swapchain format %d (the window texture's colour class)\n",
                          static_cast<int>(after));
    return true;
}

VkFormat Swapchain::sdr_format() const {
    const SurfaceFormats& formats = device_.surface_formats();
    return srgb_ && formats.sdr_srgb.format ? formats.sdr_srgb.format : formats.sdr.format;
}

// Expects no swapchain to exist, as it overwrites the handle and passes no old swapchain to
// Vulkan. False covers a window without area and a lost surface; other failed calls go to check().
bool Swapchain::create() {
    // A lost surface is the news of a closed window, as at an acquire or a present: no swapchain,
    // and the host goes on to its end.
    VkSurfaceCapabilitiesKHR caps;
    const VkResult asked = device_.instance_calls().vkGetPhysicalDeviceSurfaceCapabilitiesKHR(
        device_.gpu(), device_.surface(), &caps);
    if (asked == VK_ERROR_SURFACE_LOST_KHR) {
        report_call_failure("vkGetPhysicalDeviceSurfaceCapabilitiesKHR", asked);
        return false;
    }
    check(asked, "vkGetPhysicalDeviceSurfaceCapabilitiesKHR");
    const Extent client = device_.surface_source().client_size();
    // A current extent of 0xFFFFFFFF means that the surface takes its size from the swapchain, so
    // the window's own drawable size is used.
    Extent extent = caps.currentExtent.width == 0xFFFFFFFF
                        ? client
                        : Extent{caps.currentExtent.width, caps.currentExtent.height};
    // A maximum of 0 is taken as no limit. With limits 1 to 4096, a side of 5000 becomes 4096.
    auto fit = [](std::uint32_t side, std::uint32_t low, std::uint32_t high) {
        side = std::max(side, low);
        return high ? std::min(side, high) : side;
    };
    // A window without area wins over whatever the surface reports. A side of 0 also skips the fit
    // below, which would otherwise raise it to the minimum and hide that there is nothing to show.
    if (!client.has_area())
        extent = {};
    extent.width =
        extent.width ? fit(extent.width, caps.minImageExtent.width, caps.maxImageExtent.width) : 0;
    extent.height = extent.height
                        ? fit(extent.height, caps.minImageExtent.height, caps.maxImageExtent.height)
                        : 0;
    if (!extent.has_area())
        return false;
    if (!(caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_DST_BIT))
        missing("a surface whose images cannot be cleared by a transfer (no TRANSFER_DST usage)");

    // One image more than the minimum, and at least three, unless the surface allows fewer. A
    // minimum of 2 gives 3, a minimum of 3 gives 4, and a maximum of 2 brings it down to 2. A
    // maximum of 0 means no limit.
    std::uint32_t count = std::max(caps.minImageCount + 1, 3u);
    if (caps.maxImageCount)
        count = std::min(count, caps.maxImageCount);
    const SurfaceFormats& formats = device_.surface_formats();
    // SDR is set first and replaced if the wanted HDR class has a format, so colour_class_ tells
    // what the images really are, while wanted_class_ keeps the wish for the next swapchain.
    colour_class_ = ColourClass::sdr;
    format_ = srgb_ && formats.sdr_srgb.format ? formats.sdr_srgb : formats.sdr;
    if (wanted_class_ == ColourClass::hdr10 && formats.hdr10.format) {
        colour_class_ = ColourClass::hdr10;
        format_ = formats.hdr10;
    } else if (wanted_class_ == ColourClass::scrgb && formats.scrgb.format) {
        colour_class_ = ColourClass::scrgb;
        format_ = formats.scrgb;
    }
    // Reading images back is optional, unlike clearing them: usage the surface does not support
    // must not be asked for, and copies_out() tells others whether it was.
    transfer_source_ = (caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_SRC_BIT) != 0;
    const VkSwapchainCreateInfoKHR info{
        .sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR,
        .surface = device_.surface(),
        .minImageCount = count,
        .imageFormat = format_.format,
        .imageColorSpace = format_.colorSpace,
        .imageExtent = {extent.width, extent.height},
        .imageArrayLayers = 1,
        .imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                      (transfer_source_ ? VK_IMAGE_USAGE_TRANSFER_SRC_BIT : 0u),
        .imageSharingMode = VK_SHARING_MODE_EXCLUSIVE,
        .preTransform = caps.currentTransform,
        .compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR,
        .presentMode = mode_,
        .clipped = VK_TRUE};
    const VkResult made = vk_.vkCreateSwapchainKHR(device_.handle(), &info, nullptr, &swapchain_);
    if (made == VK_ERROR_SURFACE_LOST_KHR) {
        report_call_failure("vkCreateSwapchainKHR", made);
        // Puts the handle back to null so that exists() answers false after the failure.
        swapchain_ = VK_NULL_HANDLE;
        return false;
    }
    check(made, "vkCreateSwapchainKHR");
    // The count is asked for again because the driver may make more images than the minimum
    // requested.
    std::uint32_t images = 0;
    check(vk_.vkGetSwapchainImagesKHR(device_.handle(), swapchain_, &images, nullptr),
          "vkGetSwapchainImagesKHR");
    images_.resize(images);
    check(vk_.vkGetSwapchainImagesKHR(device_.handle(), swapchain_, &images, images_.data()),
          "vkGetSwapchainImagesKHR");
    make_views();

    // Kept from one swapchain to the next: a present's wait semaphore is known free only once a
    // later acquire of its image says so, which never comes for the images of a swapchain gone.
    const VkSemaphoreCreateInfo semaphore{.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    // The list grows and never shrinks: going from four images to three leaves four semaphores,
    // and the first three are used.
    while (cleared_.size() < images_.size()) {
        VkSemaphore cleared = VK_NULL_HANDLE;
        check(vk_.vkCreateSemaphore(device_.handle(), &semaphore, nullptr, &cleared),
              "vkCreateSemaphore");
        cleared_.push_back(cleared);
    }

    // extent_ survives destroy(), which lets a new swapchain be compared with the one before it.
    // The first creation prints no resize line.
    if (extent_.has_area() && !(extent_ == extent))
        core::buffered_printf("nvn_vk: swapchain resized %ux%u -> %ux%u\n", extent_.width,
                              extent_.height, extent.width, extent.height);
    extent_ = extent;
    // Kept apart from the extent, which may have been clamped. If a window 5000 wide gets images
    // 4096 wide, comparing the window with the extent would make the swapchain again at every
    // present.
    window_size_ = client.has_area() ? client : extent;
    return true;
}

// views_[i] belongs to images_[i], so an acquired image index serves for both. The views use the
// swapchain's own format.
void Swapchain::make_views() {
    views_.resize(images_.size());
    for (std::size_t i = 0; i < images_.size(); ++i) {
        const VkImageViewCreateInfo info{
            .sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO,
            .image = images_[i],
            .viewType = VK_IMAGE_VIEW_TYPE_2D,
            .format = format_.format,
            .subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1}};
        check(vk_.vkCreateImageView(device_.handle(), &info, nullptr, &views_[i]),
              "vkCreateImageView(V.device, &vi, NULL, &V.views[index])");
    }
}

void Swapchain::destroy() {
    if (!swapchain_)
        return;
    // The fence covers the clear submission and the idle wait covers other work on the device. A
    // failed idle wait is reported and the teardown goes on.
    wait_clear_fence();
    const VkResult idle = vk_.vkDeviceWaitIdle(device_.handle());
    if (idle != VK_SUCCESS)
        report_call_failure("vkDeviceWaitIdle", idle);
    // Views go before the swapchain whose images they show. The images belong to the swapchain and
    // are just forgotten, not destroyed one by one.
    for (VkImageView view : views_)
        vk_.vkDestroyImageView(device_.handle(), view, nullptr);
    views_.clear();
    images_.clear();
    vk_.vkDestroySwapchainKHR(device_.handle(), swapchain_, nullptr);
    swapchain_ = VK_NULL_HANDLE;
}

void Swapchain::wait_clear_fence() {
    // Waiting without a submission would run into the full five seconds, as nothing would signal
    // the fence. The pending flag makes repeated calls harmless.
    if (!clear_pending_)
        return;
    clear_pending_ = false;
    VkResult result =
        vk_.vkWaitForFences(device_.handle(), 1, &clear_fence_, VK_TRUE, clear_fence_limit_ns);
    if (result != VK_SUCCESS) {
        report_call_failure("vkWaitForFences", result);
        return;
    }
    result = vk_.vkResetFences(device_.handle(), 1, &clear_fence_);
    if (result != VK_SUCCESS)
        report_call_failure("vkResetFences", result);
}

// Shows one image from start to end: settle the previous clear, fit the swapchain to the window,
// acquire, record, submit, present. A swapchain found stale after the present is destroyed at once
// and made again by the next call.
void Swapchain::present_clear(const float (&colour)[4]) {
    // The command buffer and the acquire semaphore are shared by all clear presents, so the
    // previous submission must be done with them before they are used again.
    wait_clear_fence();
    const Extent client = device_.surface_source().client_size();
    if (exists() && client.has_area() && !(client == window_size_)) {
        destroy();
        ++counters_.remade;
    }
    if (!exists() && !create()) {
        ++counters_.not_presented;
        return;
    }
    std::uint32_t index = 0;
    VkResult result = vk_.vkAcquireNextImageKHR(device_.handle(), swapchain_, acquire_limit_ns,
                                                acquired_, VK_NULL_HANDLE, &index);
    // An out-of-date answer gave no image, so the swapchain is made again and the acquire tried
    // once more. A second such answer counts as a failure, which keeps a window being resized from
    // looping here.
    if (result == VK_ERROR_OUT_OF_DATE_KHR) {
        destroy();
        ++counters_.remade;
        if (!create()) {
            ++counters_.not_presented;
            return;
        }
        result = vk_.vkAcquireNextImageKHR(device_.handle(), swapchain_, acquire_limit_ns,
                                           acquired_, VK_NULL_HANDLE, &index);
    }
    if (result != VK_SUCCESS && result != VK_SUBOPTIMAL_KHR) {
        report_call_failure("vkAcquireNextImageKHR", result);
        ++counters_.not_presented;
        return;
    }
    // Suboptimal still delivers a usable image. It is shown first and the swapchain replaced after
    // the present; result is overwritten before then, so the answer is kept here.
    const bool suboptimal = result == VK_SUBOPTIMAL_KHR;
    record_clear(images_[index], colour);

    // The clear is a transfer, so that is the stage that has to wait for the acquired image. The
    // first barrier in record_clear() starts from the same stage, which puts its layout change
    // after the wait.
    const VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_TRANSFER_BIT;
    const VkSubmitInfo submit{.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO,
                              .waitSemaphoreCount = 1,
                              .pWaitSemaphores = &acquired_,
                              .pWaitDstStageMask = &wait_stage,
                              .commandBufferCount = 1,
                              .pCommandBuffers = &clear_cmd_,
                              .signalSemaphoreCount = 1,
                              .pSignalSemaphores = &cleared_[index]};
    result = vk_.vkQueueSubmit(device_.queue(), 1, &submit, clear_fence_);
    if (result != VK_SUCCESS) {
        report_call_failure("vkQueueSubmit", result);
        ++counters_.not_presented;
        return;
    }
    // Set after a successful submission, since that is what signals the fence.
    clear_pending_ = true;
    const VkPresentInfoKHR present{.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR,
                                   .waitSemaphoreCount = 1,
                                   .pWaitSemaphores = &cleared_[index],
                                   .swapchainCount = 1,
                                   .pSwapchains = &swapchain_,
                                   .pImageIndices = &index};
    result = vk_.vkQueuePresentKHR(device_.queue(), &present);
    // Counts the attempt whatever the answer; reached counts those that Vulkan accepted. An
    // out-of-date present therefore adds to the first and not to the second.
    ++counters_.presented;
    if (result == VK_SUCCESS || result == VK_SUBOPTIMAL_KHR)
        ++counters_.reached;
    if (suboptimal || result == VK_SUBOPTIMAL_KHR || result == VK_ERROR_OUT_OF_DATE_KHR) {
        destroy();
        ++counters_.remade;
    } else if (result != VK_SUCCESS) {
        report_call_failure("vkQueuePresentKHR", result);
    }
}

void Swapchain::record_clear(VkImage image, const float (&colour)[4]) {
    if (const VkResult r = vk_.vkResetCommandBuffer(clear_cmd_, 0); r != VK_SUCCESS)
        report_call_failure("vkResetCommandBuffer", r);
    const VkCommandBufferBeginInfo begin{.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO,
                                         .flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT};
    if (const VkResult r = vk_.vkBeginCommandBuffer(clear_cmd_, &begin); r != VK_SUCCESS)
        report_call_failure("vkBeginCommandBuffer", r);

    // The undefined old layout drops the previous contents, which is fine as the clear covers the
    // whole image, and works for images never used before.
    record_colour_image_barrier(vk_, clear_cmd_, image, VK_IMAGE_LAYOUT_UNDEFINED,
                                VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                VK_PIPELINE_STAGE_2_TRANSFER_BIT, 0,
                                VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT);
    VkClearColorValue value;
    std::copy(std::begin(colour), std::end(colour), value.float32);
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vk_.vkCmdClearColorImage(clear_cmd_, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &value, 1,
                             &range);
    // Presenting requires this layout. No later access is named, because the semaphore signalled
    // by the submission orders the present after it.
    record_colour_image_barrier(vk_, clear_cmd_, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, VK_PIPELINE_STAGE_2_TRANSFER_BIT,
                                VK_ACCESS_2_TRANSFER_WRITE_BIT,
                                VK_PIPELINE_STAGE_2_BOTTOM_OF_PIPE_BIT, 0);
    if (const VkResult r = vk_.vkEndCommandBuffer(clear_cmd_); r != VK_SUCCESS)
        report_call_failure("vkEndCommandBuffer", r);
}

// Also counts the picture as reached, so it must be called once per picture. The first call has no
// earlier time to measure from; presents at 0, 16 and 50 ms leave a longest gap of 34 ms.
void Swapchain::note_present_time() {
    const auto now = std::chrono::steady_clock::now();
    if (timing_.last != std::chrono::steady_clock::time_point{})
        timing_.longest = std::max(timing_.longest, now - timing_.last);
    timing_.last = now;
    ++counters_.reached;
}

void Swapchain::queue_present(int index, PresentListener& listener, PacerNote note) {
    HeldPresent& record = held_[index];
    if (!record.pending)
        return;
    // Cleared before anything else, so a record is issued at most once, even if its picture is
    // dropped below. The listener's planned target is cleared for record 0 in that case too.
    record.pending = false;
    if (index == 0)
        listener.clear_planned_target();
    // A record filled for an earlier swapchain names an image that is gone, so the handles must
    // match.
    if (record.swapchain && record.swapchain == swapchain_) {
        const VkPresentInfoKHR present{.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR,
                                       .waitSemaphoreCount = 1,
                                       .pWaitSemaphores = &record.wait,
                                       .swapchainCount = 1,
                                       .pSwapchains = &swapchain_,
                                       .pImageIndices = &record.image};
        if (record.frame && note == PacerNote::before_present)
            listener.presented(record.fight);
        const VkResult result = vk_.vkQueuePresentKHR(device_.queue(), &present);
        if (record.frame && note == PacerNote::after_present)
            listener.presented(record.fight);
        // The flag is raised rather than the swapchain destroyed here, as that would drop a
        // picture still held in record 1. A suboptimal answer from the acquire counts as well,
        // even if the present itself succeeded.
        if (result == VK_ERROR_OUT_OF_DATE_KHR || result == VK_SUBOPTIMAL_KHR || record.suboptimal)
            remake_ = true;
        else if (result != VK_SUCCESS)
            report_call_failure("vkQueuePresentKHR", result);
        // A record timed when it was held has been counted already; noting it again would count
        // one picture twice.
        if (!record.timed && (result == VK_SUCCESS || result == VK_SUBOPTIMAL_KHR))
            note_present_time();
        // The deadline is armed whatever the present answered, as the game's frame still waits in
        // record 1.
        if (record.generated_follows)
            listener.arm_deadline();
    }
    // Otherwise the swapchain was made again since the picture was recorded: it is dropped.
}

std::string Swapchain::description() const {
    // Without a swapchain the image count is 0 and the format is the SDR one; an HDR class wanted
    // for later does not show.
    return fmt::format(
        "nvn_vk: swapchain {}x{}, {} images, format {}, present mode {}{}\n", extent_.width,
        extent_.height, images_.size(), static_cast<int>(exists() ? format_.format : sdr_format()),
        present_mode_name(mode_),
        exists() ? "" : " (the window has no area yet: created at the first present)");
}

}  // namespace ks::gfx::vk
