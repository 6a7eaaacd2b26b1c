/*
 * Checks, on hand-made values and without creating a Vulkan device, how pipeline state becomes
 * Vulkan descriptions. Render pass keys go through normalised first and then through
 * plan_render_pass, whose attachments, references and dependencies are compared. Shader stages are
 * turned into descriptor bindings, and the game's blend numbers into Vulkan enums. The last tests
 * cover the choice of library mode from the device limits and the binding numbers that the
 * universal layout accepts. The tests share no state, so they can run in any order.
 */
#include "gfx/vulkan/pipelines/pipeline_state.h"

#include <gtest/gtest.h>
#include <tuple>

#include "gfx/vulkan/pipelines/render_pass_key.h"

namespace ks::gfx::vk {
namespace {

TEST(RenderPassKeys, SlotsWithoutAnAttachmentDoNotTellKeysApart) {
    // With colour_count 1 only slot 0 counts, so what is written to slot 3 below must vanish in
    // normalised. If it stayed, two keys for the same render pass would compare unequal.
    RenderPassKey key{.colour_formats = {VK_FORMAT_R8G8B8A8_UNORM}, .colour_count = 1};
    RenderPassKey beyond = key;
    beyond.colour_formats[3] = VK_FORMAT_R16G16B16A16_SFLOAT;
    beyond.colour_general[3] = 1;
    beyond.depth_general = 1;  // without a depth format
    // A sample count of 0 has to normalise to the same value as the default count that key
    // carries.
    beyond.samples = 0;
    EXPECT_EQ(normalised(beyond), normalised(key));
    EXPECT_EQ(render_pass_key_hash(beyond), render_pass_key_hash(key));
    // Slot 0 does have an attachment, so its general-layout flag must survive normalising and keep
    // the two keys apart.
    RenderPassKey general = key;
    general.colour_general[0] = 1;
    EXPECT_NE(normalised(general), normalised(key));
}

TEST(RenderPassKeys, EachDepthFormatLoadsAndStoresOnlyTheAspectsItHas) {
    struct Case {
        VkFormat format;
        bool depth, stencil;
    };
    // The last format still gets an attachment and two dependencies, but neither of its aspects
    // may be loaded or stored. A rule that went by the format's name would fail here.
    const Case cases[] = {{VK_FORMAT_D32_SFLOAT, true, false},
                          {VK_FORMAT_S8_UINT, false, true},
                          {VK_FORMAT_D24_UNORM_S8_UINT, true, true},
                          {VK_FORMAT_D16_UNORM_S8_UINT, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const RenderPassPlan plan = plan_render_pass(normalised({.depth_format = c.format}));
        // An assertion rather than an expectation, because the next line indexes the first
        // attachment and must not run on an empty list.
        ASSERT_EQ(plan.attachments.size(), 1u);
        const VkAttachmentDescription& depth = plan.attachments[0];
        // Vulkan keeps separate operations for the two aspects: loadOp and storeOp act on depth,
        // the stencil pair on stencil. Where the table says false, whatever is not LOAD or STORE
        // passes.
        EXPECT_EQ(depth.loadOp == VK_ATTACHMENT_LOAD_OP_LOAD, c.depth);
        EXPECT_EQ(depth.storeOp == VK_ATTACHMENT_STORE_OP_STORE, c.depth);
        EXPECT_EQ(depth.stencilLoadOp == VK_ATTACHMENT_LOAD_OP_LOAD, c.stencil);
        EXPECT_EQ(depth.stencilStoreOp == VK_ATTACHMENT_STORE_OP_STORE, c.stencil);
        // There are no colour attachments before it, so the depth reference points at index 0.
        EXPECT_EQ(plan.depth.attachment, 0u);
        EXPECT_EQ(plan.dependencies.size(), 2u);
    }
    // The formats dynamic rendering names: D16_UNORM_S8_UINT gives neither.
    EXPECT_EQ(depth_attachment_formats(VK_FORMAT_D16_UNORM_S8_UINT).depth, VK_FORMAT_UNDEFINED);
    EXPECT_EQ(depth_attachment_formats(VK_FORMAT_D16_UNORM_S8_UINT).stencil, VK_FORMAT_UNDEFINED);
    EXPECT_EQ(depth_attachment_formats(VK_FORMAT_S8_UINT).stencil, VK_FORMAT_S8_UINT);
}

TEST(RenderPassKeys, GapsAreUnusedReferencesAndNoAttachmentsNeedNoDependencies) {
    // Format 0 is VK_FORMAT_UNDEFINED and leaves slot 1 empty. Attachments are packed while
    // references keep their slot: slots 0 and 2 become attachments 0 and 1, and the reference for
    // slot 1 stays in place as unused, so fragment output 2 still reaches the right image.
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

    // A pass whose attachment stays in the general layout draws with the pipelines made for the
    // pass without that flag: their dependencies are the same.
    const RenderPassPlan plain = plan_render_pass(
        normalised({.colour_formats = {VK_FORMAT_R8G8B8A8_UNORM, 0, VK_FORMAT_R8G8B8A8_UNORM},
                    .colour_count = 3}));
    ASSERT_EQ(plain.dependencies.size(), gap.dependencies.size());
    for (std::size_t i = 0; i < plain.dependencies.size(); ++i) {
        // Vulkan lets compatible render passes differ in image layouts and in load and store
        // operations, but not in their dependencies. A mask that depended on the general flag
        // would therefore make the shared pipelines invalid for one of the two passes.
        const VkSubpassDependency &a = plain.dependencies[i], &b = gap.dependencies[i];
        EXPECT_EQ(std::tuple(a.srcStageMask, a.dstStageMask, a.srcAccessMask, a.dstAccessMask),
                  std::tuple(b.srcStageMask, b.dstStageMask, b.srcAccessMask, b.dstAccessMask));
    }

    const RenderPassPlan empty = plan_render_pass(normalised({}));
    EXPECT_TRUE(empty.attachments.empty());
    EXPECT_TRUE(empty.dependencies.empty());
}

TEST(PipelineBindings, GraphicsStagesNeverBindConstantBufferZeroAndComputeDoes) {
    // Traced: vertex constant buffers 1 and 2 keep their numbers, storage buffer 1 becomes 20 + 1
    // = 21, and fragment constant buffer 1 becomes 40 + 1 = 41. Bit 0 is set in both constant
    // masks but yields neither 0 nor 40.
    Stage vertex;
    vertex.constant_buffers = 0b111;
    vertex.storage_buffers = 0b10;
    Stage fragment;
    fragment.kind = StageKind::fragment;
    fragment.constant_buffers = 0b11;
    fragment.texture_count = 1;
    fragment.textures[0] = {.unit = 0, .binding = 40};
    // Storage image unit 0 of the fragment stage lands at 72, which is 40 + 32, just above the 32
    // texture units of that stage. Buffers and textures are separate lists, so their numbers may
    // overlap.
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
    // The vector is used again; without this the graphics numbers would stand in front of the
    // compute ones.
    buffers.clear();
    for (const auto& binding : compute_bindings(compute).buffers)
        buffers.push_back(binding.binding);
    EXPECT_EQ(buffers, (std::vector<std::uint32_t>{0, 20, 38}));
}

TEST(PipelineBindings, TheGamesBlendNumbersBecomeVulkansAndUnknownOnesAreHarmless) {
    EXPECT_EQ(blend_factor(6), VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(blend_factor(100), VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_ALPHA);
    // A number without a counterpart must still give a valid enum value: 12 ends as ONE, and the
    // operations 0 and 9 end as ADD.
    EXPECT_EQ(blend_factor(12), VK_BLEND_FACTOR_ONE);
    EXPECT_EQ(blend_operation(3), VK_BLEND_OP_REVERSE_SUBTRACT);
    EXPECT_EQ(blend_operation(0), VK_BLEND_OP_ADD);
    EXPECT_EQ(blend_operation(9), VK_BLEND_OP_ADD);
}

// The library mode over KS_VK_GPL, the device's libraries and its per-stage limits: a driver with
// fewer than the universal layout's descriptors a stage links pair libraries instead.
TEST(LibraryModes, StageLibrariesOnlyWhereTheUniversalLayoutFitsTheLimits) {
    // The braces set the limits not named below to 0. If choose_library_mode starts to look at
    // another limit, it has to be set here too, or the roomy cases would no longer give stage
    // libraries.
    VkPhysicalDeviceLimits roomy{};
    roomy.maxPerStageDescriptorStorageBuffers = 1000000;
    roomy.maxPerStageDescriptorSamplers = 1000000;
    roomy.maxPerStageDescriptorSampledImages = 1000000;
    roomy.maxPerStageDescriptorStorageImages = 1000000;
    roomy.maxPerStageResources = 1000000;
    roomy.maxDescriptorSetStorageBuffers = 1000000;
    roomy.maxDescriptorSetSamplers = 1000000;
    roomy.maxDescriptorSetSampledImages = 1000000;
    roomy.maxDescriptorSetStorageImages = 1000000;
    roomy.maxBoundDescriptorSets = 8;
    // The figures per set are twice those per stage, 66 for 33 and 128 for 64, since the vertex
    // and fragment stages share a set. The 64 samplers are 32 texture units times two sampler
    // slots.
    VkPhysicalDeviceLimits exact = roomy;  // just what the universal layout takes
    exact.maxPerStageDescriptorStorageBuffers = 33;
    exact.maxPerStageDescriptorSamplers = 64;
    exact.maxPerStageDescriptorSampledImages = 64;
    exact.maxPerStageDescriptorStorageImages = 8;
    exact.maxPerStageResources = 113;
    exact.maxDescriptorSetStorageBuffers = 66;
    exact.maxDescriptorSetSamplers = 128;
    exact.maxDescriptorSetSampledImages = 128;
    exact.maxDescriptorSetStorageImages = 16;
    // Lowers a single limit of a fresh copy by one, so a case built with it fails on that limit
    // alone and shows that the comparison is exact.
    const auto less = [&](std::uint32_t VkPhysicalDeviceLimits::* field) {
        VkPhysicalDeviceLimits limits = exact;
        --(limits.*field);
        return limits;
    };
    struct Case {
        const char* name;
        int asked;
        bool usable;
        VkPhysicalDeviceLimits limits;
        LibraryMode mode;
    };
    // The cases also fix the precedence: missing libraries or a request of 0 or less give whole
    // pipelines whatever the limits are, 1 gives pairs, and only from 2 upwards do the limits
    // decide between stages and pairs.
    const Case cases[] = {
        {"the default", 2, true, roomy, LibraryMode::stages},
        {"above 2", 7, true, roomy, LibraryMode::stages},
        {"just enough", 2, true, exact, LibraryMode::stages},
        {"pairs asked", 1, true, roomy, LibraryMode::pairs},
        {"off", 0, true, roomy, LibraryMode::whole},
        {"negative", -1, true, roomy, LibraryMode::whole},
        {"no libraries on the device", 2, false, roomy, LibraryMode::whole},
        {"32 storage buffers a stage", 2, true,
         less(&VkPhysicalDeviceLimits::maxPerStageDescriptorStorageBuffers), LibraryMode::pairs},
        {"63 samplers a stage", 2, true,
         less(&VkPhysicalDeviceLimits::maxPerStageDescriptorSamplers), LibraryMode::pairs},
        {"63 sampled images a stage", 2, true,
         less(&VkPhysicalDeviceLimits::maxPerStageDescriptorSampledImages), LibraryMode::pairs},
        {"7 storage images a stage", 2, true,
         less(&VkPhysicalDeviceLimits::maxPerStageDescriptorStorageImages), LibraryMode::pairs},
        {"112 resources a stage", 2, true, less(&VkPhysicalDeviceLimits::maxPerStageResources),
         LibraryMode::pairs},
        {"65 storage buffers a set", 2, true,
         less(&VkPhysicalDeviceLimits::maxDescriptorSetStorageBuffers), LibraryMode::pairs},
        {"127 samplers a set", 2, true, less(&VkPhysicalDeviceLimits::maxDescriptorSetSamplers),
         LibraryMode::pairs},
        {"too few, no libraries anyway", 2, false,
         less(&VkPhysicalDeviceLimits::maxPerStageDescriptorSamplers), LibraryMode::whole},
    };
    for (const Case& test : cases)
        EXPECT_EQ(choose_library_mode(test.asked, test.usable, test.limits), test.mode)
            << test.name;
}

TEST(LibraryModes, UniversalLayoutTakesTexturesOfBothSamplerSlotsBelowEachStagesImages) {
    // Edges of the accepted ranges: 0 to 31 and 40 to 71 for one sampler slot, and the same ranges
    // raised by 240 for the other. The second list holds the edges of the gaps between them, where
    // 32 to 39 and 72 to 79 belong to storage images.
    const std::uint16_t fit[] = {0, 31, 40, 71, 240, 271, 280, 311};
    const std::uint16_t outside[] = {32, 39, 72, 80, 272, 279, 320};
    for (const std::uint16_t binding : fit) {
        Stage stage;
        stage.texture_count = 2;
        // The number under test sits in the second texture while the first keeps its default, so a
        // check that looked only at the first texture would accept the outside numbers.
        stage.textures[1].binding = binding;
        EXPECT_TRUE(fits_universal_layout(stage)) << binding;
    }
    for (const std::uint16_t binding : outside) {
        Stage stage;
        stage.texture_count = 2;
        stage.textures[1].binding = binding;
        EXPECT_FALSE(fits_universal_layout(stage)) << binding;
    }
    const SetBindings sets = universal_bindings();
    EXPECT_EQ(sets.buffers.size(), universal_buffer_bindings);
    EXPECT_EQ(sets.textures.size(), universal_texture_bindings);
    // Within each block of 40 the last eight numbers are storage images: 72 % 40 = 32 is one, 71 %
    // 40 = 31 is not. The bound of 240 is needed because 272 % 40 is 32 as well, yet it lies in
    // the range of the second sampler slot.
    for (const VkDescriptorSetLayoutBinding& binding : sets.textures)
        if (binding.binding % 40 >= 32 && binding.binding < 240)
            EXPECT_EQ(binding.descriptorType, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE) << binding.binding;
}

}  // namespace
}  // namespace ks::gfx::vk
