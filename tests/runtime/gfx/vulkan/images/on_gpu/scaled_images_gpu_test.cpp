// Images made at the resolution scale: the game's texels go in and come out through blits, and
// the game sees its own size whatever the image's.
#include <gtest/gtest.h>

#include "core/trace.h"
#include "gfx/common/textures/upload_plan.h"
#include "gfx/texture/swizzle.h"
#include "tests/runtime/gfx/vulkan/images/on_gpu/image_fixture.h"

namespace ks::gfx::vk {
namespace {

using texture::Target;
using ScaledImages = test::ImageTest;

// Integers, so that blits take the nearest texel and the round trip is exact.
constexpr std::uint32_t rgba8ui = 39;
// The tests pass this as the window's size too, and textures of this size are the ones expected to
// be scaled.
constexpr std::uint32_t width = 32, height = 16;

// The column goes in the low byte and the row in the next. At most they are 31 * 7 + 1 = 218 and
// 15 * 13 + 2 = 197, so neither spills into its neighbour and each texel of a 32x16 image is
// different.
std::uint32_t texel_at(std::uint32_t x, std::uint32_t y) {
    return (x * 7 + 1) | (y * 13 + 2) << 8 | 0x55AA0000;
}

// Tight rows from the top, four bytes a texel: 32x16 gives 2048 bytes.
Bytes game_texels(std::uint32_t w, std::uint32_t h) {
    Bytes texels;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            append_record(texels, texel_at(x, y));
    return texels;
}

// Lays tight texels out in guest memory as the game would, for level 0 of the first layer. It has
// to run before ensure or shot, which take the texels from there; piece.start is counted from the
// texture's address.
void store_block_linear(nvn_texture& texture, const Bytes& texels) {
    const UploadPlan plan(texture.description.shape());
    const UploadPiece piece = plan.piece(0);
    texture::tex_level_swizzle(piece, texels.data(),
                               reinterpret_cast<std::uint8_t*>(texture.address) + piece.start);
}

TEST_F(ScaledImages, TheGamesTexelsGoInAndComeBackAtItsOwnSize) {
    struct Case {
        const char* name;
        float scale;
        std::uint32_t scaled_width, scaled_height;
    };
    // At 1.5 the 32x16 texture becomes 48x24, where scaled and game texels do not line up one to a
    // whole number.
    for (const Case& c : {Case{"twice", 2, 64, 32}, Case{"half again", 1.5f, 48, 24}}) {
        SCOPED_TRACE(c.name);
        // The scale has to be set before ensure, since it is applied when the image is made.
        textures_->set_scale(
            {.output = c.scale, .render = c.scale, .window_width = width, .window_height = height});
        nvn_texture& texture = guest_.add(
            {.target = Target::tex_2d, .format = rgba8ui, .width = width, .height = height},
            c.scale == 2 ? 0 : 1 << 20);
        const Bytes given = game_texels(width, height);
        store_block_linear(texture, given);
        Image& image = *textures_->ensure(texture);
        ASSERT_TRUE(image.info().scale.scaled);
        EXPECT_TRUE(image.info().scale.screen_class);
        EXPECT_EQ(image.info().extent.width, c.scaled_width);
        EXPECT_EQ(image.info().extent.height, c.scaled_height);

        // Each scaled texel holds the game's texel under its centre (at 1.5 some centres lie on
        // an edge between two, which either may take).
        const Bytes held = read_image(image, 0, 0);
        // The condition on the scale leaves the loop out at 1.5, where the expected texel is not
        // always settled.
        for (std::uint32_t y = 0; c.scale == 2 && y < c.scaled_height; ++y) {
            for (std::uint32_t x = 0; x < c.scaled_width; ++x) {
                // The centre of a scaled texel, divided by the scale, falls in the game's texel: 5
                // gives 5.5 / 2 = 2.75, so texel 2.
                const auto source = [&](std::uint32_t at) {
                    return std::uint32_t((at + 0.5) / c.scale);
                };
                ASSERT_EQ(load<std::uint32_t>(&held[(y * c.scaled_width + x) * 4]),
                          texel_at(source(x), source(y)))
                    << x << "," << y;
            }
        }

        Bytes back(given.size());
        // The region is in the game's texels and the zero strides mean tight rows. The round trip
        // is exact at 1.5 too: game texels 0 and 1 are taken at 0.75 and 2.25, so from scaled
        // texels 0 and 2, while the unsettled one, 1, is passed over.
        textures_->read_texels({.target = {&texture, {}},
                                .region = {0, 0, 0, int(width), int(height), 1},
                                .memory = {reinterpret_cast<std::uint64_t>(back.data()), 0, 0}});
        EXPECT_TRUE(back == given);
    }
    EXPECT_EQ(textures_->counters().scaled_images, 2u);
}

// A write of a region lands on the scaled rectangle it covers; a read of one texel of a region
// still gives one texel.
TEST_F(ScaledImages, RegionsAreScaledToTheTexelsTheyCover) {
    textures_->set_scale(
        {.output = 2, .render = 2, .window_width = width, .window_height = height});
    // Nothing is stored in its memory, so the image starts as zeros and whatever the write touches
    // stands out.
    nvn_texture& texture =
        guest_.add({.target = Target::tex_2d, .format = rgba8ui, .width = width, .height = height});
    Image& image = *textures_->ensure(texture);
    const Bytes red = [] {
        Bytes texels;
        for (int i = 0; i < 5 * 4; ++i)
            append_record(texels, std::uint32_t{0xFF0000FF});
        return texels;
    }();
    const CopyRegion region = {3, 2, 0, 5, 4, 1};
    textures_->write_texels({.target = {&texture, {}},
                             .region = region,
                             .memory = {reinterpret_cast<std::uint64_t>(red.data()), 0, 0}});
    const Bytes held = read_image(image, 0, 0);
    for (std::uint32_t y = 0; y < 32; ++y) {
        for (std::uint32_t x = 0; x < 64; ++x) {
            // The region's corners times two: x from 3 * 2 = 6 up to (3 + 5) * 2 = 16, y from 2 *
            // 2 = 4 up to (2 + 4) * 2 = 12.
            const bool inside = x >= 6 && x < 16 && y >= 4 && y < 12;
            ASSERT_EQ(load<std::uint32_t>(&held[(y * 64 + x) * 4]), inside ? 0xFF0000FFu : 0u)
                << x << "," << y;
        }
    }
    // Texel 7,5 is the last one of the written region and covers 2x2 scaled texels. The
    // destination has room for four bytes only, so a read of the scaled size would run past it.
    std::uint32_t one = 0;
    textures_->read_texels({.target = {&texture, {}},
                            .region = {7, 5, 0, 1, 1, 1},
                            .memory = {reinterpret_cast<std::uint64_t>(&one), 0, 0}});
    EXPECT_EQ(one, 0xFF0000FFu);
}

TEST_F(ScaledImages, NothingIsScaledAtScaleOneNorWhatIsNoTarget) {
    nvn_texture& plain =
        guest_.add({.target = Target::tex_2d, .format = rgba8ui, .width = width, .height = height});
    // This image is made before any scale is set; the two below come after it.
    EXPECT_FALSE(textures_->ensure(plain)->info().scale.scaled);
    textures_->set_scale(
        {.output = 2, .render = 2, .window_width = width, .window_height = height});
    nvn_texture& blocks = guest_.add(
        {.target = Target::tex_2d, .format = 65, .width = width, .height = height}, 1 << 20);
    nvn_texture& listed = guest_.add(
        {.target = Target::tex_2d, .format = rgba8ui, .width = width, .height = height}, 2 << 20);
    // The list is keyed by the texture's address and is consulted when the image is made, so the
    // entry goes in before ensure.
    textures_->scale_lists().never_scaled.insert(&listed);
    EXPECT_FALSE(textures_->ensure(blocks)->info().scale.scaled) << "compressed";
    EXPECT_FALSE(textures_->ensure(listed)->info().scale.scaled);
    textures_->finalize(listed);
    // The entry must go with the texture: another one created later at the same address would
    // otherwise inherit it.
    EXPECT_FALSE(textures_->scale_lists().never_scaled.contains(&listed));
}

// A screenshot of a window texture is of the game's size, or the image's own with `native`; its
// pixels are those the game's window shows.
TEST_F(ScaledImages, ScreenshotsOfWindowTextures) {
    textures_->set_scale(
        {.output = 2, .render = 2, .window_width = width, .window_height = height});
    constexpr std::uint32_t rgba8 = 37, bgra8 = 153, rgba16f = 41;
    nvn_texture& window =
        guest_.add({.target = Target::tex_2d, .format = rgba8, .width = width, .height = height});
    // One colour: the linear filter of the blits keeps it as it is.
    Bytes given;
    for (std::uint32_t i = 0; i < width * height; ++i)
        append_record(given, std::uint32_t{0xFF2060A0});
    store_block_linear(window, given);
    // No ensure before this: shot gets the texels from the texture's memory by itself, and the
    // image, twice the size, is brought down to 32x16.
    const std::optional<Shot> shot = textures_->shot(window, "window.bmp");
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->width, int(width));
    EXPECT_EQ(shot->height, int(height));
    EXPECT_FALSE(shot->bgr);
    EXPECT_TRUE(shot->pixels == given);
    const std::optional<Shot> native = textures_->shot(window, "native.bmp", true);
    ASSERT_TRUE(native);
    EXPECT_EQ(native->width, int(2 * width));
    EXPECT_EQ(native->height, int(2 * height));
    // Pixel 5,3 of the 64-pixel rows. One sample is enough, as the window has one colour.
    EXPECT_EQ(load<std::uint32_t>(&native->pixels[(3 * 2 * width + 5) * 4]), 0xFF2060A0u);

