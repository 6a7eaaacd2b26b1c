#include "gfx/vulkan/replay/bindings/descriptor_bindings.h"

#include <gtest/gtest.h>

#include <optional>

#include "gfx/vulkan/images/null_images.h"
#include "gfx/vulkan/memory/allocator.h"
#include "gfx/vulkan/pipelines/pipeline_state.h"
#include "gfx/vulkan/replay/bindings/samplers.h"
#include "tests/runtime/gfx/vulkan/support/vulkan_test.h"

namespace ks::gfx::vk {
namespace {

// Pipelines that own only their layouts: the universal layout that pipelines linked from stage
// libraries share, a layout of its own, and one whose set 0 is pushed.
class BufferSets : public test::VulkanTest {
protected:
    void SetUp() override {
        VulkanTest::SetUp();
        buffer.emplace(device(), 4096, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);
        universal = made(universal_bindings(), false);
        universal.universal_layout = true;
        universal.from_libraries = true;
        universal.buffer_bindings = universal_buffer_bindings;
        SetBindings small;
        for (std::uint32_t binding : {1u, 2u})
            small.buffers.push_back({.binding = binding,
                                     .descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                                     .descriptorCount = 1,
                                     .stageFlags = VK_SHADER_STAGE_VERTEX_BIT});
        own = made(small, false);
        pushed = made(small, true);
    }
    void TearDown() override {
        buffer.reset();
        for (const Pipeline* pipeline : {&universal, &own, &pushed}) {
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

    // Binds `draws` lists of the vertex stage's storage slots in one recording, and submits it.
    void record(DescriptorBindings& bindings, CommandStream& stream, int draws,
                std::initializer_list<std::uint32_t> slots) {
        BindingList storage;
        for (const std::uint32_t slot : slots)
            storage.add_buffer({storage_buffer_binding(0, slot), buffer->handle(), 0, 256});
        stream.recording();
        for (int i = 0; i < draws; ++i)
            bindings.bind(VK_PIPELINE_BIND_POINT_GRAPHICS, universal, storage);
        bindings.bind(VK_PIPELINE_BIND_POINT_GRAPHICS, own, list(0));
        stream.submit();
    }

    Pipeline universal, own, pushed;
    std::optional<test::HostBuffer> buffer;
};

// The bindings on a command stream of their own.
struct Bound {
    Bound(const Device& device, DescriptorSettings settings)
        : stream(device, {}),
          commands(device, stream),
          pools(device, stream),
          bindings(device, stream, commands, pools, settings) {}

    CommandStream stream;
    Commands commands;
    DescriptorPools pools;
    DescriptorBindings bindings;
};

// 129 draws of the universal layout in one recording take a second pool of 128 sets; a later
// recording of the same slot hands the same sets out again. A layout of its own, or the switch
// off, takes sets of the slot's shared pools.
TEST_F(BufferSets, EachSlotKeepsItsSetsForItsNextRecording) {
    for (const bool reuse : {true, false}) {
        SCOPED_TRACE(reuse);
        Bound bound(device(), {.shadow = false, .reuse_buffer_sets = reuse});
        auto& [stream, commands, pools, bindings] = bound;
        record(bindings, stream, 129, {0, 1});
        EXPECT_EQ(bindings.slot_sets_allocated(), reuse ? 256u : 0u);
        for (int slot = 1; slot <= CommandStream::slot_count; ++slot)
            record(bindings, stream, 129, {0, 1});
        stream.wait_all();
        const std::uint64_t draws = 129u * (CommandStream::slot_count + 1);
        EXPECT_EQ(bindings.slot_sets_allocated(), reuse ? 256u * CommandStream::slot_count : 0u);
        EXPECT_EQ(bindings.counters().reused_sets, reuse ? draws : 0u);
        EXPECT_EQ(pools.allocated(), (reuse ? 0u : draws) + CommandStream::slot_count + 1);
    }
}

// A template for each order of bindings, written through at every draw; none when switched off.
TEST_F(BufferSets, DrawsWriteTheirSetsThroughATemplateOfTheirBindings) {
    for (const bool templates : {true, false}) {
        SCOPED_TRACE(templates);
        Bound bound(device(), {.shadow = false, .templates = templates});
        auto& [stream, commands, pools, bindings] = bound;
        record(bindings, stream, 3, {0, 1});
        record(bindings, stream, 2, {2, 0, 1});
        record(bindings, stream, 1, {0, 1});
        stream.wait_all();
        // The layout of its own has a template too, made once.
        EXPECT_EQ(bindings.counters().templates, templates ? 3u : 0u);
        EXPECT_EQ(bindings.counters().template_writes, templates ? 9u : 0u);
        EXPECT_EQ(bindings.counters().buffer_sets, 9u);
        EXPECT_EQ(bindings.counters().reused_sets, 6u);
    }
}

// With the shadow, a draw whose buffers equal the last draw's, under the same layout, writes and
// binds no set 0; other buffers, another layout or a forgotten shadow write it again. Without the
// shadow every draw writes it.
TEST_F(BufferSets, BuffersAsTheLastDrawHadThemAreLeftBound) {
    for (const bool shadow : {true, false}) {
        Bound bound(device(), {.shadow = shadow});
        auto& [stream, commands, pools, bindings] = bound;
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
        EXPECT_EQ(bindings.counters().reused_sets, shadow ? 2u : 3u)
            << "the universal layout's sets are the slot's own";
        stream.submit();
        stream.wait_all();
    }
}

// Texture sets of the universal layout come from the slot's own sets too: a list like one
// already written in the command buffer binds that set again, and a new recording of the slot
// writes the same sets again without allocating.
TEST_F(BufferSets, TextureSetsOfTheUniversalLayoutAreTheSlotsOwn) {
    Allocator allocator(device(), MemorySettings{});
    CommandStream stream(device(), {});
    NullImages images(device(), allocator, stream);
    Samplers samplers(device(), {});
    Commands commands(device(), stream);
    DescriptorPools pools(device(), stream);
    DescriptorBindings bindings(device(), stream, commands, pools, {});
    const auto textures = [&](VkImageViewType type) {
        BindingList list;
        list.add_image({.binding = 40, .view = images.view(type), .sampler = samplers.fallback()});
        list.add_image({.binding = 41,
                        .view = images.view(VK_IMAGE_VIEW_TYPE_2D),
                        .sampler = samplers.fallback()});
        return list;
    };
    for (int slot = 0; slot <= CommandStream::slot_count; ++slot) {
        stream.recording();
        for (const VkImageViewType type :
             {VK_IMAGE_VIEW_TYPE_2D, VK_IMAGE_VIEW_TYPE_3D, VK_IMAGE_VIEW_TYPE_2D})
            bindings.bind(VK_PIPELINE_BIND_POINT_GRAPHICS, universal, textures(type));
        stream.submit();
    }
    stream.wait_all();
    const std::uint64_t recordings = CommandStream::slot_count + 1;
    EXPECT_EQ(bindings.counters().texture_sets, 2 * recordings);
    EXPECT_EQ(bindings.counters().texture_sets_reused, recordings);
    EXPECT_EQ(bindings.counters().reused_sets, 2 * recordings);
    EXPECT_EQ(bindings.slot_sets_allocated(), 128u * CommandStream::slot_count);
    EXPECT_EQ(pools.allocated(), 0u);
}

}  // namespace
}  // namespace ks::gfx::vk
