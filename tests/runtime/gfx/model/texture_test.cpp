/*
 * Checks the storage size worked out for linear and block layouts, and that the data read by the
 * host never runs past it.
 */
#include "gfx/model/texture.h"

#include <gmock/gmock.h>

namespace ks::gfx {
namespace {

constexpr std::uint32_t rgba8 = 37;

TEST(TextureStorage, TheHostReadsWhatTheLayoutTakes) {
    // At four bytes a pixel, tight rows take 100 * 4 * 10 = 4000 and a stride gives 512 * 10 =
    // 5120. A height of 0 counts as one row. The blocks are 4 * 4 GOBs of 512 bytes, 0x2000, and
    // four samples make that 0x8000.
    constexpr struct {
        const char* what;
        TextureDescription description;
        std::uint64_t layout_size;
    } cases[] = {
        {"tight rows",
         {.flags = texture_flag_linear, .format = rgba8, .width = 100, .height = 10},
         4000},
        {"rows of a stride",
         {.flags = texture_flag_linear, .format = rgba8, .width = 100, .height = 10, .stride = 512},
         5120},
        {"no rows", {.flags = texture_flag_linear, .format = rgba8, .width = 100}, 400},
        {"a format it does not know", {.format = 0, .width = 100, .height = 10}, 4096},
        // Four GOBs across, and a block of four GOBs down.
        {"blocks", {.format = rgba8, .width = 64, .height = 32, .depth = 1}, 0x2000},
        {"samples", {.format = rgba8, .width = 64, .height = 32, .depth = 1, .samples = 4}, 0x8000},
    };
    for (const auto& [what, description, layout_size] : cases) {
        const TextureExtent extent = nvn_texture_storage_size(description);
        EXPECT_EQ(extent.layout_size, layout_size) << what;
        EXPECT_LE(extent.data_span, extent.layout_size) << what;
        if (description.linear())
            EXPECT_EQ(extent.data_span, layout_size) << what;
    }
}

}  // namespace
}  // namespace ks::gfx