    nvn_texture& bgra =
        guest_.add({.target = Target::tex_2d, .format = bgra8, .width = 8, .height = 8}, 1 << 20);
    // The pixels may stay blue first; the flag tells whoever saves them.
    EXPECT_TRUE(textures_->shot(bgra, "bgra.bmp")->bgr);
    nvn_texture& wide =
        guest_.add({.target = Target::tex_2d, .format = rgba16f, .width = 8, .height = 8}, 2 << 20);
    testing::internal::CaptureStdout();
    // A format that cannot be saved gives an empty result and a message, not an exit. The message
    // has Vulkan's number, 97 for VK_FORMAT_R16G16B16A16_SFLOAT, not the game's 41.
    EXPECT_FALSE(textures_->shot(wide, "wide.bmp"));
    core::stdout_buffer_flush();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "nvn_vk: screenshot: the window texture's format 97 is not an 8-bit RGBA one; not "
              "saved\n");
}

TEST_F(ScaledImages, EachKindOfTargetIsLoggedOnce) {
    // A Textures of the test's own, because the log is switched on at construction.
    Textures logged(device(), allocator(), stream(), *ring_, *framebuffers_,
                    {.astc_to_bc3 = false, .target_log = true});
    logged.set_scale({.output = 2, .render = 2, .window_width = width, .window_height = height});
    const TextureDescription target{
        .target = Target::tex_2d, .format = rgba8ui, .width = width, .height = height};
    testing::internal::CaptureStdout();
    logged.ensure(guest_.add(target), false);
    // The same description in other memory is the same kind, so this call adds no line.
    logged.ensure(guest_.add(target, 1 << 20), false);
    logged.ensure(
        guest_.add({.target = Target::tex_2d, .format = 65, .width = 8, .height = 8}, 2 << 20),
        false);  // compressed: no target
    // Another size is another kind and gets its own line; beside a 32x16 window it stays at the
    // game's size.
    logged.ensure(
        guest_.add({.target = Target::tex_2d, .format = rgba8ui, .width = 8, .height = 8}, 3 << 20),
        false);
    core::stdout_buffer_flush();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "nvn_vk_rt: TEST: image 32x16 format 0x27 target 1 layers 1 levels 1 samples 1 "
              "flags 0x0 -> scaled (frame 1)\n"
              "nvn_vk_rt: TEST: image 8x8 format 0x27 target 1 layers 1 levels 1 samples 1 "
              "flags 0x0 -> game size (frame 1)\n");
    // The images go with logged at the end of the test, so the GPU has to be done with them first.
    stream().wait_all();
}

