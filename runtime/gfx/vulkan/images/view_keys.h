// Which Vulkan view a binding or a pass asks for: the texture's view, as the game describes it,
// turned into a view key of the texture's image. Pure.
#pragma once

#include <optional>

#include "gfx/model/texture.h"
#include "gfx/vulkan/images/formats.h"
#include "gfx/vulkan/images/image.h"

namespace ks::gfx::vk {

// `kind` is the view type a shader binding has; `mode` is sampled, an attachment, or storage in a
// format of its own (`storage_format`, else the image's). Nothing for what the renderer cannot
// show: a 3D texture as a render target.
std::optional<ViewKey> view_key(const ImageInfo& image, const TextureDescription& texture,
                                const nvn_texture_view& view, VkImageViewType kind,
                                ViewKey::Mode mode, const FormatSupport& support,
                                VkFormat storage_format = VK_FORMAT_UNDEFINED);

}  // namespace ks::gfx::vk
