/*
 * Keeps one copy image per render target and refreshes it in full at every call, so a draw can
 * sample what the target held just before. The image is made at the first call and kept until the
 * target's handle or shape changes; the copy commands are recorded outside any pass.
 */
#include "gfx/vulkan/replay/bindings/feedback_copies.h"

#include <vector>

namespace ks::gfx::vk {

namespace {

bool same_shape(const ImageInfo& a, const ImageInfo& b) {
    return a.type == b.type && a.format == b.format && a.extent.width == b.extent.width &&
           a.extent.height == b.extent.height && a.extent.depth == b.extent.depth &&
           a.levels == b.levels && a.layers == b.layers && a.samples == b.samples &&
           a.usage == b.usage && a.flags == b.flags;
}

}  // namespace

Image& FeedbackCopies::copy_of(Image& target) {
    // The map is keyed by the object's address, which a later image can take over; the stored
    // handle tells the two apart.
    Copy& copy = made_[&target];
    // Another image where one has gone: the old copy goes once the GPU is done with it.
    if (copy.image &&
        (copy.source != target.handle() || !same_shape(copy.image->info(), target.info())))
        stream_.retire([image = std::shared_ptr<Image>(std::move(copy.image))] {});
    // Also true after the retirement above, as the move left the pointer null.
    if (!copy.image) {
        copy.image = std::make_unique<Image>(device_, allocator_, target.info());
        copy.source = target.handle();
    }
    Image& made = *copy.image;
    const ImageInfo& info = target.info();
    VkCommandBuffer cmd = stream_.outside_pass();
    target.change_layout(cmd, ImageLayout::transfer_source);
    made.change_layout(cmd, ImageLayout::transfer_destination);
    std::vector<VkImageCopy> regions;
    for (std::uint32_t level = 0; level < info.levels; ++level)
        regions.push_back({.srcSubresource = {target.aspect(), level, 0, info.layers},
                           .dstSubresource = {made.aspect(), level, 0, info.layers},
                           .extent = info.level_extent(level)});
    device_.calls().vkCmdCopyImage(cmd, target.handle(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                   made.handle(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                   std::uint32_t(regions.size()), regions.data());
    // Only the copy becomes readable by shaders here; the target stays in the transfer source
    // layout.
    made.change_layout(cmd, ImageLayout::shader_read);
    return made;
}

}  // namespace ks::gfx::vk
