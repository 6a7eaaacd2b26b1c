/*
 * Builds a ready-to-use image with its views, which belong to the image and go with it.
 */
#include "gfx/vulkan/images/image_slot.h"

namespace ks::gfx::vk {

// A level count of 0 is taken as 1.
ImageSlot image_create(const Device& device, Allocator& allocator, CommandStream& stream,
                       VkFormat format, VkExtent2D size, std::uint32_t levels, bool storage) {
    ImageInfo info{
        .format = format, .extent = {size.width, size.height, 1}, .levels = std::max(levels, 1u)};
    if (storage)
        info.usage |= VK_IMAGE_USAGE_STORAGE_BIT;
    ImageSlot slot{.image = std::make_unique<Image>(device, allocator, info)};
    slot.image->change_layout(stream.outside_pass(), ImageLayout::general);
    slot.all_levels = slot.image->view({});
    for (std::uint32_t level = 0; level < ImageSlot::level_views; ++level) {
        // With three levels, entries 0 to 2 get their own views and 3 to 5 repeat the all-levels
        // view, so no entry is null.
        slot.levels[level] = level < info.levels
                                 ? slot.image->view({.base_level = level, .levels = 1})
                                 : slot.all_levels;
    }
    return slot;
}

}  // namespace ks::gfx::vk
