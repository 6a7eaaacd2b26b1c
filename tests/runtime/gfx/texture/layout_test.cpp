/*
 * Checks the sizes computed for block-linear textures and the placement of bytes inside them.
 * Sizes are compared with fixed figures, while the swizzler is compared with `place_of`, a slow
 * formula that works out one byte's address at a time. Swizzling and unswizzling are each tested
 * against that formula, so an error common to both cannot cancel out.
 */
#include "gfx/texture/layout.h"

#include <gtest/gtest.h>

#include "gfx/texture/swizzle.h"
#include "tests/support/textures/images.h"

namespace ks::texture {
namespace {

using enum Target;

TEST(TextureLayout, SizesAndAlignments) {
    struct Case {
        Shape shape;
        // Levels, layers, block-height exponent, chain size, alignment, layer stride, storage size.
        std::array<std::uint64_t, 7> expected;
    };
    // In the first row a chain of 351232 bytes is rounded up to 43 times the alignment of 8192 for
    // a layer stride of 352256, yet the storage of a single layer stays at 351232. The cube's six
    // layers take six strides of 14336, which is 86016. The last row has an unknown format and
    // sizes below one, and still gets a smallest layout.
    const Case cases[] = {
        {{tex_2d, 37, 256, 256, 1, 9}, {9, 1, 4, 351232, 8192, 352256, 351232}},
        {{tex_2d, 37, 1920, 1080, 1, 0}, {1, 1, 4, 8847360, 8192, 8847360, 8847360}},
        {{tex_2d, 128, 1920, 1080, 1, 11}, {11, 1, 4, 1314304, 8192, 1318912, 1314304}},
        {{tex_3d, 37, 64, 64, 32, 7}, {7, 1, 0, 602112, 8192, 606208, 602112}},
        {{cube, 65, 128, 128, 1, 8}, {8, 6, 2, 13312, 2048, 14336, 86016}},
        {{array_2d, 37, 100, 50, 3, 20}, {7, 3, 3, 40960, 4096, 40960, 122880}},
        {{.format = 37, .width = 4096, .height = 64, .tile_width = 3},
         {1, 1, 3, 1048576, 32768, 1048576, 1048576}},
        {{.format = 37, .width = 16, .height = 8, .block_height = 2},
         {1, 1, 2, 2048, 512, 2048, 2048}},
        {{rectangle, 37, 16, 8, 9, 4}, {1, 1, 0, 512, 512, 512, 512}},
        {{array_1d, 37, 16, 99, 2, 1}, {1, 2, 0, 512, 512, 512, 1024}},
        {{tex_2d, 200, -5, 0, -1, -1}, {1, 1, 0, 512, 512, 512, 512}},
    };
    for (const Case& c : cases) {
        const tex_layout l = tex_layout_init(c.shape);
        EXPECT_EQ(
            (std::array<std::uint64_t, 7>{l.levels, l.layers, l.block_height_log2, l.chain_size,
                                          l.alignment, l.layer_stride, l.storage_size}),
            c.expected)
            << "case " << &c - cases;
        EXPECT_EQ(l.format_known, c.shape.format != 200);
    }
}

TEST(TextureLayout, UsableLevels) {
    // The largest side decides: 1000 halves down to 1 in ten levels, whatever larger number is
    // asked for. A depth of 64 counts for a 3D texture (7 levels), but 64 array layers do not (3
    // levels).
    EXPECT_EQ(nvn_texture_level_count({tex_2d, 37, 1000, 1, 1, 20}), 10u);
    EXPECT_EQ(nvn_texture_level_count({tex_2d, 37, 1, 300, 1, 20}), 9u);
    EXPECT_EQ(nvn_texture_level_count({tex_3d, 37, 4, 4, 64, 10}), 7u);
    EXPECT_EQ(nvn_texture_level_count({array_2d, 37, 4, 4, 64, 10}), 3u);
    EXPECT_EQ(nvn_texture_level_count({tex_2d, 37, 64, 64, 1, 5, 4}), 1u);
}

// The hardware's placement, byte by byte.
std::size_t place_of(const Surface& s, std::size_t x, std::size_t y, std::size_t z) {
    // The unit is 512 bytes, 64 wide and 8 rows high; a block stacks `high` of them, `deep` slices
    // thick. For example, x 37 and y 13 in a block two units high and one slice deep give 512 for
    // the second unit, then 256 + 128 + 0 + 16 + 5, which is 917.
    const std::size_t high = 1 << s.block_height_log2, deep = 1 << s.block_depth_log2;
    const std::size_t block = 512 * high * deep;
    const std::size_t row = (s.tile_width ? s.tile_width : (s.row_bytes + 63) / 64) * block;
    const std::size_t group = (s.rows + 8 * high - 1) / (8 * high) * row;
    return z % deep * 512 * high + z / deep * group + y / 8 % high * 512 + y / 8 / high * row +
           x / 64 * block + x % 64 / 32 * 256 + y % 8 / 2 * 64 + x % 32 / 16 * 32 + y % 2 * 16 +
           x % 16;
}

TEST(Swizzle, PlacesEveryByteAndLeavesThePadding) {
    const Surface surfaces[] = {
        {4, 1}, {256, 64, 1, 0, 3}, {201, 77, 1, 0, 2}, {130, 19, 7, 0, 1, 2}, {300, 40, 1, 8, 1}};
    for (const Surface& s : surfaces) {
        const Bytes tight = test::random_bytes(s.tight_size());
        // Both buffers start as 0xEE, so a swizzler that writes into the padding fails the
        // comparison.
        Bytes expected(s.padded_size(), 0xEE), swizzled = expected, back(tight.size());
        // Splits the tight index into x, row and slice; `at` throws if the formula leaves the
        // padded size.
        for (std::size_t at = 0; at < tight.size(); ++at)
            expected.at(place_of(s, at % s.row_bytes, at / s.row_bytes % s.rows,
                                 at / s.row_bytes / s.rows)) = tight[at];
        tex_level_swizzle(s, tight.data(), swizzled.data());
        tex_level_unswizzle(s, expected.data(), back.data());
        EXPECT_TRUE(swizzled == expected) << s.row_bytes;
        EXPECT_TRUE(back == tight) << s.row_bytes;
    }
}

}  // namespace
}  // namespace ks::texture
