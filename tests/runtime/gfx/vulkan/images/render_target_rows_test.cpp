#include "gfx/vulkan/images/render_target_rows.h"

#include <gtest/gtest.h>

namespace ks::gfx::vk {
namespace {

// A row for each shape, in the order first met: its passes, those of fight frames and the frame
// of its first pass. Another level, colour count or format is another shape; past 256 shapes new
// ones are not counted while the known ones still are.
TEST(RenderTargetRows, CountsPassesByTheShapeOfTheirTargets) {
    RenderTargetRows rows;
    const RenderTargetShape screen{
        .width = 1280, .height = 720, .colours = 2, .first_format = 0x25, .depth_format = 0x33};
    RenderTargetShape level = screen;
    level.level = 1;
    rows.count(screen, 10, false);
    rows.count(level, 11, true);
    rows.count(screen, 12, true);
    rows.count(screen, 12, false);
    ASSERT_EQ(rows.rows().size(), 2u);
    EXPECT_EQ(rows.rows()[0].shape, screen);
    EXPECT_EQ(rows.rows()[0].passes, 3u);
    EXPECT_EQ(rows.rows()[0].fight_passes, 1u);
    EXPECT_EQ(rows.rows()[0].first_frame, 10);
    EXPECT_EQ(rows.rows()[1].passes, 1u);
    EXPECT_EQ(rows.rows()[1].fight_passes, 1u);
    EXPECT_EQ(rows.rows()[1].first_frame, 11);

    for (std::int32_t width = 1; rows.rows().size() < RenderTargetRows::most; ++width)
        rows.count({.width = width, .height = 1}, 20, false);
    rows.count({.width = 5000, .height = 1}, 21, false);
    rows.count(screen, 21, false);
    EXPECT_EQ(rows.rows().size(), RenderTargetRows::most);
    EXPECT_EQ(rows.rows()[0].passes, 4u);
}

}  // namespace
}  // namespace ks::gfx::vk
