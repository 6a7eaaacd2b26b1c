#include "gfx/vulkan/present/first_use.h"

#include <gmock/gmock.h>

namespace ks::gfx::vk {
namespace {

using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

// The first 30 battle frames are not counted; of the others, a slow one with pipelines made and a
// texture read at its draw counts in every sum, and the lines follow their switches.
TEST(FirstUse, BattleFramesAfterTheFirstThirtyAreSummedAndLinedUnderTheirSwitches) {
    FirstUse first({.frame_lines = true, .texture_lines = true});
    const FirstUseFigures made{.linked = 2,
                               .compiled = 1,
                               .new_signatures = 1,
                               .pipeline_ms = 4.5,
                               .textures = 3,
                               .texture_ms = 3.5,
                               .texture_bytes = 3 << 20};
    std::uint64_t battles = 0;
    for (std::int64_t frame = 1; frame <= 30; ++frame)
        EXPECT_THAT(first.frame_end(frame, true, true, ++battles, 16.7, {}), IsEmpty());
    EXPECT_THAT(first.frame_end(31, true, true, ++battles, 25.0, made),
                testing::StartsWith(
                    "nvn_vk_first: frame 31: 3 pipelines drawn for the first time (2 linked at "
                    "the draw from ready stage libraries, 1 compiled or waited for, 1 in a pass "
                    "signature never seen), 4.500 ms making them | textures made or read at "
                    "their use in this frame: 3 (3.50 ms, 3072 KB) | 25.0 ms since the previous "
                    "present  OVER 20 ms\nnvn_vk_upl: frame 31 (fight): 3 textures made or read "
                    "at their use, 3.0 MB, 3.5 ms\n"));
    EXPECT_THAT(first.frame_end(32, true, true, ++battles, 16.0, {}), Not(HasSubstr("OVER")));
    // Not a battle frame: no first-use line, but the texture line still.
    EXPECT_THAT(first.frame_end(33, false, false, battles, 16.0, made),
                testing::StartsWith("nvn_vk_upl: frame 33 (no fight)"));
    // A slow battle frame that made textures at their draw but no pipeline counts as such too.
    EXPECT_THAT(first.frame_end(34, true, true, ++battles, 25.0, {.textures = 1, .texture_ms = 1}),
                HasSubstr("OVER 20 ms"));
    EXPECT_THAT(first.exit_lines(),
                HasSubstr("nvn_vk_first: 3 battle frames, 2 of them over 20 ms between presents "
                          "| frames in which a pipeline was drawn for the first time: 1 (3 "
                          "pipelines: 2 linked at the draw from ready stage libraries, 1 compiled "
                          "or waited for, 1 in a pass signature never seen; 4.50 ms in all making "
                          "them) | of those frames over 20 ms: 1 (2 of them also made or read a "
                          "texture at its use)\n"));

    FirstUse quiet({});
    std::string lines;
    for (std::int64_t frame = 1; frame <= 40; ++frame)
        lines += quiet.frame_end(frame, true, true, std::uint64_t(frame), 25.0, made);
    EXPECT_THAT(lines, IsEmpty());
}

// The textures of every frame are summed, and those of fight frames apart, the first 30 of a
// battle too.
TEST(FirstUse, TexturesMadeAtTheirUseAreSummedAndThoseOfFightFramesApart) {
    FirstUse first({});
    const FirstUseFigures textures{.textures = 2, .texture_ms = 1.5};
    first.frame_end(1, true, true, 1, 16.0, textures);
    first.frame_end(2, false, false, 1, 16.0, textures);
    first.frame_end(3, false, true, 1, 16.0, textures);
    EXPECT_EQ(first.textures().count, 6u);
    EXPECT_DOUBLE_EQ(first.textures().ms, 4.5);
    EXPECT_EQ(first.textures().in_fights, 4u);
    EXPECT_DOUBLE_EQ(first.textures().in_fights_ms, 3.0);
}

}  // namespace
}  // namespace ks::gfx::vk
