/*
 * Turns the game's description of a texture view into the key of a Vulkan view. view_key settles
 * the format first, then brings the first level and layer inside the image. An attachment returns
 * at that point, while sampled and storage views go on to a layer count that suits the view type,
 * a single aspect and the swizzle, which component translates one channel at a time. An empty
 * result means that the image cannot be viewed in the way asked for.
 */
#include "gfx/vulkan/images/view_keys.h"

#include <algorithm>

namespace ks::gfx::vk {
namespace {

constexpr std::uint32_t cube_faces = 6;

// The identity is spelled as such, so that views of the same texels share one key.
VkComponentSwizzle component(std::uint8_t source, int position, bool red_blue_swapped,
                             bool opaque) {
    constexpr std::uint8_t one = 1, red = 2, blue = 4, alpha = 5;
    // Both replacements must come before the identity test, since they change which channel is
    // read. With red and blue swapped, position 0 asking for red (2) becomes blue (4), which is
    // not 0 + 2, so the result is B and not the identity.
    if (red_blue_swapped && (source == red || source == blue))
        source = source == red ? blue : red;
    if (opaque && source == alpha)
        source = one;
    if (source == position + 2)
        return VK_COMPONENT_SWIZZLE_IDENTITY;
    switch (source) {
    case 1: return VK_COMPONENT_SWIZZLE_ONE;
    case 2: return VK_COMPONENT_SWIZZLE_R;
    case 3: return VK_COMPONENT_SWIZZLE_G;
    case 4: return VK_COMPONENT_SWIZZLE_B;
    case 5: return VK_COMPONENT_SWIZZLE_A;
    default: return VK_COMPONENT_SWIZZLE_ZERO;
    }
}

bool is_depth_or_stencil(VkFormat format) { return aspect_of(format) != VK_IMAGE_ASPECT_COLOR_BIT; }

}  // namespace

std::optional<ViewKey> view_key(const ImageInfo& image, const TextureDescription& texture,
                                const nvn_texture_view& view, VkImageViewType kind,
                                ViewKey::Mode mode, const FormatSupport& support,
                                VkFormat storage_format) {
    const VkImageAspectFlags aspect = aspect_of(image.format);
    ViewKey key{.format = image.format, .mode = mode};

    // Another colour format of the same image, where the texels need no work on the CPU.
    if (view.has(nvn_texture_view::sets_format) && view.format != texture.format &&
        aspect == VK_IMAGE_ASPECT_COLOR_BIT && !image.decode && !image.expand &&
        !image.red_blue_swapped) {
        const VulkanFormat other = vulkan_format(view.format, support);
        // The view's format has to pass the same tests as the image's own, because the texels stay
        // as they were stored. If it fails one, the view silently keeps the image's format.
        if (other && !other.decode && !other.expand && !other.substitute &&
            !other.red_blue_swapped && !other.opaque && !is_depth_or_stencil(other.format))
            key.format = other.format;
    }
    // Comes after the choice above, so a storage format given by the caller wins over the view's.
    if (mode == ViewKey::storage && storage_format != VK_FORMAT_UNDEFINED)
        key.format = storage_format;

    // A view's first level or layer past the image's starts at 0 instead, and a count that
    // reaches past the end takes the rest: a Vulkan view must lie inside its image.
    const auto first = [](int asked, std::uint32_t count) {
        return asked >= 0 && std::uint32_t(asked) < count ? std::uint32_t(asked) : 0u;
    };
    const auto count_from = [](std::uint32_t base, std::uint32_t asked, std::uint32_t count) {
        // Asking for 0 means the rest. With 4 levels, base 2 and 3 asked, 2 + 3 passes 4 and the
        // result is 2.
        return asked != 0 && base + asked <= count ? asked : count - base;
    };
    const bool three_d = image.type == VK_IMAGE_TYPE_3D;
    const std::uint32_t base_level = first(view.first_level(), image.levels);
    const std::uint32_t base_layer = three_d ? 0 : first(view.first_layer(), image.layers);
    if (mode == ViewKey::attachment) {
        if (three_d)
            return std::nullopt;
        key.type = VK_IMAGE_VIEW_TYPE_2D;
        // An attachment keeps the full aspect, depth and stencil together where the format has
        // both, unlike the sampled case below. It ignores `kind` and covers one level of one
        // layer.
        key.aspect = aspect;
        key.base_level = base_level;
        key.levels = 1;
        key.base_layer = base_layer;
        key.layers = 1;
        return key;
    }

    key.type = kind;
    key.base_level = base_level;
    key.levels = count_from(
        base_level, view.has(nvn_texture_view::sets_levels) ? view.level_count : 0, image.levels);
    key.base_layer = base_layer;
    const std::uint32_t asked = count_from(
        base_layer, view.has(nvn_texture_view::sets_layers) ? view.layer_count : 0, image.layers);
    // Fewer than six layers make no cube: the texture is a 2D array then.
    if ((kind == VK_IMAGE_VIEW_TYPE_CUBE || kind == VK_IMAGE_VIEW_TYPE_CUBE_ARRAY) &&
        asked < cube_faces)
        return std::nullopt;
    switch (kind) {
    case VK_IMAGE_VIEW_TYPE_CUBE: key.layers = cube_faces; break;
    case VK_IMAGE_VIEW_TYPE_CUBE_ARRAY:
        // Rounds down to whole cubes: 13 layers give 13 / 6 = 2 cubes, so 12 layers.
        key.layers = std::max(asked / cube_faces, 1u) * cube_faces;
        break;
    case VK_IMAGE_VIEW_TYPE_1D_ARRAY:
    case VK_IMAGE_VIEW_TYPE_2D_ARRAY: key.layers = std::max(asked, 1u); break;
    default: key.layers = 1;
    }

    if (aspect == VK_IMAGE_ASPECT_COLOR_BIT) {
        key.aspect = aspect;
    } else {
        // A shader reads either depth or stencil through one view, so a single aspect is picked
        // here. Mode 1 asks for stencil, the view's own mode goes before the texture's, and a
        // format with stencil alone gives stencil whatever the mode.
        const std::uint32_t mode_of_view = view.has(nvn_texture_view::sets_depth_stencil_mode)
                                               ? view.depth_stencil_mode
                                               : texture.depth_stencil_mode;
        key.aspect = mode_of_view == 1 || aspect == VK_IMAGE_ASPECT_STENCIL_BIT
                         ? VK_IMAGE_ASPECT_STENCIL_BIT
                         : VK_IMAGE_ASPECT_DEPTH_BIT;
    }
    const Swizzle swizzle =
        view.has(nvn_texture_view::sets_swizzle) ? view.swizzle : texture.swizzle;
    const bool swapped = image.red_blue_swapped, opaque = image.opaque;
    key.swizzle = {
        component(swizzle[0], 0, swapped, opaque), component(swizzle[1], 1, swapped, opaque),
        component(swizzle[2], 2, swapped, opaque), component(swizzle[3], 3, swapped, opaque)};
    return key;
}

}  // namespace ks::gfx::vk
