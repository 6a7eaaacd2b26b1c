/*
 * Works out from a texture's description how many bytes its storage takes and where a view begins
 * in it. Linear textures are settled here, by stride and height; the others go through shape() to
 * the layout code.
 */
#include "gfx/model/texture.h"

#include <algorithm>

#include "gfx/texture/format_desc.h"

namespace ks::gfx {

// The linear flags are dropped because both functions below deal with linear textures before they
// ask for a shape.
texture::Shape TextureDescription::shape() const {
    return {
        .target = target,
        .format = format,
        .width = width,
        .height = height,
        .depth = depth,
        .levels = levels,
        .samples = samples,
        .flags = flags & ~(texture_flag_linear | texture_flag_linear_render_target),
        .block_height = has_packaged_layout ? packaged_layout[0] : texture::automatic_block_height,
        .tile_width = has_packaged_layout ? packaged_layout[1] : std::uint8_t{0},
    };
}

TextureExtent nvn_texture_storage_size(const TextureDescription& description) {
    constexpr std::uint64_t size_of_unknown_format = 4096;
    const auto format = texture::nvn_format_info(description.format);
    if (!format)
        return {size_of_unknown_format, size_of_unknown_format};

    // Without a stride, 100 by 50 texels of 4 bytes take 400 * 50 = 20000 bytes. A negative width
    // counts as 0, a height below 1 as one row.
    if (description.linear()) {
        const std::uint64_t tight =
            format->block_bytes * std::max<std::int64_t>(description.width, 0);
        const std::uint64_t size = (description.stride != 0 ? description.stride : tight) *
                                   std::max(description.height, 1);
        return {size, size};
    }
    const texture::tex_layout layout = texture::tex_layout_init(description.shape());
    // A sample count of 0 means one sample here; multiplying by it would give a size of 0.
    const std::uint64_t samples = std::max(description.samples, 1);
    return {layout.total_size * samples, layout.storage_size * samples};
}

std::uint64_t nvn_texture_view_address(const TextureDescription& description,
                                       const nvn_texture_view& view) {
    if (description.linear())
        return 0;
    const texture::tex_layout layout = texture::tex_layout_init(description.shape());
    // A negative base becomes a huge unsigned number, -1 for instance 4294967295, and so fails the
    // range check below.
    const std::uint32_t level = view.first_level();
    const std::uint32_t layer = view.first_layer();
    return level < layout.levels && layer < layout.layers ? layout.offset_of(level, layer) : 0;
}

}  // namespace ks::gfx
