/*
 * Tests how SlotSets hands out descriptor sets for the recording slot that a CommandStream is in.
 * Sets are allocated a pool at a time and belong to a slot, so submitting moves on to another
 * slot's sets, and going once round all slots brings the first ones back. The fixture supplies two
 * layouts with the same bindings but separate handles.
 */
#include "gfx/vulkan/replay/bindings/slot_sets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "tests/runtime/gfx/vulkan/support/vulkan_test.h"

namespace ks::gfx::vk {
namespace {

// Used both for the layout's array and for the pool sizes given to SlotSets, so that the pools fit
// the sets taken from them.
constexpr std::uint32_t descriptors = 4;
constexpr VkDescriptorPoolSize pool_sizes[] = {{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, descriptors}};

class SlotSetsTest : public test::VulkanTest {
protected:
    void SetUp() override {
        VulkanTest::SetUp();
        for (VkDescriptorSetLayout& layout : layouts) {
            const VkDescriptorSetLayoutBinding binding{
                .binding = 0,
                .descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                .descriptorCount = descriptors,
                .stageFlags = VK_SHADER_STAGE_VERTEX_BIT};
            const VkDescriptorSetLayoutCreateInfo info{
                .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO,
                .bindingCount = 1,
                .pBindings = &binding};
            device().calls().vkCreateDescriptorSetLayout(device().handle(), &info, nullptr,
                                                         &layout);
        }
    }
    // The layouts go first, while the base class still has its device.
    void TearDown() override {
        for (const VkDescriptorSetLayout layout : layouts)
            device().calls().vkDestroyDescriptorSetLayout(device().handle(), layout, nullptr);
        VulkanTest::TearDown();
    }

    std::vector<VkDescriptorSet> hand_out(SlotSets& sets, std::uint32_t count) {
        std::vector<VkDescriptorSet> handed;
        for (std::uint32_t i = 0; i < count; ++i)
            handed.push_back(sets.next(layouts[0]));
        return handed;
    }

    // Null until made, and Vulkan ignores a null handle on destruction, so TearDown also works
    // after a failed creation.
    VkDescriptorSetLayout layouts[2] = {};
};

// 129 draws of one recording take a second pool; once the slot records again, they get the same
// sets in the same order and nothing more is allocated.
TEST_F(SlotSetsTest, ASlotHandsItsSetsOutAgainAtEveryRecording) {
    CommandStream stream(device(), {});
    SlotSets sets(device(), stream, pool_sizes, "test pool");
    const std::vector<VkDescriptorSet> first = hand_out(sets, SlotSets::sets_per_pool + 1);
    // One set more than a pool holds makes a whole second pool: 129 handed out, 256 allocated.
    EXPECT_EQ(sets.allocated(), 2u * SlotSets::sets_per_pool);
    EXPECT_EQ(std::set(first.begin(), first.end()).size(), first.size());
    EXPECT_EQ(std::ranges::count(first, VK_NULL_HANDLE), 0);
    // As many submits as there are slots bring the stream back to the slot it started in.
    for (int i = 0; i < CommandStream::slot_count; ++i) {
        stream.recording();
        stream.submit();
    }
    EXPECT_EQ(hand_out(sets, SlotSets::sets_per_pool + 1), first);
    EXPECT_EQ(sets.allocated(), 2u * SlotSets::sets_per_pool);
    // The sets and the stream are destroyed at the end of the scope, so the GPU has to be done
    // with them by then.
    stream.wait_all();
}

// Past 2048 sets in one recording, and for a layout other than the slot's, the caller allocates.
TEST_F(SlotSetsTest, ASlotHandsOutAtMost2048SetsOfOneLayout) {
    CommandStream stream(device(), {});
    SlotSets sets(device(), stream, pool_sizes, "test pool");
    EXPECT_NE(sets.next(layouts[0]), VK_NULL_HANDLE);
    EXPECT_EQ(sets.next(layouts[1]), VK_NULL_HANDLE);
    // One set is already out and the refused layout took none, so 2047 more fill the slot exactly.
    hand_out(sets, SlotSets::most_sets - 1);
    EXPECT_EQ(sets.next(layouts[0]), VK_NULL_HANDLE);
    EXPECT_EQ(sets.allocated(), std::uint64_t(SlotSets::most_sets));
    stream.submit();
    EXPECT_NE(sets.next(layouts[0]), VK_NULL_HANDLE) << "another slot";
    stream.wait_all();
}

}  // namespace
}  // namespace ks::gfx::vk
