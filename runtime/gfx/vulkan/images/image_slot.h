// The renderer's own images (the upscaler's work images, the present path's extra images): 2D,
// one layer, one sample, made in the general layout with a view of all their levels and one of
// each of the first six levels.
//
// Render thread only.
#pragma once

#include <array>
#include <memory>

#include "gfx/vulkan/frames/command_stream.h"
#include "gfx/vulkan/images/image.h"

namespace ks::gfx::vk {

struct ImageSlot {
    static constexpr std::size_t level_views = 6;

    std::unique_ptr<Image> image;
    VkImageView all_levels = VK_NULL_HANDLE;
    // A level the image does not have is the all-levels view again.
    std::array<VkImageView, level_views> levels{};
};

// `storage` adds storage use. The layout change is recorded on the stream.
ImageSlot image_create(const Device& device, Allocator& allocator, CommandStream& stream,
                       VkFormat format, VkExtent2D size, std::uint32_t levels, bool storage);

}  // namespace ks::gfx::vk
