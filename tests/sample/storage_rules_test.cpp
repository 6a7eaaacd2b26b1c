// The sample SDK's storage rules, compiled for this machine, against the host's own layout.
#include <gtest/gtest.h>

#include <random>

#include "gfx/texture/format.h"
#include "gfx/texture/layout.h"
#include "sample/sdk/module/nvn/formats.h"
#include "sample/sdk/module/nvn/storage.h"

namespace ks {
namespace {

TEST(SampleStorageRules, GiveEveryTextureTheSizeThatTheHostLaysOut) {
    const sample::Device device{.page_size = 0x10000};
    // The seed is fixed and the standard defines the generator's sequence, so a failing case
    // number means the same texture on each run.
    std::mt19937 random(1);
    const auto below = [&](std::uint32_t limit) { return std::uint32_t(random() % limit); };
    // Drawing the number of bits first makes small sizes as likely as large ones. With 13, the
    // shift gives at most 1 << 12, so the extent lies between 1 and 4096; with 8 it ends at 128.
    const auto extent = [&](std::uint32_t most_bits) { return 1 + below(1 << below(most_bits)); };

    for (int i = 0; i < 20000; ++i) {
        // Braced initializers are evaluated in order, so moving or adding a draw changes all the
        // cases after it.
        const sample::TextureBuilder builder{
            .device = &device,
            .target = sample::Target(below(10)),
            .width = extent(13),
            .height = extent(13),
            .depth = extent(8),
            .levels = below(16),
            .format = 1 + below(texture::last_format),
            .is_packaged = below(4) == 0,
            .packaged_height_log2 = std::uint16_t(below(6)),
            .packaged_tile_log2 = std::uint16_t(below(7)),
        };
        const bool vertex_only =
            builder.format >= 81 && builder.format < texture::first_rgbx_format;
        // Checked for both kinds before the skip, so the sample's table has to refuse exactly the
        // formats in this range.
        ASSERT_EQ(sample::nvn_format_table.formats[builder.format].supported, !vertex_only);
        if (vertex_only)
            continue;

        texture::Shape shape{texture::Target(builder.target),
                             builder.format,
                             int(builder.width),
                             int(builder.height),
                             int(builder.depth),
                             int(builder.levels)};
        // A builder that is not packaged still carries its random packaged values. The shape then
        // keeps its defaults, so the sample must not let those values change the size.
        if (builder.is_packaged) {
            shape.block_height = builder.packaged_height_log2;
            shape.tile_width = builder.packaged_tile_log2;
        }
        sample::Storage storage;
        sample::nvn_texture_layout(&storage, &builder);
        ASSERT_EQ(storage.size, texture::tex_layout_init(shape).total_size) << "case " << i;
    }
}

}  // namespace
}  // namespace ks
