/*
 * Creates an image with its memory, hands out views of it, and records its layout changes, copies
 * and blits. An Image owns its handle, memory and cached views, and remembers one layout for all
 * its levels and layers, which each barrier takes as the old layout and then replaces. That record
 * follows the order of recording, so commands must reach the GPU in the order in which they were
 * recorded. image_copy brings both images to the transfer layouts itself, while image_blit expects
 * to find them there.
 */
#include "gfx/vulkan/images/image.h"

#include <fmt/format.h>
#include <atomic>
#include <cstring>

#include "gfx/vulkan/device/device.h"
#include "gfx/vulkan/device/failures.h"
#include "gfx/vulkan/images/formats.h"
#include "gfx/vulkan/images/framebuffers.h"

namespace ks::gfx::vk {

namespace {

// Serials start at 1, so 0 is free to mean no image. Relaxed order is enough, as the count has to
// be unique but orders no other memory.
std::uint64_t next_image_serial() {
    static std::atomic<std::uint64_t> made = 0;
    return made.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

// Gives the Vulkan layout and the accesses made in it. barrier uses the pair for both sides: as
// what must finish when the image leaves the layout, and as what must wait when it enters.
LayoutAccess layout_access(ImageLayout layout) {
    switch (layout) {
    // With no access to wait for, and as an old layout it lets the driver discard the contents.
    case ImageLayout::undefined: return {VK_IMAGE_LAYOUT_UNDEFINED, 0};
    case ImageLayout::general:
        return {VK_IMAGE_LAYOUT_GENERAL,
                VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT};
    case ImageLayout::color_attachment:
        return {VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT};
    case ImageLayout::depth_attachment:
        return {VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL,
                VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT |
                    VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT};
    // Read by depth tests and by shaders: a barrier out of it must wait for both.
    case ImageLayout::depth_read_only:
        return {VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL,
                VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_2_SHADER_READ_BIT};
    case ImageLayout::shader_read:
        return {VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_2_SHADER_READ_BIT};
    case ImageLayout::transfer_source:
        return {VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_2_TRANSFER_READ_BIT};
    case ImageLayout::transfer_destination:
        return {VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_ACCESS_2_TRANSFER_WRITE_BIT};
    }
    // Reached by a value that is none of the enumerators.
    return {VK_IMAGE_LAYOUT_UNDEFINED, 0};
}

VkExtent3D ImageInfo::level_extent(std::uint32_t level) const {
    // Each side halves per level and stops at 1: 256x16 at level 5 is 8x1, where the plain shift
    // would give a height of 0.
    return {std::max(extent.width >> level, 1u), std::max(extent.height >> level, 1u),
            std::max(extent.depth >> level, 1u)};
}

VkExtent3D ImageInfo::game_level_extent(std::uint32_t level) const {
    // An unscaled image has the game's own size. For a scaled one the levels are reckoned from the
    // game's size, not by dividing the scaled level, and the depth is 1.
    if (!scale.scaled)
        return level_extent(level);
    return {std::max(game.width >> level, 1u), std::max(game.height >> level, 1u), 1};
}

bool ViewKey::operator==(const ViewKey& other) const {
    return type == other.type && format == other.format && aspect == other.aspect &&
           base_level == other.base_level && levels == other.levels &&
           base_layer == other.base_layer && layers == other.layers && mode == other.mode &&
           std::memcmp(&swizzle, &other.swizzle, sizeof swizzle) == 0;
}

Image::Image(const Device& device, Allocator& allocator, const ImageInfo& info,
             Framebuffers* framebuffers, std::optional<TextureOrigin> origin)
    : Image(device, allocator, info, framebuffers, origin, ImageCalls{}) {}

Image::Image(const Device& device, Allocator& allocator, const ImageInfo& info, ImageCalls calls)
    : Image(device, allocator, info, nullptr, std::nullopt, calls) {}

// Both public constructors end here. Members that are references or are derived from info are set
// first; then the handle is made, since its memory requirements decide the allocation, and the
// memory is bound last, before any view can be created.
Image::Image(const Device& device, Allocator& allocator, const ImageInfo& info,
             Framebuffers* framebuffers, std::optional<TextureOrigin> origin, ImageCalls calls)
    : device_(device),
      allocator_(allocator),
      framebuffers_(framebuffers),
      info_(info),
      aspect_(aspect_of(info.format)),
      serial_(next_image_serial()) {
    const DeviceCalls& vk = device.calls();
    const VkImageCreateInfo create{.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO,
                                   .flags = info.flags,
                                   .imageType = info.type,
                                   .format = info.format,
                                   .extent = info.extent,
                                   .mipLevels = info.levels,
                                   .arrayLayers = info.layers,
                                   .samples = info.samples,
                                   .tiling = VK_IMAGE_TILING_OPTIMAL,
                                   .usage = info.usage,
                                   .sharingMode = VK_SHARING_MODE_EXCLUSIVE,
                                   .initialLayout = VK_IMAGE_LAYOUT_UNDEFINED};
    const VkResult made = vk.vkCreateImage(device.handle(), &create, nullptr, &image_);
    // With an origin the failure names the game's format and the sizes; without one, the check
    // below reports it under the caller's own call name.
    if (made != VK_SUCCESS && origin) {
        fatal(fmt::format(
            "vkCreateImage (NVN format 0x{:x} -> {}, target {}, {}x{}x{}, {} levels, {} layers, {} "
            "samples): {}",
            origin->nvn_format, int(info.format), origin->target, info.extent.width,
            info.extent.height, info.extent.depth, info.levels, info.layers, int(info.samples),
            result_name(made)));
    }
    check(made, calls.create);
    VkMemoryRequirements requirements{};
    vk.vkGetImageMemoryRequirements(device.handle(), image_, &requirements);
    memory_ =
        allocator.allocate(requirements, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, MemoryKind::images);
    check(vk.vkBindImageMemory(device.handle(), image_, memory_.memory, memory_.offset),
          calls.bind);
}

Image::~Image() {
    const DeviceCalls& vk = device_.calls();
    // Framebuffers go before the views they were made from, and views before the image. An image
    // that has made no attachment view is in no cached framebuffer, so the search through the
    // cache is spared.
    if (framebuffers_ && attached_) {
        std::vector<VkImageView> views;
        for (const View& view : views_)
            views.push_back(view.view);
        framebuffers_->forget(views);
    }
    for (const View& view : views_)
        vk.vkDestroyImageView(device_.handle(), view.view, nullptr);
    vk.vkDestroyImage(device_.handle(), image_, nullptr);
    // The memory goes back last, once no image is bound to it.
    allocator_.free(memory_);
}

void Image::barrier(VkCommandBuffer cmd, ImageLayout to) {
    // Vulkan limits barriers inside a render pass strictly, and a layout change there is not
    // allowed. The test is skipped when no pass tracker is set.
    if (passes_ && passes_->in_pass() && device_.debug_checks() != 0)
        fatal("debug: an image layout change inside a render pass");
    const LayoutAccess from_access = layout_access(layout_), to_access = layout_access(to);
    // Waits for all earlier commands and holds back all later ones, so that callers need not say
    // which stages use the image. The range covers every level and layer, which is what lets one
    // layout_ stand for the whole image.
    const VkImageMemoryBarrier2 image{
        .sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2,
        .srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
        .srcAccessMask = from_access.access,
        .dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
        .dstAccessMask = to_access.access,
        .oldLayout = from_access.layout,
        .newLayout = to_access.layout,
        .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
        .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
        .image = image_,
        .subresourceRange = {aspect_, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS}};
    const VkDependencyInfo dependency{.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO,
                                      .imageMemoryBarrierCount = 1,
                                      .pImageMemoryBarriers = &image};
    device_.calls().vkCmdPipelineBarrier2(cmd, &dependency);
    // A barrier that stays in the same layout orders accesses but is not counted as a change.
    if (to != layout_)
        ++layout_changes_;
    layout_ = to;
}

void Image::change_layout(VkCommandBuffer cmd, ImageLayout to) {
    // Skips the barrier when the layout already fits. That suits repeated reads; a write after a
    // write in the same layout still needs barrier itself.
    if (to != layout_)
        barrier(cmd, to);
}

VkImageView Image::view(const ViewKey& wanted, std::string_view call) {
    // The defaults are filled in before the search, so that a key with no format and one that
    // names the image's own format find the same view.
    ViewKey key = wanted;
    if (key.format == VK_FORMAT_UNDEFINED)
        key.format = info_.format;
    if (key.aspect == 0)
        key.aspect = aspect_;
    // Views live as long as the image, so a handle returned here stays valid until the destructor.
    for (const View& view : views_) {
        if (view.key == key)
            return view.view;
    }
    const VkImageViewCreateInfo create{
        .sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO,
        .image = image_,
        .viewType = key.type,
        .format = key.format,
        .components = key.swizzle,
        .subresourceRange = {key.aspect, key.base_level, key.levels, key.base_layer, key.layers}};
    VkImageView view = VK_NULL_HANDLE;
    const VkResult result =
        device_.calls().vkCreateImageView(device_.handle(), &create, nullptr, &view);
    // A caller that names its call has a failure reported under that name; an empty name gets the
    // detailed message below.
    if (!call.empty())
        check(result, call);
    if (result != VK_SUCCESS) {
        fatal(fmt::format(
            "vkCreateImageView (type {}, format {} of image format {}, levels "
            "{}+{}, layers {}+{} of {}, attach {}): {}",
            int(key.type), int(key.format), int(info_.format), key.base_level, key.levels,
            key.base_layer, key.layers, info_.layers, int(key.mode), result_name(result)));
    }
    // Tells the destructor that framebuffers may hold views of this image.
    if (key.mode == ViewKey::attachment)
        attached_ = true;
    views_.push_back({key, view});
    return view;
}

void image_copy(VkCommandBuffer cmd, const Device& device, Image& from, Image& to) {
    // The source may already be readable from an earlier copy and then needs nothing. The
    // destination gets its barrier in any case: two copies in a row both write in the transfer
    // layout, and the second must wait for the first.
    from.change_layout(cmd, ImageLayout::transfer_source);
    to.barrier(cmd, ImageLayout::transfer_destination);
    std::vector<VkImageCopy> regions;
    const ImageInfo& info = from.info();
    // Copies the levels that both images have: 5 levels into 3 gives three regions. Layers and
    // extents are taken from the source, so the destination must have at least as many layers and
    // be as large at each level.
    for (std::uint32_t level = 0; level < info.levels && level < to.info().levels; ++level) {
        regions.push_back({.srcSubresource = {from.aspect(), level, 0, info.layers},
                           .dstSubresource = {to.aspect(), level, 0, info.layers},
                           .extent = info.level_extent(level)});
    }
    device.calls().vkCmdCopyImage(cmd, from.handle(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                  to.handle(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                  std::uint32_t(regions.size()), regions.data());
}

// Records a blit between images that are already in the transfer source and destination layouts.
// Both are const here, so no layout is changed.
void image_blit(VkCommandBuffer cmd, const Device& device, const Image& from, const Image& to,
                const VkImageBlit& region, VkFilter filter) {
    constexpr VkImageAspectFlags both = VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;
    const auto blit = [&](const VkImageBlit& one, VkFilter with) {
        device.calls().vkCmdBlitImage(cmd, from.handle(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                      to.handle(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &one,
                                      with);
    };
    if (region.srcSubresource.aspectMask != both || region.dstSubresource.aspectMask != both) {
        const bool colour = region.srcSubresource.aspectMask == VK_IMAGE_ASPECT_COLOR_BIT;
        // Vulkan allows depth and stencil blits with the nearest filter alone, so the caller's
        // choice holds for colour.
        return blit(region, colour ? filter : VK_FILTER_NEAREST);
    }
    // Depth and stencil together are split into two blits of the same region, one for each aspect.
    for (const VkImageAspectFlags aspect :
         {VK_IMAGE_ASPECT_DEPTH_BIT, VK_IMAGE_ASPECT_STENCIL_BIT}) {
        VkImageBlit one = region;
        one.srcSubresource.aspectMask = one.dstSubresource.aspectMask = aspect;
        blit(one, VK_FILTER_NEAREST);
    }
}

bool can_blit(const Device& device, VkFormat format) {
    constexpr VkFormatFeatureFlags needed =
        VK_FORMAT_FEATURE_BLIT_SRC_BIT | VK_FORMAT_FEATURE_BLIT_DST_BIT;
    // Both bits are required, so one answer covers the format as source and as destination.
    // Comparing with needed matters: a plain non-zero test would accept either bit.
    return (device.format_properties(format).optimalTilingFeatures & needed) == needed;
}

VkFilter blit_filter(const Device& device, VkFormat format) {
    // The aspect is tested too, because a depth format may report linear filtering for sampling
    // and still must be blitted with nearest.
    const bool linear = aspect_of(format) == VK_IMAGE_ASPECT_COLOR_BIT &&
                        (device.format_properties(format).optimalTilingFeatures &
                         VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT);
    return linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
}

}  // namespace ks::gfx::vk
