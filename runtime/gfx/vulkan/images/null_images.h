// The images bound where the game left a unit without a texture: 1 x 1 opaque black, one
// for each image type, with a view for every view type.
//
// Render thread only.
#pragma once

#include <memory>

#include "gfx/vulkan/frames/command_stream.h"
#include "gfx/vulkan/images/image.h"

namespace ks::gfx::vk {

class NullImages {
public:
    // Records their clears on the stream, which leaves them readable by shaders.
    NullImages(const Device& device, Allocator& allocator, CommandStream& stream);

    // One image of 1D, 2D (six layers, cube compatible) and 3D.
    Image& image(VkImageType type);
    // A view of the right image for each view type; a cube array view where the device lacks
    // them is the cube view.
    VkImageView view(VkImageViewType type);

private:
    bool cube_arrays_;
    std::unique_ptr<Image> one_d_, two_d_, three_d_;
};

}  // namespace ks::gfx::vk
