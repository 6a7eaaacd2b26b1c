#include "gfx/vulkan/upscale/motion_pipelines.h"

#include <gtest/gtest.h>

#include <memory>

namespace ks::gfx::vk {
namespace {

constexpr VkFormat d32 = VK_FORMAT_D32_SFLOAT, d24s8 = VK_FORMAT_D24_UNORM_S8_UINT;

TEST(MotionPipelinesTest, AStageAndDepthFormatHaveOneEntryAndCollisionsProbeOn) {
    const auto table = std::make_unique<MotionPipelines>();
    const auto first = table->find_or_claim(7, d32);
    ASSERT_TRUE(first && first->claimed);
    EXPECT_EQ(first->entry->state.load(), MotionPipelineState::refused);

    // Asked again: the same entry, not claimed twice; another depth format is another entry.
    const auto again = table->find_or_claim(7, d32);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->claimed);
    EXPECT_EQ(again->entry, first->entry);
    const auto other_depth = table->find_or_claim(7, d24s8);
    ASSERT_TRUE(other_depth && other_depth->claimed);
    EXPECT_NE(other_depth->entry, first->entry);

    // A stage whose number falls on the same slot lands past both.
    const auto collision = table->find_or_claim(7 + MotionPipelines::capacity, d32);
    ASSERT_TRUE(collision && collision->claimed);
    EXPECT_EQ(collision->entry - first->entry, 2);
    EXPECT_EQ(table->used(), 3u);

    MotionPipelines::finish(*first->entry, reinterpret_cast<VkPipeline>(0x1234), 1u << 3);
    EXPECT_EQ(table->find_or_claim(7, d32)->entry->state.load(), MotionPipelineState::ready);
    MotionPipelines::finish(*collision->entry, VK_NULL_HANDLE, 0);
    EXPECT_EQ(collision->entry->state.load(), MotionPipelineState::refused);
}

// Entries are never removed: once every one is taken, a new stage is refused at once instead of
// probing round the table for ever, and the stages already there are still found.
TEST(MotionPipelinesTest, AFullTableRefusesANewStageAndStillFindsItsOwn) {
    const auto table = std::make_unique<MotionPipelines>();
    for (std::int32_t stage = 0; stage < std::int32_t(MotionPipelines::capacity); ++stage)
        ASSERT_TRUE(table->find_or_claim(stage * 3, d32)) << stage;
    EXPECT_EQ(table->used(), MotionPipelines::capacity);
    EXPECT_FALSE(table->find_or_claim(1, d32));
    EXPECT_FALSE(table->find_or_claim(0, d24s8));
    EXPECT_EQ(table->full_refusals(), 2u);
    const auto found = table->find_or_claim(3 * 4095, d32);
    ASSERT_TRUE(found);
    EXPECT_FALSE(found->claimed);
}

}  // namespace
}  // namespace ks::gfx::vk
