// Where the levels and layers of a texture lie in the GPU's block-linear layout.
//
// A GOB is 64 bytes by 8 rows, where a row is a row of the format's blocks. GOBs are stacked into
// layout blocks 2^h high and 2^d deep, which follow each other across, then down, then in depth.
#pragma once

#include <array>
#include <cstdint>

namespace ks::texture {

constexpr std::uint32_t gob_width = 64;
constexpr std::uint32_t gob_rows = 8;
constexpr std::uint32_t gob_bytes = gob_width * gob_rows;
constexpr std::uint32_t max_levels = 16;
constexpr std::uint32_t automatic_block_height = ~0u;

enum class Target : std::int32_t {
    tex_1d,
    tex_2d,
    tex_3d,
    array_1d,
    array_2d,
    multisample_2d,
    multisample_array_2d,
    rectangle,
    cube,
    cube_array,
    buffer,
};

// A texture as the game describes it. Values out of range are clamped by those who read them.
struct Shape {
    Target target = Target::tex_2d;
    std::uint32_t format = 0;
    std::int32_t width = 1;
    std::int32_t height = 1;
    std::int32_t depth = 1;  // of a 3D texture; the layer count of an array
    std::int32_t levels = 1;
    std::int32_t samples = 0;
    std::uint32_t flags = 0;
    // Both are exponents, from a packaged layout. A block height above 4 leaves it to the rule.
    std::uint32_t block_height = automatic_block_height;
    std::uint8_t tile_width = 0;
};

// One level of one layer, as far as the placement of its bytes goes.
struct Surface {
    std::uint64_t row_bytes = 0;
    std::uint32_t rows = 0;
    std::uint32_t slices = 1;
    std::uint32_t tile_width = 0;  // the pitch in GOBs; 0 when the row bytes decide it
    std::uint32_t block_height_log2 = 0;
    std::uint32_t block_depth_log2 = 0;

    std::uint64_t gobs_across() const;
    std::uint64_t padded_size() const;                                      // block-linear
    std::uint64_t tight_size() const { return row_bytes * rows * slices; }  // deswizzled
};

struct Level : Surface {
    std::uint32_t width = 0;  // in texels, as is the height; the depth is `slices`
    std::uint32_t height = 0;
    std::uint64_t offset = 0;  // within a layer
};

struct tex_layout {
    bool format_known = false;  // an unknown format is laid out as RGBA8
    std::uint32_t levels = 0;
    std::uint32_t layers = 0;
    std::uint32_t block_height_log2 = 0;
    std::uint32_t block_depth_log2 = 0;
    std::array<Level, max_levels> level;
    std::uint64_t chain_size = 0;  // all the levels of one layer
    std::uint64_t layer_stride = 0;
    std::uint64_t total_size = 0;
    std::uint64_t storage_size = 0;  // the total size, but a single layer is not padded
    std::uint64_t alignment = 0;

    std::uint64_t offset_of(std::uint32_t level_index, std::uint32_t layer) const {
        return layer * layer_stride + level[level_index].offset;
    }
};

tex_layout tex_layout_init(const Shape& shape);

// The block-height exponent that the GPU's rule gives a level of so many rows.
std::uint32_t tex_block_height(std::int32_t rows);

std::uint32_t nvn_texture_layer_count(const Shape& shape);

// The levels that a renderer gives the texture: those asked for, as far as its size allows.
std::uint32_t nvn_texture_level_count(const Shape& shape);

}  // namespace ks::texture
