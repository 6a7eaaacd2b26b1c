/*
 * Checks the two lookups by format number: `tex_format_info` for how blocks are stored and
 * `nvn_format_info` for what a renderer needs to create a texture. Sample rows from along the
 * table catch a run of entries that has slipped by some numbers. The second lookup is then tried
 * on numbers past the table's end.
 */
#include "gfx/texture/format.h"

#include <gtest/gtest.h>

#include "gfx/texture/format_desc.h"

namespace ks::texture {
namespace {

TEST(TextureFormats, EveryRunOfTheTableLiesAtItsNumbers) {
    // Each text reads name, bytes per block, block size, components and then the flags that are
    // set.
    const std::pair<std::uint32_t, const char*> rows[] = {
        {1, "R8 1 1x1 1"},
        {19, "RG16SN 4 1x1 2 signed"},
        {48, "RGBA32I 16 1x1 4"},
        {55, "RGBX8_SRGB 4 1x1 3 srgb"},
        {65, "RGB_DXT1 8 4x4 3"},
        {79, "BPTC_SFLOAT 16 4x4 3 signed"},
        {81, "UI2F/I2F (vertex only) 1 1x1 1"},
        {104, "UI2F/I2F (vertex only) 16 1x1 4"},
        {113, "RGBX16F 8 1x1 3"},
        {130, "ASTC_10x6 16 10x6 4 decoded"},
        {148, "ASTC_12x12_SRGB 16 12x12 4 srgb decoded"},
        {156, "BGRA8_SRGB 4 1x1 4 srgb"},
    };
    for (const auto& [number, expected] : rows) {
        const tex_format& f = *tex_format_info(number);
        EXPECT_EQ(fmt::format("{} {} {}x{} {}{}{}{}", f.name, f.block_bytes, f.block_width,
                              f.block_height, f.components, f.srgb ? " srgb" : "",
                              f.is_signed ? " signed" : "", f.kept_decoded ? " decoded" : ""),
                  expected);
    }
    // The numbers just outside the table, whose last one is 156.
    EXPECT_EQ(tex_format_info(0), nullptr);
    EXPECT_EQ(tex_format_info(157), nullptr);
}

TEST(TextureFormats, DescribesThoseThatARendererCanCreate) {
    for (std::uint32_t n = 0; n < 200; ++n) {
        // Numbers 81 to 108 include the vertex-only rows tested above: they have a table entry but
        // no description for a renderer.
        const bool unknown = n == 0 || (n >= 81 && n <= 108) || (n >= 150 && n <= 152) || n > 156;
        EXPECT_EQ(!nvn_format_info(n), unknown) << n;
    }
    // Two numbers may share one description.
    EXPECT_EQ(nvn_format_info(110), nvn_format_info(38));
    EXPECT_EQ(nvn_format_info(142),
              (nvn_format_desc{0x93D7, 0, 0, 16, 8, 8, FormatKind::compressed}));
    EXPECT_EQ(nvn_format_info(53)->kind, FormatKind::depth_stencil);
}

}  // namespace
}  // namespace ks::texture
