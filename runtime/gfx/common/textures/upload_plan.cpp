/*
 * Numbers the levels and layers of a texture as one sequence of pieces, and works out where each
 * lies in guest memory and how large it becomes in each upload mode.
 */
#include "gfx/common/textures/upload_plan.h"

#include <algorithm>

#include "gfx/texture/format.h"

namespace ks::gfx {

// A level of 100 x 60 texels with one slice takes 100 * 60 * 4 = 24000 bytes as RGBA8, and 25 * 15
// blocks of 16 bytes = 6000 as BC3.
std::uint64_t UploadPiece::size(UploadMode mode) const {
    if (mode == UploadMode::raw)
        return tight_size();
    // BC7 is the size of BC3.
    const std::uint32_t format =
        mode == UploadMode::rgba8 ? texture::format_rgba8 : texture::format_bc3;
    return texture::tex_format_info(format)->image_bytes(width, height) * slices;
}

UploadPlan::UploadPlan(const texture::Shape& shape)
    : shape(shape),
      layout(texture::tex_layout_init(shape)),
      levels(std::min(texture::nvn_texture_level_count(shape), layout.levels)) {}

UploadPiece UploadPlan::piece(std::uint64_t index) const {
    // With 5 levels, index 13 is level 3 of layer 2.
    const std::uint32_t level = index % levels, layer = index / levels;
    return {layout.level[level], level, layer, layout.offset_of(level, layer)};
}

std::uint64_t UploadPlan::size(UploadMode mode) const {
    std::uint64_t layer_size = 0;
    // The first `levels` pieces are those of layer 0, and the other layers have the same sizes.
    for (std::uint32_t level = 0; level < levels; ++level)
        layer_size += piece(level).size(mode);
    return layer_size * layout.layers;
}

// The key takes the level count of the shape, which can be greater than the plan's own `levels` if
// the layout has fewer.
texture::PackKey UploadPlan::pack_key(ByteView guest_bytes) const {
    return {.hash = texture::tex_key_hash(guest_bytes),
            .guest_size = guest_bytes.size(),
            .format = shape.format,
            .width = static_cast<std::uint32_t>(shape.width),
            .height = static_cast<std::uint32_t>(shape.height),
            .levels = texture::nvn_texture_level_count(shape),
            .layers = layout.layers};
}

}  // namespace ks::gfx
