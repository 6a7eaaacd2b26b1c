/*
 * Computes where each mip level and layer of a texture lies in block-linear memory. The shape is
 * clamped to a usable extent, block sizes are chosen from it, and the levels are then placed one
 * after another, each padded to whole blocks. Alignment comes from the first level, and it sets
 * the distance between layers. Nothing here fails: values out of range are clamped or replaced by
 * a default.
 */
#include "gfx/texture/layout.h"

#include <algorithm>
#include <bit>

#include "gfx/texture/format.h"

namespace ks::texture {
namespace {

// Exponents: at most 16 GOBs in a block's height or depth, and a pitch in multiples of at most 32
// GOBs.
constexpr std::uint32_t max_block_log2 = 4;
constexpr std::uint32_t max_tile_width_log2 = 5;

// In texels, each at least 1. The depth counts slices of a 3D texture only, never layers.
struct Extent {
    std::uint32_t width, height, depth;
};

// Clamps while the value is still signed; a negative one would otherwise turn into a huge unsigned
// size.
std::uint32_t at_least_one(std::int32_t value) { return std::max(value, 1); }

Extent extent_of(const Shape& shape) {
    const bool one_row = shape.target == Target::tex_1d || shape.target == Target::array_1d;
    return {at_least_one(shape.width), one_row ? 1 : at_least_one(shape.height),
            shape.target == Target::tex_3d ? at_least_one(shape.depth) : 1};
}

// The bit width of the largest side is the length of a full chain: 256 gives 9 levels, from 256
// down to 1.
std::uint32_t levels_that_fit(std::int32_t requested, const Extent& extent) {
    return std::min<std::uint32_t>(
        at_least_one(requested),
        std::bit_width(std::max({extent.width, extent.height, extent.depth})));
}

bool has_mipmaps(Target target) {
    return target != Target::multisample_2d && target != Target::multisample_array_2d &&
           target != Target::rectangle && target != Target::buffer;
}

// The largest block, of 2^n units, that is at most one and a half times the size.
std::uint32_t block_log2_for(std::uint64_t size, std::uint32_t unit) {
    // For 40 rows and a unit of 8, 60 / 8 is 7, and the largest power of two within it is 4, so
    // the result is 2. The lower bound of 1 keeps a tiny size from giving an exponent below zero.
    const std::uint64_t units = std::max<std::uint64_t>((size + size / 2) / unit, 1);
    return std::min<std::uint32_t>(std::bit_width(units) - 1, max_block_log2);
}

// Halves the block while half of it still covers the surface.
void shrink_block(Surface& surface) {
    // With 40 rows, a block of 128 rows is halved to 64 and stays there, because 32 would not
    // cover them.
    while (surface.block_height_log2 > 0 &&
           (gob_rows << surface.block_height_log2) / 2 >= surface.rows)
        --surface.block_height_log2;
    while (surface.block_depth_log2 > 0 && (1u << surface.block_depth_log2) / 2 >= surface.slices)
        --surface.block_depth_log2;
}

// The pitch in GOBs, rounded up to a multiple of 2^exponent: 1100 bytes are 18 GOBs, and exponent
// 3 makes them 24. Rows narrower than one multiple, as in small levels, give 0 and keep their own
// width. The exponent is checked before it is used in a shift.
std::uint32_t tile_width_for(std::uint64_t row_bytes, std::uint32_t exponent) {
    const std::uint64_t gobs = divide_up(row_bytes, gob_width);
    if (exponent < 1 || exponent > max_tile_width_log2 || gobs < (1u << exponent))
        return 0;
    return align_up(gobs, 1u << exponent);
}

// Works on a copy, so the first level keeps its block size even where the alignment comes from a
// smaller one.
std::uint64_t alignment_of(Surface base, std::uint32_t tile_width_log2) {
    shrink_block(base);
    return gob_bytes << (base.block_height_log2 + base.block_depth_log2 +
                         (base.tile_width != 0 ? tile_width_log2 : 0));
}

}  // namespace

std::uint64_t Surface::gobs_across() const {
    return tile_width != 0 ? tile_width : divide_up(row_bytes, gob_width);
}

// A surface of 400 bytes by 40 rows, in blocks 4 GOBs high, takes 7 GOBs across and 64 rows: 28672
// bytes, against 16000 tight.
std::uint64_t Surface::padded_size() const {
    return gobs_across() * gob_width * align_up(rows, gob_rows << block_height_log2) *
           align_up(slices, 1u << block_depth_log2);
}

// Takes rows of format blocks, not of texels.
std::uint32_t tex_block_height(std::int32_t rows) {
    return block_log2_for(at_least_one(rows), gob_rows);
}

std::uint32_t nvn_texture_layer_count(const Shape& shape) {
    switch (shape.target) {
    case Target::array_1d:
    case Target::array_2d:
    case Target::multisample_array_2d:
    // For a cube array the depth already counts faces, and is not multiplied by six.
    case Target::cube_array: return at_least_one(shape.depth);
    case Target::cube: return 6;
    default: return 1;
    }
}

// Can differ from the count in tex_layout_init: the height counts even for 1D targets, and the
// sample count rather than the target rules out mipmaps.
std::uint32_t nvn_texture_level_count(const Shape& shape) {
    Extent extent = extent_of(shape);
    extent.height = at_least_one(shape.height);
    return shape.samples > 1 ? 1 : levels_that_fit(shape.levels, extent);
}

tex_layout tex_layout_init(const Shape& shape) {
    const tex_format* known = tex_format_info(shape.format);
    const tex_format& format = known ? *known : *tex_format_info(format_rgba8);
    const Extent extent = extent_of(shape);

    tex_layout layout{.format_known = known != nullptr,
                      .levels = std::min(levels_that_fit(shape.levels, extent),
                                         has_mipmaps(shape.target) ? max_levels : 1),
                      .layers = nvn_texture_layer_count(shape),
                      .block_depth_log2 = block_log2_for(extent.depth, 1)};
    // An explicit exponent wins. Otherwise the rule applies, except that a 3D texture stays at 0,
    // one GOB high.
    if (shape.block_height <= max_block_log2)
        layout.block_height_log2 = shape.block_height;
    else if (shape.target != Target::tex_3d)
        layout.block_height_log2 = tex_block_height(format.blocks_down(extent.height));

    for (std::uint32_t index = 0; index < layout.levels; ++index) {
        Level& level = layout.level[index];
        level.width = std::max(extent.width >> index, 1u);
        level.height = std::max(extent.height >> index, 1u);
        level.slices = std::max(extent.depth >> index, 1u);
        level.row_bytes = std::uint64_t{format.blocks_across(level.width)} * format.block_bytes;
        level.rows = format.blocks_down(level.height);
        level.tile_width = tile_width_for(level.row_bytes, shape.tile_width);
        level.block_height_log2 = layout.block_height_log2;
        level.block_depth_log2 = layout.block_depth_log2;
        // A texture with a single level keeps the chosen block size. The shrinking must come
        // before padded_size, which pads to these blocks.
        if (layout.levels > 1)
            shrink_block(level);
        level.offset = layout.chain_size;
        layout.chain_size += level.padded_size();
    }

    layout.alignment = alignment_of(layout.level[0], shape.tile_width);
    layout.layer_stride = align_up(layout.chain_size, layout.alignment);
    layout.total_size = layout.layer_stride * layout.layers;
    // Padding after a layer only serves to align the next one, so a single layer does without it.
    layout.storage_size = layout.layers == 1 ? layout.chain_size : layout.total_size;
    return layout;
}

}  // namespace ks::texture
