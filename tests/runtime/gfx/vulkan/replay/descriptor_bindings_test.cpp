#include "gfx/vulkan/replay/bindings/descriptor_bindings.h"

#include <gtest/gtest.h>
#include <optional>

#include "tests/runtime/gfx/vulkan/support/vulkan_test.h"

namespace ks::gfx::vk {
namespace {

// Buffer sets of a layout that libraries share, as the draws of linked pipelines bind them.
class BufferSets : public test::VulkanTest {
protected:
    void SetUp() override {
        VulkanTest::SetUp();
        const DeviceCalls& vk = device().calls();
        std::array<VkDescriptorSetLayoutBinding, 3> bindings{};
        for (std::uint32_t i = 0; i < bindings.size(); ++i)
            bindings[i] = {.binding = storage_buffer_binding(0, i),
                           .descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                           .descriptorCount = 1,
                           .stageFlags = VK_SHADER_STAGE_VERTEX_BIT};
        const VkDescriptorSetLayoutCreateInfo set{
            .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO,
            .bindingCount = std::uint32_t(bindings.size()),
            .pBindings = bindings.data()};
        ASSERT_EQ(vk.vkCreateDescriptorSetLayout(device().handle(), &set, nullptr,
                                                 &pipeline.buffers_layout),
                  VK_SUCCESS);
        const VkPipelineLayoutCreateInfo layout{
            .sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO,
            .setLayoutCount = 1,
            .pSetLayouts = &pipeline.buffers_layout};
        ASSERT_EQ(vk.vkCreatePipelineLayout(device().handle(), &layout, nullptr, &pipeline.layout),
                  VK_SUCCESS);
        pipeline.buffer_bindings = std::uint32_t(bindings.size());
        pipeline.from_libraries = true;
        buffer.emplace(device(), 256, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);
    }
    void TearDown() override {
        buffer.reset();
        const DeviceCalls& vk = device().calls();
        vk.vkDestroyPipelineLayout(device().handle(), pipeline.layout, nullptr);
        vk.vkDestroyDescriptorSetLayout(device().handle(), pipeline.buffers_layout, nullptr);
        VulkanTest::TearDown();
    }

    // Binds `draws` lists of the bindings in one recording, and submits it.
    void record(DescriptorBindings& bindings, CommandStream& stream, int draws,
                std::initializer_list<std::uint32_t> slots) {
        BindingList list;
        for (const std::uint32_t slot : slots)
            list.add_buffer({storage_buffer_binding(0, slot), buffer->handle(), 0, 256});
        stream.recording();
        for (int i = 0; i < draws; ++i)
            bindings.bind(VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline, list);
        stream.submit();
    }

    Pipeline pipeline;
    std::optional<test::HostBuffer> buffer;
};

// 129 draws of one recording take a second pool of 128 sets; a later recording of the same slot
// hands the same sets out again.
TEST_F(BufferSets, EachSlotKeepsItsSetsForItsNextRecording) {
    CommandStream stream(device(), {});
    Commands commands(device(), stream);
    DescriptorPools pools(device(), stream);
    DescriptorBindings bindings(device(), stream, commands, pools, {});
    record(bindings, stream, 129, {0, 1});
    EXPECT_EQ(bindings.counters().reused_pools, 2u);
    for (std::size_t slot = 1; slot <= CommandStream::slot_count; ++slot)
        record(bindings, stream, 129, {0, 1});
    stream.wait_all();
    EXPECT_EQ(bindings.counters().reused_pools, 2u * CommandStream::slot_count);
    EXPECT_EQ(bindings.counters().reused_sets, 129u * (CommandStream::slot_count + 1));
    EXPECT_EQ(pools.allocated(), 0u);
}

// A template for each order of bindings, written through at every draw; none when switched off.
TEST_F(BufferSets, DrawsWriteTheirSetsThroughATemplateOfTheirBindings) {
    for (const bool templates : {true, false}) {
        SCOPED_TRACE(templates);
        CommandStream stream(device(), {});
        Commands commands(device(), stream);
        DescriptorPools pools(device(), stream);
        DescriptorBindings bindings(device(), stream, commands, pools,
                                    {.reuse_buffer_sets = false, .templates = templates});
        record(bindings, stream, 3, {0, 1});
        record(bindings, stream, 2, {2, 0, 1});
        record(bindings, stream, 1, {0, 1});
        stream.wait_all();
        EXPECT_EQ(bindings.counters().templates, templates ? 2u : 0u);
        EXPECT_EQ(bindings.counters().template_writes, templates ? 6u : 0u);
        EXPECT_EQ(bindings.counters().buffer_sets, 6u);
        EXPECT_EQ(pools.allocated(), 6u);
    }
}

}  // namespace
}  // namespace ks::gfx::vk