// Depth with stencil goes as a blit of each, with the nearest texel whatever was asked: the
// validation layer refuses a linear one.
TEST_F(ScaledImages, DepthAndStencilAreBlittedApart) {
    const ImageInfo info{
        .format = VK_FORMAT_D24_UNORM_S8_UINT,
        .extent = {8, 8, 1},
        .usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT};
    Image from(device(), allocator(), info), to(device(), allocator(), info);
    VkCommandBuffer cmd = stream().outside_pass();
    // A clear needs the transfer destination layout and a blit reads from the source one, hence
    // the second change of the same image after the clear.
    from.change_layout(cmd, ImageLayout::transfer_destination);
    const VkClearDepthStencilValue value{.depth = 0.5f, .stencil = 7};
    const VkImageSubresourceRange all{from.aspect(), 0, 1, 0, 1};
    device().calls().vkCmdClearDepthStencilImage(
        cmd, from.handle(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &value, 1, &all);
    from.change_layout(cmd, ImageLayout::transfer_source);
    to.change_layout(cmd, ImageLayout::transfer_destination);
    // The 8x8 image shrinks into the top left 4x4 of the other, so this is a true scaling and the
    // filter matters.
    const VkImageBlit region{.srcSubresource = {from.aspect(), 0, 0, 1},
                             .srcOffsets = {{0, 0, 0}, {8, 8, 1}},
                             .dstSubresource = {to.aspect(), 0, 0, 1},
                             .dstOffsets = {{0, 0, 0}, {4, 4, 1}}};
    image_blit(cmd, device(), from, to, region, VK_FILTER_LINEAR);
    const Bytes depth = read_image(to, 0, 0);
    // 0.5 * 0xFFFFFF is 8388607.5, rounded up to 0x800000. The mask drops the top byte, which is
    // no part of the depth.
    EXPECT_EQ(load<std::uint32_t>(&depth[0]) & 0xFFFFFF, 0x800000u) << "0.5 in 24 bits";
}

}  // namespace
}  // namespace ks::gfx::vk
