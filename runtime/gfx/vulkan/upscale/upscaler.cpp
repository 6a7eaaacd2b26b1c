/*
 * Describes a renderer image to a vendor: the view covers the one aspect asked for, and `storage`
 * is read from the usage flags.
 */
#include "gfx/vulkan/upscale/upscaler.h"

namespace ks::gfx::vk {

VendorImage vendor_image(Image& image, VkImageAspectFlags aspect) {
    const ImageInfo& info = image.info();
    return {.image = image.handle(),
            .view = image.view({.aspect = aspect}),
            .format = info.format,
            .size = {info.extent.width, info.extent.height},
            .aspect = aspect,
            .storage = (info.usage & VK_IMAGE_USAGE_STORAGE_BIT) != 0};
}

}  // namespace ks::gfx::vk
