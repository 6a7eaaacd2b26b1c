/*
 * Checks two things kept per slot of a command stream: the pools that descriptor sets come from,
 * and the measured GPU time. Both tests go through several submissions, because pools are emptied
 * when their slot is reused and times are collected once a slot is done.
 */
#include "gfx/vulkan/frames/descriptor_pools.h"

#include <gtest/gtest.h>

#include "tests/runtime/gfx/vulkan/support/vulkan_test.h"

namespace ks::gfx::vk {
namespace {

// Adds a layout with a single storage buffer. It is created after the base class has set up the
// device and destroyed before the base class tears down.
class Descriptors : public test::VulkanTest {
protected:
    void SetUp() override {
        VulkanTest::SetUp();
        const VkDescriptorSetLayoutBinding binding{
            .binding = 0,
            .descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
            .descriptorCount = 1,
            .stageFlags = VK_SHADER_STAGE_COMPUTE_BIT};
        const VkDescriptorSetLayoutCreateInfo info{
            .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO,
            .bindingCount = 1,
            .pBindings = &binding};
        device().calls().vkCreateDescriptorSetLayout(device().handle(), &info, nullptr, &layout);
    }
    void TearDown() override {
        device().calls().vkDestroyDescriptorSetLayout(device().handle(), layout, nullptr);
        VulkanTest::TearDown();
    }

    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
};

TEST_F(Descriptors, AFullPoolIsFollowedByAnotherAndAllAreResetWithTheSlot) {
    CommandStream stream(device(), {});
    DescriptorPools pools(device(), stream);
    // Runs one time more than a pool has sets, so the last allocation needs a second pool.
    for (std::uint32_t i = 0; i <= DescriptorPools::sets_per_pool; ++i)
        ASSERT_NE(pools.allocate(layout), VK_NULL_HANDLE) << i;
    EXPECT_EQ(pools.allocated(), DescriptorPools::sets_per_pool + 1u);
    // Eight submissions later the slot comes round again, and its pools are empty.
    for (int i = 0; i < CommandStream::slot_count; ++i) {
        stream.recording();
        stream.submit();
    }
    // Twice sets_per_pool is as much as the two pools of the first round hold once they are empty.
    for (std::uint32_t i = 0; i < 2 * DescriptorPools::sets_per_pool; ++i)
        ASSERT_NE(pools.allocate(layout), VK_NULL_HANDLE) << i;
    // The pools are destroyed before the stream, being declared after it, so the GPU has to be
    // finished here.
    stream.wait_all();
}

TEST_F(Descriptors, GpuTimeIsMeasuredPerSlotAndFrame) {
    CommandStream stream(device(), {.gpu_time = true});
    test::HostBuffer buffer(device(), 1 << 20, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    stream.note_frame(3);
    for (int i = 0; i < 4; ++i) {
        device().calls().vkCmdFillBuffer(stream.outside_pass(), buffer.handle(), 0, 1 << 20, i);
        // All four fills write the same buffer, so each has to be ordered before the next, across
        // submissions too.
        stream.transfer_barrier();
        stream.submit();
    }
    stream.wait_all();
    // One sample per submission; all four add to frame 3, the number noted before them, and frame
    // 2 stays at zero.
    EXPECT_EQ(stream.counters().gpu_time_samples, 4u);
    EXPECT_GT(stream.frame_gpu_ms()[3], 0.0f);
    EXPECT_EQ(stream.frame_gpu_ms()[2], 0.0f);
}

}  // namespace
}  // namespace ks::gfx::vk
