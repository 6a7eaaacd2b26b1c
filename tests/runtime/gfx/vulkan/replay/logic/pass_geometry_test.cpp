/*
 * Checks the arithmetic around a render pass: its area, clears, channel masks, target serials, and
 * rectangles and copies at a resolution scale, along with the log settings that decide when a
 * command buffer is split. Most tests are tables of plain values put through one function. Where
 * there is nothing to draw or clear, the functions return an empty optional instead of an empty
 * rectangle. The settings test is the one that depends on the process environment.
 */
#include "gfx/vulkan/replay/pass_geometry.h"

#include <gmock/gmock.h>

#include "gfx/vulkan/replay/clear_texel.h"
#include "gfx/vulkan/replay/passes.h"
#include "tests/support/support.h"

namespace ks::gfx::vk {
namespace {

TEST(PassGeometry, TheRenderAreaIsTheSmallestAttachment) {
    // Under dynamic rendering too: a larger area would write past the smaller target.
    const AreaSize colours[] = {{1920, 1080}, {960, 540}};
    EXPECT_EQ(render_area(colours, true, {}), (AreaSize{960, 540}));
    // Width and height are minimised separately, so the result can match neither attachment: 960
    // comes from the second and 540 from the first.
    const AreaSize mixed[] = {{1920, 540}, {960, 1080}};
    EXPECT_EQ(render_area(mixed, true, {}), (AreaSize{960, 540}));
    EXPECT_EQ(level_size(1024, 512, 2), (AreaSize{256, 128}));
    // Each level halves the size, but no side drops below one texel: 4 >> 5 would be 0 and is held
    // at 1, while 1024 >> 5 is 32.
    EXPECT_EQ(level_size(4, 1024, 5), (AreaSize{1, 32}));
}

// The split of long command buffers: the switch's value wherever it is set, else only long frames
// at a high frame rate.
TEST(PassGeometry, TheSplitFollowsTheSwitchElseTheLastFrame) {
    struct Case {
        std::optional<std::int64_t> split;
        int rate;
        std::int64_t draws, expected;
    };
    // The rows pin both limits: the rate must be above 120, so 121 splits and 120 does not, and
    // the last frame needs at least 1200 draws. A set value wins over both, and a set 0 keeps
    // splitting off.
    for (const Case c : {Case{std::nullopt, 144, 1200, 180}, Case{std::nullopt, 144, 1199, 0},
                         Case{std::nullopt, 120, 5000, 0}, Case{std::nullopt, 121, 1200, 180},
                         Case{100, 60, 0, 100}, Case{0, 144, 5000, 0}}) {
        const PassLogSettings settings{.split = c.split, .target_rate = c.rate};
        EXPECT_EQ(split_after(settings, c.draws), c.expected)
            << c.rate << " frames a second, " << c.draws << " draws";
    }
}

// The pass statistics are a number switch: 0 is off, as unset is.
TEST(PassGeometry, ThePassStatisticsAreOnForANumberOtherThanZero) {
    const struct {
        const char* value;  // none: unset
        bool on;
    } rows[] = {{"0", false}, {"1", true}, {"2", true}, {nullptr, false}};
    for (const auto& row : rows) {
        // The variable has to be in place before from_environment reads it, so this object is
        // named and lives for the whole iteration.
        const test::ScopedEnv set("KS_VK_RTLOG",
                                  row.value ? std::optional<std::string>(row.value) : std::nullopt);
        EXPECT_EQ(PassLogSettings::from_environment().targets, row.on)
            << (row.value ? row.value : "unset");
    }
}

TEST(PassGeometry, WithoutAttachmentsTheViewportGivesTheArea) {
    // Fractions round to the nearest pixel: 640.2 goes down to 640 and 360.7 up to 361.
    EXPECT_EQ(render_area({}, false, {0, 0, 640.2f, 360.7f}), (AreaSize{640, 361}));
    EXPECT_EQ(render_area({}, false, {0, 0, 0, 100}), std::nullopt);
    // Targets are bound but none could be attached: nothing to draw into.
    EXPECT_EQ(render_area({}, true, {0, 0, 640, 360}), std::nullopt);
}

TEST(PassGeometry, ClearsKeepToTheScissorInsideTheArea) {
    struct Case {
        // An empty optional means opposite things in the two fields: no scissor clears the whole
        // area, while no cleared rectangle means that nothing is cleared.
        std::optional<PixelRectangle> scissor;
        std::optional<PixelRectangle> cleared;
    };
    const AreaSize area{100, 50};
    for (const auto& [scissor, cleared] : {
             Case{std::nullopt, PixelRectangle{0, 0, 100, 50}},
             Case{PixelRectangle{-10, -10, 50, 50}, PixelRectangle{0, 0, 40, 40}},
             Case{PixelRectangle{90, 40, 100, 100}, PixelRectangle{90, 40, 10, 10}},
             // Empty ones clear nothing, for depth as for colour.
             Case{PixelRectangle{10, 10, 0, 20}, std::nullopt},
             Case{PixelRectangle{-60, 0, 50, 20}, std::nullopt},
             Case{PixelRectangle{100, 0, 10, 10}, std::nullopt},
         }) {
        // The scissor is cut to the area by its edges, not just moved: -10 to 40 becomes 0 to 40,
        // so the width shrinks from 50 to 40. One that starts at x = 100 lies outside, because the
        // area's right edge is exclusive.
        EXPECT_EQ(clear_rectangle(scissor, area), cleared);
    }
}

TEST(PassGeometry, ChannelMasksCoverTheFormatsChannels) {
    constexpr std::uint32_t r8 = 1, rgb8 = 25, rgba8 = 37,
                            rgb10_a2 = 60;  // the last: four channels
    EXPECT_TRUE(mask_covers_format(0x7, rgb8));
    EXPECT_FALSE(mask_covers_format(0x7, rgba8));
    EXPECT_TRUE(mask_covers_format(0x1, r8));
    EXPECT_TRUE(mask_covers_format(0xF, rgb10_a2));
    EXPECT_FALSE(mask_covers_format(0x7, rgb10_a2));
}

TEST(PassGeometry, TheTargetSerialSkipsZero) {
    // The increment wraps to 0 here, and 0 is passed over in favour of 1.
    EXPECT_EQ(next_target_serial(0xFFFFFFFFu), 1u);
    EXPECT_EQ(next_target_serial(7), 8u);
}

TEST(ClearTexel, TheColourInTheFormatsTypes) {
    using Bytes = std::vector<std::uint8_t>;
    // ColorBits carries raw 32-bit words, so floats go in by bit pattern. The integer cases below
    // pass their values directly.
    const auto floats = [](float r, float g, float b, float a) {
        return ColorBits{std::bit_cast<std::uint32_t>(r), std::bit_cast<std::uint32_t>(g),
                         std::bit_cast<std::uint32_t>(b), std::bit_cast<std::uint32_t>(a)};
    };
    constexpr std::uint32_t rgba8 = 37, rgba8_snorm = 38, r16f = 5, rg32ui = 23, r16i = 9;
    // Values are clamped to 0 to 1 before scaling, so -1 gives 0 and 2 gives 255. Halves round up:
    // 0.5 x 255 = 127.5 becomes 128.
    EXPECT_EQ(clear_texel(rgba8, ColorKind::floating, floats(1, 0.5f, -1, 2))->bytes,
              (Bytes{255, 128, 0, 255}));
    // Signed values scale by 127, so -1 becomes -127, which is 0x81, and not -128.
    EXPECT_EQ(clear_texel(rgba8_snorm, ColorKind::floating, floats(-1, 1, 0, 0.5f))->bytes,
              (Bytes{0x81, 0x7F, 0, 64}));
    EXPECT_EQ(clear_texel(r16f, ColorKind::floating, floats(1, 0, 0, 0))->bytes,
              (Bytes{0x00, 0x3C}));
    EXPECT_EQ(clear_texel(r16f, ColorKind::floating, floats(-0.333251953125f, 0, 0, 0))->bytes,
              (Bytes{0x55, 0xB5}));
    EXPECT_EQ(clear_texel(rg32ui, ColorKind::unsigned_integer, {0x12345678, 9, 0, 0})->bytes,
              (Bytes{0x78, 0x56, 0x34, 0x12, 9, 0, 0, 0}));
    // Integers saturate instead of losing their high bits: -70000 becomes -32768, stored low byte
    // first.
    EXPECT_EQ(clear_texel(r16i, ColorKind::signed_integer, {std::uint32_t(-70000), 0, 0, 0})->bytes,
              (Bytes{0x00, 0x80}));
    EXPECT_EQ(clear_texel(77, ColorKind::floating, {}), std::nullopt);  // compressed

    // Only the masked channels change.
    Bytes texels = {1, 2, 3, 4, 5, 6, 7, 8};
    // Bit 0 is red and bit 3 is alpha. The one clear texel is repeated over both four-byte texels
    // of the buffer.
    apply_clear(texels, *clear_texel(rgba8, ColorKind::floating, floats(1, 1, 1, 1)), 0b1001);
    EXPECT_EQ(texels, (Bytes{255, 2, 3, 255, 255, 6, 7, 255}));
}

TEST(PassGeometry, ScaledRectanglesRoundOutward) {
    struct Case {
        // The start rounds down and the end rounds up, and the width is their difference. For x =
        // 3 and width 3 at 1.5, the edges 4.5 and 9 become 4 and 9, a width of 5. Scaling the
        // width alone would also give 5 here, but for x = 2 and width 2 the edges 3 and 6 are
        // exact and stay so. A negative width becomes 0.
        PixelRectangle game;
        PassScale scale;
        PixelRectangle scaled;
    };
    for (const auto& [game, scale, scaled] : {
             Case{{0, 0, 1280, 720}, {1, 1}, {0, 0, 1280, 720}},
             Case{{0, 0, 1280, 720}, {1.5f, 1.5f}, {0, 0, 1920, 1080}},
             // Halves of an odd scaled width: the texel their edge falls in belongs to both.
             Case{{0, 0, 3, 1}, {1.5f, 1.5f}, {0, 0, 5, 2}},
             Case{{3, 0, 3, 1}, {1.5f, 1.5f}, {4, 0, 5, 2}},
             Case{{1, 1, 3, 3}, {1.5f, 1.5f}, {1, 1, 5, 5}},
             // An end on a whole texel does not grow.
             Case{{2, 2, 2, 2}, {1.5f, 1.5f}, {3, 3, 3, 3}},
             Case{{-10, 5, 20, 0}, {2, 2}, {-20, 10, 40, 0}},
             Case{{0, 0, -5, 4}, {2, 2}, {0, 0, 0, 8}},
             Case{{0, 0, 1280, 720}, {0.25f, 0.25f}, {0, 0, 320, 180}},
         }) {
        const PixelRectangle got = scaled_rectangle(game, scale);
        EXPECT_EQ(std::tuple(got.x, got.y, got.width, got.height),
                  std::tuple(scaled.x, scaled.y, scaled.width, scaled.height))
            << game.x << "," << game.width << " x" << scale.x;
    }
}

TEST(PassGeometry, CopyRegionsAtTheScaleKeepTheirDepthAndMirroring) {
    struct Case {
        // A negative width marks a mirrored copy and must keep its sign, unlike in
        // scaled_rectangle: from 110 with -100 the copy reaches 10, and at twice the size from 220
        // with -200 it reaches 20. The z and depth values count layers or slices, so the scale
        // leaves them alone.
        CopyRegion game;
        PassScale scale;
        CopyRegion scaled;
    };
    for (const auto& [game, scale, scaled] : {
             Case{{10, 20, 3, 100, 50, 1}, {1, 1}, {10, 20, 3, 100, 50, 1}},
             Case{{10, 20, 3, 100, 50, 2}, {2, 2}, {20, 40, 3, 200, 100, 2}},
             Case{{110, 20, 0, -100, 50, 1}, {2, 2}, {220, 40, 0, -200, 100, 1}},
             Case{{0, 0, 0, 1280, 720, 1}, {0.5f, 0.5f}, {0, 0, 0, 640, 360, 1}},
         }) {
        const CopyRegion got = scaled_copy_region(game, scale);
        EXPECT_EQ(
            std::tuple(got.x, got.y, got.z, got.width, got.height, got.depth),
            std::tuple(scaled.x, scaled.y, scaled.z, scaled.width, scaled.height, scaled.depth))
            << game.x << " x" << scale.x;
    }
}

}  // namespace
}  // namespace ks::gfx::vk
