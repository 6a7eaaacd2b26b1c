/*
 * Makes three one-texel images, 1D, 2D and 3D, and clears them to a fixed colour so that shaders
 * have something valid to sample where no texture is bound. The constructor records the clears and
 * leaves the images in the shader-read layout; view() then picks the image that can carry the
 * requested view type.
 */
#include "gfx/vulkan/images/null_images.h"

#include "gfx/vulkan/device/device.h"

namespace ks::gfx::vk {
namespace {

constexpr std::uint32_t cube_faces = 6;

// Extent, format and level count come from the ImageInfo defaults: a single RGBA8 texel with one
// level.
std::unique_ptr<Image> make(const Device& device, Allocator& allocator, VkImageType type,
                            std::uint32_t layers, VkImageCreateFlags flags) {
    const ImageInfo info{.type = type,
                         .layers = layers,
                         .usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
                         .flags = flags};
    return std::make_unique<Image>(device, allocator, info);
}

}  // namespace

// The 2D image has six layers and the cube flag because Vulkan demands both for a cube view; the
// same image also serves plain 2D and 2D array views, which show its first layer.
NullImages::NullImages(const Device& device, Allocator& allocator, CommandStream& stream)
    : cube_arrays_(device.features().core.features.imageCubeArray == VK_TRUE),
      one_d_(make(device, allocator, VK_IMAGE_TYPE_1D, 1, 0)),
      two_d_(make(device, allocator, VK_IMAGE_TYPE_2D, cube_faces,
                  VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT)),
      three_d_(make(device, allocator, VK_IMAGE_TYPE_3D, 1, 0)) {
    VkCommandBuffer cmd = stream.outside_pass();
    for (Image* image : {one_d_.get(), two_d_.get(), three_d_.get()}) {
        image->barrier(cmd, ImageLayout::transfer_destination);
        // Opaque black, as a unit without a texture reads on the OpenGL renderer.
        const VkClearColorValue black{.float32 = {0, 0, 0, 1}};
        const VkImageSubresourceRange all{VK_IMAGE_ASPECT_COLOR_BIT, 0, VK_REMAINING_MIP_LEVELS, 0,
                                          VK_REMAINING_ARRAY_LAYERS};
        device.calls().vkCmdClearColorImage(cmd, image->handle(),
                                            VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &black, 1, &all);
        image->change_layout(cmd, ImageLayout::shader_read);
    }
}

Image& NullImages::image(VkImageType type) {
    switch (type) {
    case VK_IMAGE_TYPE_1D: return *one_d_;
    case VK_IMAGE_TYPE_3D: return *three_d_;
    default: return *two_d_;
    }
}

// The image keeps each view it makes, so asking again for a type returns the same handle.
VkImageView NullImages::view(VkImageViewType type) {
    switch (type) {
    case VK_IMAGE_VIEW_TYPE_1D:
    case VK_IMAGE_VIEW_TYPE_1D_ARRAY: return one_d_->view({.type = type});
    case VK_IMAGE_VIEW_TYPE_3D: return three_d_->view({.type = type});
    case VK_IMAGE_VIEW_TYPE_CUBE_ARRAY:
        // Cube array views need a device feature; without it the caller gets a plain cube view.
        // With it, six layers make an array of one cube.
        if (!cube_arrays_)
            return two_d_->view({.type = VK_IMAGE_VIEW_TYPE_CUBE, .layers = cube_faces});
        return two_d_->view({.type = type, .layers = cube_faces});
    case VK_IMAGE_VIEW_TYPE_CUBE: return two_d_->view({.type = type, .layers = cube_faces});
    default: return two_d_->view({.type = type});
    }
}

}  // namespace ks::gfx::vk
