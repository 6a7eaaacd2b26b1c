/*
 * Pins down the arithmetic and the choices of resolution scaling, without a device. One group of
 * tests decides whether an image is scaled and to what size, from its shape, its kind and the
 * lists it is on. The others cover the pieces around that: rounding of edges, the limit on mip
 * levels, reading the picture scale from an option or its override, the wide-screen factor and the
 * text printed at the start. Expected values are written out as numbers, so a changed limit or
 * rounding rule shows up here as a failing row.
 */
#include "gfx/vulkan/images/scaling.h"

#include <gmock/gmock.h>

#include <optional>
#include <string>

namespace ks::gfx::vk {
namespace {

using testing::HasSubstr;
using texture::Target;

// The plain candidate: a colour image that can be drawn to. The cases below change one or two
// properties of it to see what each does to the decision.
ScaleCandidate target(std::uint32_t width, std::uint32_t height) {
    return {.width = width, .height = height, .drawable_colour = true};
}

TEST(ResolutionScaling, WhichImagesAreScaledAndToWhatSize) {
    const ResolutionScale one{};
    const ResolutionScale half_again{.output = 1.5f, .render = 1.5f};
    const ResolutionScale four{.output = 4, .render = 4};
    const ResolutionScale wider{.wide = 1.25f};
    const ResolutionScale ui_native{.output = 2, .render = 2, .ui_native = true};
    ScaleCandidate compressed = target(1280, 720);
    compressed.drawable_colour = false;
    // Copied from the compressed candidate, so drawable_colour is still false here: being depth or
    // stencil is enough by itself to be scaled.
    ScaleCandidate depth = compressed;
    depth.depth_or_stencil = true;
    ScaleCandidate decoded = target(1280, 720);
    decoded.decoded = true;
    ScaleCandidate array = target(1280, 720);
    array.target = Target::array_2d;
    array.layers = 2;
    // Arrays are not scaled as a rule; this size with four layers is the exception, with a limit
    // of its own.
    ScaleCandidate clouds = target(520, 360);
    clouds.target = Target::array_2d;
    clouds.layers = 4;
    ScaleCandidate window = target(1280, 720);
    window.window_texture = true;
    ScaleCandidate listed = target(640, 360);
    listed.never_scaled = true;
    // 64 x 36 is small, and the case using it has different output and render factors, so the
    // result shows which of them was taken.
    ScaleCandidate output = target(64, 36);
    output.follows_output = true;

    struct Case {
        const char* name;
        ScaleCandidate texture;
        // A reference, and one case binds it to a temporary. Aggregate initialisation with braces
        // keeps that temporary alive as long as the array; giving Case a constructor would end
        // that and leave the reference dangling.
        const ResolutionScale& scale;
        ImageScale expected;
    };
    // The expected values are scaled, width, height, the two factors and screen_class. 1000 x 566
    // has an aspect of 1.767 against 1.778 for 16:9, about 0.6 % off, so it becomes 1500 x 849. 32
    // x 18 is exactly 16:9 and still stays as it is. The clouds at scale 4 stop at 3: 520 * 3 =
    // 1560 and 360 * 3 = 1080. The output list takes the output factor 2, not the render factor
    // 1.5, so 64 x 36 becomes 128 x 72. In the last case scaled is true although the size does not
    // change.
    const Case cases[] = {
        {"nothing at scale 1", target(1280, 720), one, {false, 1280, 720, 1, 1, false}},
        {"the screen's size", target(1280, 720), half_again, {true, 1920, 1080, 1.5f, 1.5f, true}},
        {"a halving", target(640, 360), half_again, {true, 960, 540, 1.5f, 1.5f, false}},
        {"a square is not", target(100, 100), half_again, {false, 100, 100, 1, 1, false}},
        {"the screen's aspect within 1.5 %",
         target(1000, 566),
         half_again,
         {true, 1500, 849, 1.5f, 1.5f, false}},
        {"too small for its aspect", target(32, 18), half_again, {false, 32, 18, 1, 1, false}},
        {"the 520 x 360 class is capped at 3", clouds, four, {true, 1560, 1080, 3, 3, false}},
        {"compressed colour", compressed, half_again, {false, 1280, 720, 1, 1, false}},
        {"depth", depth, half_again, {true, 1920, 1080, 1.5f, 1.5f, true}},
        {"decoded on the CPU", decoded, half_again, {false, 1280, 720, 1, 1, false}},
        {"an array other than the clouds", array, half_again, {false, 1280, 720, 1, 1, false}},
        {"a window texture with KS_VK_UI_NATIVE",
         window,
         ui_native,
         {false, 1280, 720, 1, 1, false}},
        {"a window texture without", window, half_again, {true, 1920, 1080, 1.5f, 1.5f, true}},
        {"on the never-scaled list", listed, half_again, {false, 640, 360, 1, 1, false}},
        {"on the output list",
         output,
         ResolutionScale{.output = 2, .render = 1.5f},
         {true, 128, 72, 2, 2, true}},
        {"the screen is not widened", target(1280, 720), wider, {true, 1280, 720, 1, 1, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageScale got = scale_of(c.texture, c.scale);
        EXPECT_EQ(got.scaled, c.expected.scaled);
        EXPECT_EQ(got.width, c.expected.width);
        EXPECT_EQ(got.height, c.expected.height);
        EXPECT_FLOAT_EQ(got.x, c.expected.x);
        EXPECT_FLOAT_EQ(got.y, c.expected.y);
        EXPECT_EQ(got.screen_class, c.expected.screen_class);
    }
}

// A 16:9 image of another screen's aspect takes the wide-screen factor on its width only.
TEST(ResolutionScaling, SixteenByNineOfAnotherScreenIsWidened) {
    // 1280 x 800 is 16:10, so a 16:9 image has another aspect than this screen.
    const ResolutionScale scale{
        .render = 2, .wide = 1.25f, .window_width = 1280, .window_height = 800};
    std::uint32_t width = 0, height = 0;
    // The width takes both factors, 320 * 2 * 1.25 = 800, and the height just the render factor,
    // 180 * 2 = 360.
    scaled_size(320, 180, false, scale, width, height);
    EXPECT_EQ(width, 800u);
    EXPECT_EQ(height, 360u);
    // 640 x 400 is half the window in both directions, so the wide factor is left out: 640 * 2 =
    // 1280, where widening would have given 1600.
    scaled_size(640, 400, false, scale, width, height);
    EXPECT_EQ(width, 1280u) << "a halving of the screen";
}

TEST(ResolutionScaling, EdgesRoundToTheNearestTexelWithinTheLevel) {
    EXPECT_EQ(ImageScale::at(3, 1.5f, 100), 5);  // 4.5 rounds up
    // 7 * 1.5 = 10.5 would round to 11, past the level's size of 10, so it is held at 10.
    EXPECT_EQ(ImageScale::at(7, 1.5f, 10), 10);
    // A negative edge, here -3 after scaling, is held at 0.
    EXPECT_EQ(ImageScale::at(-2, 1.5f, 10), 0);
    // A full mip chain of 1920 x 1080 has 11 levels, as the longer side halves ten times before it
    // reaches 1. Asking for 12 gives 11, and a 1 x 1 image has one level whatever is asked.
    EXPECT_EQ(levels_of(11, 1920, 1080), 11u);
    EXPECT_EQ(levels_of(12, 1920, 1080), 11u);
    EXPECT_EQ(levels_of(3, 1, 1), 1u);
}

TEST(ResolutionScaling, PictureScaleFromTheOptionsOrTheOverride) {
    struct Case {
        float option;
        std::optional<std::string> override_text;
        float expected;
    };
    // The result stays within 0.25 and 3: option 5 gives 3 and option 0.1 gives 0.25. An override
    // that is a positive number replaces the option and is held to the same upper limit, so "9"
    // gives 3. One that is zero, negative or not a number, such as "fast" or "nan", is ignored and
    // the option's 2 stands.
    const Case cases[] = {
        {1, std::nullopt, 1}, {2, std::nullopt, 2},
        {5, std::nullopt, 3}, {0.1f, std::nullopt, 0.25f},
        {1, "0.5", 0.5f},     {1, "2", 2},
        {1, "9", 3},          {2, "0", 2},
        {2, "-1", 2},         {2, "fast", 2},
        {2, "", 2},           {2, "nan", 2},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(picture_scale(c.option, c.override_text), c.expected)
            << c.option << " " << c.override_text.value_or("(unset)");
}

TEST(ResolutionScaling, TheStartSaysWhatTheScaleMakesOfTheScreen) {
    EXPECT_EQ(scale_start_lines({}, 0), "");
    // 1280 * 0.75 = 960 and 720 * 0.75 = 540. by_switch decides which source the line names,
    // KS_VK_SCALE or graphics.ini. The full comparison also shows that a scale below 1 brings no
    // supersampling line.
    EXPECT_EQ(scale_start_lines({.output = 0.75f, .by_switch = true}, 0),
              "nvn_vk_scale: internal resolution scale 0.750 (KS_VK_SCALE): screen-class targets "
              "are made at 960 x 540 instead of 1280 x 720 (until the game's window says "
              "otherwise); fragment stages are another translation\n");
    // The second argument is the size of the largest local heap in bytes: 8 << 30 is printed as
    // 8192 MB.
    const std::string above = scale_start_lines({.output = 1.5f}, std::uint64_t{8} << 30);
    EXPECT_THAT(above, HasSubstr("scale 1.500 (graphics.ini): screen-class targets are made at "
                                 "1920 x 1080 instead of 1280 x 720"));
    // The memory grows with the area: 1.5 * 1.5 = 2.25, which one decimal shows as 2.2.
    EXPECT_THAT(above,
                HasSubstr("\nnvn_vk_scale: supersampling (scale above 1.0, at most 3.0): the "
                          "screen-class targets take 2.2 times their memory at 1.0 (the device's "
                          "largest local heap: 8192 MB; what they took is printed at exit); a GPU "
                          "with little memory may stop at an allocation\n"));
    // The wide-screen factor alone still scales.
    EXPECT_THAT(scale_start_lines({.wide = 1.33f}, 0), HasSubstr("scale 1.000 (graphics.ini)"));
}

TEST(ResolutionScaling, WideFactorOnlyAboveSixteenByNine) {
    // The factor is the aspect divided by 16:9: 21 / 9 * 9 / 16 = 1.3125.
    EXPECT_FLOAT_EQ(wide_factor(21.0 / 9), 1.3125f);
    EXPECT_FLOAT_EQ(wide_factor(2560.0 / 1080), 9 * (2560.0f / 1080) / 16);
    // 16.0f / 9.0f widened to double is slightly larger than 16.0 / 9, and must still count as
    // 16:9 with a factor of exactly 1. An aspect of 9 is refused as out of range, while 8 below is
    // still accepted and gives 8 * 9 / 16 = 4.5.
    for (const double narrow : {0.0, 1.5, 16.0 / 9, double(16.0f / 9.0f), 9.0, -3.0})
        EXPECT_EQ(wide_factor(narrow), 1.0f) << narrow;
    EXPECT_FLOAT_EQ(wide_factor(8), 4.5f);
}

}  // namespace
}  // namespace ks::gfx::vk
