/*
 * Checks the arithmetic that fits a picture into a window, without a GPU. place_picture cuts the
 * crop to the texture and gives the rectangle to read, the rectangle to fill and whether bars
 * remain; halving_steps lists the sizes a large picture passes through before the last scaling.
 * Both are run over tables of named cases with the results worked out by hand.
 */
#include "gfx/vulkan/present/picture.h"

#include <gtest/gtest.h>

namespace ks::gfx::vk {
namespace {

using options::Aspect;

TEST(PicturePlacement, KeepsTheShapeWithBarsOrStretches) {
    struct Case {
        const char* name;
        PixelRectangle crop;
        Extent texture, target;
        Aspect aspect;
        PixelRectangle from, to;
        bool bars;
    };
    // With the shape kept, what is left over is split evenly: 800 - 720 = 80 rows put the picture
    // at y = 40. In the last case columns -10..90 and rows 20..120 are cut to 0..64 and 20..64,
    // and the 64 x 44 rest is centred in 90 columns at (90 - 64) / 2 = 13.
    const Case cases[] = {
        {"letterbox",
         {},
         {1280, 720},
         {1280, 800},
         Aspect::keep,
         {0, 0, 1280, 720},
         {0, 40, 1280, 720},
         true},
        {"pillarbox",
         {},
         {1280, 720},
         {1600, 720},
         Aspect::keep,
         {0, 0, 1280, 720},
         {160, 0, 1280, 720},
         true},
        {"stretched over every row",
         {},
         {1280, 720},
         {1280, 800},
         Aspect::stretch,
         {0, 0, 1280, 720},
         {0, 0, 1280, 800},
         false},
        {"scaled up at its own shape",
         {},
         {640, 360},
         {1920, 1080},
         Aspect::keep,
         {0, 0, 640, 360},
         {0, 0, 1920, 1080},
         false},
        {"one column more: within one column, so the picture fills it",
         {},
         {1280, 720},
         {1281, 720},
         Aspect::keep,
         {0, 0, 1280, 720},
         {0, 0, 1281, 720},
         false},
        {"the crop is what is shown",
         {100, 50, 640, 360},
         {1920, 1080},
         {1280, 720},
         Aspect::keep,
         {100, 50, 640, 360},
         {0, 0, 1280, 720},
         false},
        {"a crop of no area is the whole texture",
         {5, 5, 0, 10},
         {64, 32},
         {64, 32},
         Aspect::keep,
         {0, 0, 64, 32},
         {0, 0, 64, 32},
         false},
        {"a crop past the texture is cut to it",
         {-10, 20, 100, 100},
         {64, 64},
         {90, 44},
         Aspect::keep,
         {0, 20, 64, 44},
         {13, 0, 64, 44},
         true},
    };
    for (const Case& c : cases) {
        const PicturePlacement placement = place_picture(c.crop, c.texture, c.target, c.aspect);
        EXPECT_EQ(placement.from, c.from) << c.name;
        EXPECT_EQ(placement.to, c.to) << c.name;
        EXPECT_EQ(placement.bars, c.bars) << c.name;
    }
}

TEST(PicturePlacement, NothingToShowIsAllBlack) {
    // In turn: a crop beside the texture, a texture without area, a crop whose x plus width is
    // 4'000'000'000 and so more than a signed 32-bit number holds, and a window without area.
    for (const auto& [crop, texture, target] :
         {std::tuple{PixelRectangle{200, 0, 50, 50}, Extent{64, 64}, Extent{100, 100}},
          std::tuple{PixelRectangle{0, 0, 2'000'000'000, 2'000'000'000}, Extent{0, 0},
                     Extent{100, 100}},
          std::tuple{PixelRectangle{2'000'000'000, 0, 2'000'000'000, 10}, Extent{64, 64},
                     Extent{100, 100}},
          std::tuple{PixelRectangle{}, Extent{64, 64}, Extent{0, 0}}}) {
        const PicturePlacement placement = place_picture(crop, texture, target, Aspect::keep);
        // A source of zero width says that there is nothing to copy, and bars is set so that the
        // whole target counts as uncovered.
        EXPECT_EQ(placement.from.width, 0);
        EXPECT_TRUE(placement.bars);
    }
}

}  // namespace
}  // namespace ks::gfx::vk

namespace ks::gfx::vk {
namespace {

TEST(PictureHalving, HalvesEachSideAboveTwiceTheTargetUntilBothFit) {
    struct Case {
        const char* name;
        Extent picture, target;
        // The size after each halving, without the picture's own size; empty when no halving is
        // needed.
        std::vector<Extent> steps;
    };
    // A side is halved, rounding up, while it is more than twice the target's: 5121 is above 2560
    // and becomes 2561, which is still above and becomes 1281. A side that fits stays as it is. A
    // target of zero gives no steps, though any size is more than twice zero.
    const Case cases[] = {
        {"twice the window fits", {2560, 1440}, {1280, 720}, {}},
        {"three times: one step", {3840, 2160}, {1280, 720}, {{1920, 1080}}},
        {"four times and a texel: two steps",
         {5121, 2881},
         {1280, 720},
         {{2561, 1441}, {1281, 721}}},
        {"only the taller side", {1280, 2000}, {1280, 720}, {{1280, 1000}}},
        {"odd sides round up", {7, 7}, {1, 1}, {{4, 4}, {2, 2}}},
        {"six steps at most",
         {1u << 20, 1u << 20},
         {1, 1},
         {{1u << 19, 1u << 19},
          {1u << 18, 1u << 18},
          {1u << 17, 1u << 17},
          {1u << 16, 1u << 16},
          {1u << 15, 1u << 15},
          {1u << 14, 1u << 14}}},
        {"no window", {4000, 4000}, {0, 0}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(halving_steps(c.picture, c.target), c.steps) << c.name;
}

}  // namespace
}  // namespace ks::gfx::vk
