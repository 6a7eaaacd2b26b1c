#include "gfx/vulkan/pipelines/pipeline_state.h"

#include <gtest/gtest.h>

#include "gfx/vulkan/pipelines/render_pass_key.h"

namespace ks::gfx::vk {
namespace {

TEST(RenderPassKeys, SlotsWithoutAnAttachmentDoNotTellKeysApart) {
    RenderPassKey key{.colour_formats = {VK_FORMAT_R8G8B8A8_UNORM}, .colour_count = 1};
    RenderPassKey beyond = key;
    beyond.colour_formats[3] = VK_FORMAT_R16G16B16A16_SFLOAT;
    beyond.colour_general[3] = 1;
    beyond.depth_general = 1;  // without a depth format
    beyond.samples = 0;
    EXPECT_EQ(normalised(beyond), normalised(key));
    EXPECT_EQ(render_pass_key_hash(beyond), render_pass_key_hash(key));
    RenderPassKey general = key;
    general.colour_general[0] = 1;
    EXPECT_NE(normalised(general), normalised(key));
}

TEST(RenderPassKeys, EachDepthFormatLoadsAndStoresOnlyTheAspectsItHas) {
    struct Case {
        VkFormat format;
        bool depth, stencil;
    };
    const Case cases[] = {{VK_FORMAT_D32_SFLOAT, true, false},
                          {VK_FORMAT_S8_UINT, false, true},
                          {VK_FORMAT_D24_UNORM_S8_UINT, true, true},
                          {VK_FORMAT_D16_UNORM_S8_UINT, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const RenderPassPlan plan = plan_render_pass(normalised({.depth_format = c.format}));
        ASSERT_EQ(plan.attachments.size(), 1u);
        const VkAttachmentDescription& depth = plan.attachments[0];
        EXPECT_EQ(depth.loadOp == VK_ATTACHMENT_LOAD_OP_LOAD, c.depth);
        EXPECT_EQ(depth.storeOp == VK_ATTACHMENT_STORE_OP_STORE, c.depth);
        EXPECT_EQ(depth.stencilLoadOp == VK_ATTACHMENT_LOAD_OP_LOAD, c.stencil);
        EXPECT_EQ(depth.stencilStoreOp == VK_ATTACHMENT_STORE_OP_STORE, c.stencil);
        EXPECT_EQ(plan.depth.attachment, 0u);
        EXPECT_EQ(plan.dependencies.size(), 2u);
    }
    // The formats dynamic rendering names: D16_UNORM_S8_UINT gives neither.
    EXPECT_EQ(depth_attachment_formats(VK_FORMAT_D16_UNORM_S8_UINT).depth, VK_FORMAT_UNDEFINED);
    EXPECT_EQ(depth_attachment_formats(VK_FORMAT_D16_UNORM_S8_UINT).stencil, VK_FORMAT_UNDEFINED);
    EXPECT_EQ(depth_attachment_formats(VK_FORMAT_S8_UINT).stencil, VK_FORMAT_S8_UINT);
}

TEST(RenderPassKeys, GapsAreUnusedReferencesAndNoAttachmentsNeedNoDependencies) {
    const RenderPassPlan gap = plan_render_pass(
        normalised({.colour_formats = {VK_FORMAT_R8G8B8A8_UNORM, 0, VK_FORMAT_R8G8B8A8_UNORM},
                    .colour_general = {0, 0, 1},
                    .colour_count = 3}));
    ASSERT_EQ(gap.attachments.size(), 2u);
    EXPECT_EQ(gap.colours[1].attachment, VK_ATTACHMENT_UNUSED);
    EXPECT_EQ(gap.colours[2].attachment, 1u);
    EXPECT_EQ(gap.colours[2].layout, VK_IMAGE_LAYOUT_GENERAL);
    ASSERT_EQ(gap.dependencies.size(), 2u);
    EXPECT_TRUE(gap.dependencies[0].srcStageMask & VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);

    const RenderPassPlan empty = plan_render_pass(normalised({}));
    EXPECT_TRUE(empty.attachments.empty());
    EXPECT_TRUE(empty.dependencies.empty());
}

TEST(PipelineBindings, GraphicsStagesNeverBindConstantBufferZeroAndComputeDoes) {
    Stage vertex;
    vertex.constant_buffers = 0b111;
    vertex.storage_buffers = 0b10;
    Stage fragment;
    fragment.kind = StageKind::fragment;
    fragment.constant_buffers = 0b11;
    fragment.texture_count = 1;
    fragment.textures[0] = {.unit = 0, .binding = 40};
    fragment.storage_image_units = 0b1;
    const SetBindings graphics = graphics_bindings(vertex, &fragment);
    std::vector<std::uint32_t> buffers, textures;
    for (const auto& binding : graphics.buffers)
        buffers.push_back(binding.binding);
    for (const auto& binding : graphics.textures)
        textures.push_back(binding.binding);
    EXPECT_EQ(buffers, (std::vector<std::uint32_t>{1, 2, 21, 41}));
    EXPECT_EQ(textures, (std::vector<std::uint32_t>{40, 72}));

    Stage compute;
    compute.kind = StageKind::compute;
    compute.constant_buffers = 0b1;
    compute.storage_buffers = 0b1;
    compute.written_storage = 0b1;
    buffers.clear();
    for (const auto& binding : compute_bindings(compute).buffers)
        buffers.push_back(binding.binding);
    EXPECT_EQ(buffers, (std::vector<std::uint32_t>{0, 20, 38}));
}

TEST(PipelineBindings, TheGamesBlendNumbersBecomeVulkansAndUnknownOnesAreHarmless) {
    EXPECT_EQ(blend_factor(6), VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(blend_factor(100), VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_ALPHA);
    EXPECT_EQ(blend_factor(12), VK_BLEND_FACTOR_ONE);
    EXPECT_EQ(blend_operation(3), VK_BLEND_OP_REVERSE_SUBTRACT);
    EXPECT_EQ(blend_operation(0), VK_BLEND_OP_ADD);
    EXPECT_EQ(blend_operation(9), VK_BLEND_OP_ADD);
}

}  // namespace
}  // namespace ks::gfx::vk
