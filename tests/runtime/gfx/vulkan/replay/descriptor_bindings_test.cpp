#include "gfx/vulkan/replay/bindings/descriptor_bindings.h"

#include <gtest/gtest.h>

#include "gfx/vulkan/pipelines/pipeline_state.h"
#include "tests/runtime/gfx/vulkan/support/vulkan_test.h"

namespace ks::gfx::vk {
namespace {

// Pipelines that own only their layouts: set 0 of the universal layout, or a pushed one.
class DescriptorBindingsTest : public test::VulkanTest {
protected:
    void SetUp() override {
        VulkanTest::SetUp();
        buffer.emplace(device(), 4096, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);
        universal = made(universal_bindings(), false);
        universal.universal_layout = true;
        universal.buffer_bindings = universal_buffer_bindings;
        SetBindings small;
        for (std::uint32_t binding : {1u, 2u})
            small.buffers.push_back({.binding = binding,
                                     .descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                                     .descriptorCount = 1,
                                     .stageFlags = VK_SHADER_STAGE_VERTEX_BIT});
        pushed = made(small, true);
    }
    void TearDown() override {
        buffer.reset();
        for (const Pipeline* pipeline : {&universal, &pushed}) {
            device().calls().vkDestroyPipelineLayout(device().handle(), pipeline->layout, nullptr);
            for (const VkDescriptorSetLayout set :
                 {pipeline->buffers_layout, pipeline->textures_layout})
                device().calls().vkDestroyDescriptorSetLayout(device().handle(), set, nullptr);
        }
        VulkanTest::TearDown();
    }

    Pipeline made(const SetBindings& sets, bool push) {
        Pipeline pipeline{.pushed_buffers = push};
        const auto [buffers, textures] = make_set_layouts(device(), sets, push, "test layouts");
        pipeline.buffers_layout = buffers;
        pipeline.textures_layout = textures;
        const VkDescriptorSetLayout layouts[] = {buffers, textures};
        const VkPipelineLayoutCreateInfo info{
            .sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO,
            .setLayoutCount = 2,
            .pSetLayouts = layouts};
        device().calls().vkCreatePipelineLayout(device().handle(), &info, nullptr,
                                                &pipeline.layout);
        return pipeline;
    }

    BindingList list(VkDeviceSize offset) const {
        BindingList buffers;
        buffers.add_buffer(
            {.binding = 1, .buffer = buffer->handle(), .offset = offset, .range = 64});
        buffers.add_buffer({.binding = 2, .buffer = buffer->handle(), .offset = 0, .range = 64});
        return buffers;
    }

    Pipeline universal, pushed;
    std::optional<test::HostBuffer> buffer;
};

// With the shadow, a draw whose buffers equal the last draw's, under the same layout, writes and
// binds no set 0; other buffers, another layout or a forgotten shadow write it again. Without the
// shadow every draw writes it.
TEST_F(DescriptorBindingsTest, BuffersAsTheLastDrawHadThemAreLeftBound) {
    for (const bool shadow : {true, false}) {
        CommandStream stream(device(), {});
        Commands commands(device(), stream);
        DescriptorPools pools(device(), stream);
        DescriptorBindings bindings(device(), stream, commands, pools, {.shadow = shadow});
        const auto written = [&] {
            return bindings.counters().buffer_sets + bindings.counters().pushed;
        };
        const auto bind = [&](const Pipeline& pipeline, VkDeviceSize offset) {
            bindings.bind(VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline, list(offset));
            return written();
        };
        EXPECT_EQ(bind(universal, 0), 1u);
        EXPECT_EQ(bind(universal, 0), shadow ? 1u : 2u) << shadow;
        EXPECT_EQ(bind(universal, 256), shadow ? 2u : 3u) << shadow;
        EXPECT_EQ(bind(pushed, 256), shadow ? 3u : 4u) << shadow;
        EXPECT_EQ(bind(pushed, 256), shadow ? 3u : 5u) << shadow;
        bindings.forget();
        EXPECT_EQ(bind(pushed, 256), shadow ? 4u : 6u) << shadow;
        EXPECT_EQ(bindings.counters().buffers_left_out, shadow ? 2u : 0u);
        EXPECT_EQ(bindings.counters().slot_sets, shadow ? 2u : 3u)
            << "the universal layout's sets are the slot's own";
        stream.submit();
        stream.wait_all();
    }
}

}  // namespace
}  // namespace ks::gfx::vk
