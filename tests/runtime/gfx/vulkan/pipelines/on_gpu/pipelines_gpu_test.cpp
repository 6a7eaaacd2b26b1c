#include <gtest/gtest.h>

#include <unistd.h>

#include "core/trace.h"
#include "gfx/vulkan/device/failures.h"
#include "gfx/vulkan/frames/barriers.h"
#include "gfx/vulkan/frames/colour_pass.h"
#include "gfx/vulkan/pipelines/files/pipeline_cache_save.h"
#include "gfx/vulkan/pipelines/files/pipes_file.h"
#include "gfx/vulkan/pipelines/pipeline_cache.h"
#include "gfx/vulkan/pipelines/pipeline_prediction.h"
#include "gfx/vulkan/pipelines/pipeline_table.h"
#include "gfx/vulkan/pipelines/warm_up.h"
#include "gfx/vulkan/replay/draws/vertex_input.h"
#include "gfx/vulkan/stages/files/stage_files.h"
#include "sample/shader_asm/assembler.h"
#include "tests/runtime/gfx/vulkan/support/vulkan_test.h"
#include "tests/support/places.h"
#include "tests/support/support.h"

namespace ks::gfx::vk {
namespace {

constexpr std::uint32_t size = 32;
constexpr VkFormat target_format = VK_FORMAT_R8G8B8A8_UNORM;
constexpr std::array<float, 4> colour = {0.25f, 0.5f, 1.0f, 1.0f};
constexpr std::array<std::array<float, 2>, 3> corners = {
    {{-0.75f, -0.5f}, {0.5f, -0.75f}, {0.25f, 0.75f}}};

struct Vertex {
    std::array<float, 4> position;
    std::array<float, 4> colour;
};

// Pixels, 0xAABBGGRR, row by row from the top.
using Picture = std::vector<std::uint32_t>;

// What the triangle means: its colour at every pixel whose centre lies well inside, the clear
// colour well outside; pixels near an edge are left to the rasterizer's rules.
enum class Expect { inside, outside, edge };
Expect expected_at(std::uint32_t x, std::uint32_t y) {
    const float px = (x + 0.5f) / size * 2 - 1, py = (y + 0.5f) / size * 2 - 1;
    float smallest = 1e9f;
    bool negative = false, positive = false;
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& a = corners[i];
        const auto& b = corners[(i + 1) % 3];
        const float ex = b[0] - a[0], ey = b[1] - a[1];
        const float distance = (ex * (py - a[1]) - ey * (px - a[0])) / std::hypot(ex, ey);
        smallest = std::min(smallest, std::abs(distance));
        (distance < 0 ? negative : positive) = true;
    }
    if (smallest < 2.0f / size)
        return Expect::edge;
    return negative && positive ? Expect::outside : Expect::inside;
}

std::uint32_t packed(const std::array<float, 4>& rgba) {
    std::uint32_t pixel = 0;
    for (std::size_t i = 0; i < 4; ++i)
        pixel |= std::uint32_t(std::lround(rgba[i] * 255)) << (8 * i);
    return pixel;
}

// How many pixels differ from what the stages mean, by more than one step in any channel.
int wrong_pixels(const Picture& picture) {
    int wrong = 0;
    for (std::uint32_t y = 0; y < size; ++y) {
        for (std::uint32_t x = 0; x < size; ++x) {
            const Expect expect = expected_at(x, y);
            if (expect == Expect::edge)
                continue;
            const std::uint32_t want = expect == Expect::inside ? packed(colour) : 0xFF000000u;
            const std::uint32_t got = picture[y * size + x];
            for (int c = 0; c < 4; ++c)
                if (std::abs(int(got >> (8 * c) & 0xFF) - int(want >> (8 * c) & 0xFF)) > 1) {
                    ++wrong;
                    break;
                }
        }
    }
    return wrong;
}

// How often `part` appears in `text`.
std::size_t occurrences(std::string_view text, std::string_view part) {
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos;
         at = text.find(part, at + 1))
        ++found;
    return found;
}

constexpr std::string_view vertex_source =
    ".stage vertex; ALD.128 R0, attr0; AST.128 position, R0; ALD.128 R4, attr1; "
    "AST.128 attr0, R4; EXIT";
constexpr std::string_view fragment_source =
    ".stage fragment; IPA R0, attr0.x; IPA R1, attr0.y; IPA R2, attr0.z; IPA R3, attr0.w; EXIT";

class Pipelines : public test::VulkanTest {
protected:
    void SetUp() override {
        VulkanTest::SetUp();
        compiler_ = *ShaderCompiler::load(ks::test::build_folder() / "bin/libks_glslang.so");
        vertex_ = *shader_asm::assemble(vertex_source);
        fragment_ = *shader_asm::assemble(fragment_source);
        for (const shader_asm::Shader* shader : {&vertex_, &fragment_}) {
            ProgramStage& slot = program_.stage(shader->stage);
            slot.code = shader->code;
            slot.constants = shader->constants;
        }
        program_.serial = 1;
    }

    StageTableSettings stage_settings() const { return {.cache = scratch_.path() / "vk"}; }

    // The program's two stages as a draw asks for them, and the key of a triangle drawn with them
    // into the target.
    struct Triangle {
        const Stage* vertex = nullptr;
        const Stage* fragment = nullptr;
        PipeKey key;
    };
    std::optional<Triangle> triangle(PipelineTable& table) {
        Triangle drawn{.vertex = table.draw_stage(program_, StageKind::vertex, {}),
                       .fragment = table.draw_stage(program_, StageKind::fragment, {})};
        if (!drawn.vertex || !drawn.fragment)
            return std::nullopt;
        drawn.key = {.vertex_stage = drawn.vertex->serial,
                     .fragment_stage = drawn.fragment->serial,
                     .topology = TopologyClass::triangles};
        const VkFormat formats[] = {target_format};
        if (!table.pass_formats(drawn.key, {.colours = formats}))
            return std::nullopt;
        return drawn;
    }

    std::unique_ptr<StageTable> stage_table(StageTableSettings settings) const {
        return std::make_unique<StageTable>(
            device(), *compiler_, StageKeySettings{.subgroup_stages = ~0u}, std::move(settings));
    }

    // The program's stages at their draws, and the key of a draw of them into one target.
    struct DrawnStages {
        const Stage* vertex = nullptr;
        const Stage* fragment = nullptr;
        PipeKey key;
    };
    DrawnStages drawn_stages(PipelineTable& table) {
        DrawnStages drawn{.vertex = table.draw_stage(program_, StageKind::vertex, {}),
                          .fragment = table.draw_stage(program_, StageKind::fragment, {})};
        EXPECT_TRUE(drawn.vertex && drawn.fragment);
        if (!drawn.vertex || !drawn.fragment)
            return drawn;
        drawn.key = {.vertex_stage = drawn.vertex->serial,
                     .fragment_stage = drawn.fragment->serial};
        const VkFormat formats[] = {target_format};
        EXPECT_TRUE(table.pass_formats(drawn.key, {.colours = formats}));
        return drawn;
    }

    // The program's triangle drawn through `table`, read back.
    Picture draw(PipelineTable& table, const VertexLayoutTable& layouts) {
        const Stage* vertex = table.draw_stage(program_, StageKind::vertex, {});
        const Stage* fragment = table.draw_stage(program_, StageKind::fragment, {});
        EXPECT_TRUE(vertex && fragment);
        if (!vertex || !fragment)
            return {};
        const PipelineFeatures& features = table.features();
        PipeKey key{.vertex_stage = vertex->serial,
                    .fragment_stage = fragment->serial,
                    .topology = TopologyClass::triangles,
                    .polygon_mode = 2};
        const VkFormat formats[] = {target_format};
        EXPECT_TRUE(table.pass_formats(key, {.colours = formats}));
        if (!features.dynamic_state3) {
            key.write_masks = 0xF;
            key.sample_mask = ~0u;
        }
        VertexLayout layout{.binding_count = 1, .attribute_count = 2};
        layout.bindings[0] = {sizeof(Vertex), 0};
        layout.attributes[0] = {0, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 0};
        layout.attributes[1] = {1, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 16};
        if (!features.dynamic_vertex_input)
            key.set_vertex_layout_number(const_cast<VertexLayoutTable&>(layouts).number(layout));
        const Pipeline* pipeline = table.pipeline(key, vertex, fragment);
        drawn_ = pipeline;
        EXPECT_TRUE(pipeline && pipeline->handle);
        if (!pipeline || !pipeline->handle)
            return {};
        return render(table, *pipeline);
    }

    Picture render(PipelineTable& table, const Pipeline& pipeline);

    ks::test::Scratch scratch_;
    std::unique_ptr<ShaderCompiler> compiler_;
    shader_asm::Shader vertex_, fragment_;
    nvn_program program_;
    const Pipeline* drawn_ = nullptr;  // the record of draw()'s pipeline
};

Picture Pipelines::render(PipelineTable& table, const Pipeline& pipeline) {
    const DeviceCalls& vk = device().calls();
    const VkDevice handle = device().handle();
    const PipelineFeatures& features = table.features();

    const VkImageCreateInfo image_info{.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO,
                                       .imageType = VK_IMAGE_TYPE_2D,
                                       .format = target_format,
                                       .extent = {size, size, 1},
                                       .mipLevels = 1,
                                       .arrayLayers = 1,
                                       .samples = VK_SAMPLE_COUNT_1_BIT,
                                       .usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT |
                                                VK_IMAGE_USAGE_TRANSFER_SRC_BIT |
                                                VK_IMAGE_USAGE_TRANSFER_DST_BIT};
    VkImage image = VK_NULL_HANDLE;
    vk.vkCreateImage(handle, &image_info, nullptr, &image);
    VkMemoryRequirements needs;
    vk.vkGetImageMemoryRequirements(handle, image, &needs);
    const VkMemoryAllocateInfo allocate{
        .sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO,
        .allocationSize = needs.size,
        .memoryTypeIndex = static_cast<std::uint32_t>(std::countr_zero(needs.memoryTypeBits))};
    VkDeviceMemory memory = VK_NULL_HANDLE;
    vk.vkAllocateMemory(handle, &allocate, nullptr, &memory);
    vk.vkBindImageMemory(handle, image, memory, 0);
    const VkImageViewCreateInfo view_info{
        .sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO,
        .image = image,
        .viewType = VK_IMAGE_VIEW_TYPE_2D,
        .format = target_format,
        .subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1}};
    VkImageView view = VK_NULL_HANDLE;
    vk.vkCreateImageView(handle, &view_info, nullptr, &view);
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
    if (features.render_passes) {
        const VkFramebufferCreateInfo info{.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO,
                                           .renderPass = table.render_pass(pipeline.key),
                                           .attachmentCount = 1,
                                           .pAttachments = &view,
                                           .width = size,
                                           .height = size,
                                           .layers = 1};
        vk.vkCreateFramebuffer(handle, &info, nullptr, &framebuffer);
    }

    test::HostBuffer vertices(device(), 3 * sizeof(Vertex), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
    auto* data = reinterpret_cast<Vertex*>(vertices.words());
    for (std::size_t i = 0; i < 3; ++i)
        data[i] = {{corners[i][0], corners[i][1], 0, 1}, colour};
    test::HostBuffer read_back(device(), size * size * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT);

    const VkCommandPoolCreateInfo pool_info{.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO,
                                            .queueFamilyIndex = device().queue_family()};
    VkCommandPool pool = VK_NULL_HANDLE;
    vk.vkCreateCommandPool(handle, &pool_info, nullptr, &pool);
    const VkCommandBufferAllocateInfo buffer_info{
        .sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO,
        .commandPool = pool,
        .level = VK_COMMAND_BUFFER_LEVEL_PRIMARY,
        .commandBufferCount = 1};
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    vk.vkAllocateCommandBuffers(handle, &buffer_info, &cmd);
    const VkCommandBufferBeginInfo begin{.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    vk.vkBeginCommandBuffer(cmd, &begin);

    const auto barrier = [&](VkImageLayout from, VkImageLayout to, VkPipelineStageFlags2 src,
                             VkAccessFlags2 src_access, VkPipelineStageFlags2 dst,
                             VkAccessFlags2 dst_access) {
        record_colour_image_barrier(vk, cmd, image, from, to, src, src_access, dst, dst_access);
    };
    barrier(VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
            VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0, VK_PIPELINE_STAGE_TRANSFER_BIT,
            VK_ACCESS_TRANSFER_WRITE_BIT);
    const VkClearColorValue black{.float32 = {0, 0, 0, 1}};
    const VkImageSubresourceRange whole{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vk.vkCmdClearColorImage(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &black, 1, &whole);
    barrier(VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
            VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
            VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
            VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT);

    const ColourPass pass{
        .view = view,
        .area = {{0, 0}, {size, size}},
        .render_pass = features.render_passes ? table.render_pass(pipeline.key) : VK_NULL_HANDLE,
        .framebuffer = framebuffer};
    begin_colour_pass(vk, cmd, pass, pipeline.handle);
    vk.vkCmdSetLineWidth(cmd, 1);
    vk.vkCmdSetDepthBias(cmd, 0, 0, 0);
    const float constants[4] = {};
    vk.vkCmdSetBlendConstants(cmd, constants);
    vk.vkCmdSetStencilCompareMask(cmd, VK_STENCIL_FACE_FRONT_AND_BACK, 0xFF);
    vk.vkCmdSetStencilWriteMask(cmd, VK_STENCIL_FACE_FRONT_AND_BACK, 0xFF);
    vk.vkCmdSetStencilReference(cmd, VK_STENCIL_FACE_FRONT_AND_BACK, 0);
    vk.vkCmdSetCullMode(cmd, VK_CULL_MODE_NONE);
    vk.vkCmdSetFrontFace(cmd, VK_FRONT_FACE_COUNTER_CLOCKWISE);
    vk.vkCmdSetPrimitiveTopology(cmd, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST);
    vk.vkCmdSetDepthTestEnable(cmd, VK_FALSE);
    vk.vkCmdSetDepthWriteEnable(cmd, VK_FALSE);
    vk.vkCmdSetDepthCompareOp(cmd, VK_COMPARE_OP_ALWAYS);
    vk.vkCmdSetStencilTestEnable(cmd, VK_FALSE);
    vk.vkCmdSetStencilOp(cmd, VK_STENCIL_FACE_FRONT_AND_BACK, VK_STENCIL_OP_KEEP,
                         VK_STENCIL_OP_KEEP, VK_STENCIL_OP_KEEP, VK_COMPARE_OP_ALWAYS);
    vk.vkCmdSetDepthBiasEnable(cmd, VK_FALSE);
    vk.vkCmdSetPrimitiveRestartEnable(cmd, VK_FALSE);
    vk.vkCmdSetRasterizerDiscardEnable(cmd, VK_FALSE);
    if (features.dynamic_vertex_input) {
        const VkVertexInputBindingDescription2EXT binding{
            .sType = VK_STRUCTURE_TYPE_VERTEX_INPUT_BINDING_DESCRIPTION_2_EXT,
            .binding = 0,
            .stride = sizeof(Vertex),
            .inputRate = VK_VERTEX_INPUT_RATE_VERTEX,
            .divisor = 1};
        VkVertexInputAttributeDescription2EXT attributes[2];
        for (std::uint32_t i = 0; i < 2; ++i)
            attributes[i] = {.sType = VK_STRUCTURE_TYPE_VERTEX_INPUT_ATTRIBUTE_DESCRIPTION_2_EXT,
                             .location = i,
                             .binding = 0,
                             .format = VK_FORMAT_R32G32B32A32_SFLOAT,
                             .offset = 16 * i};
        vk.vkCmdSetVertexInputEXT(cmd, 1, &binding, 2, attributes);
    }
    if (features.dynamic_state3) {
        const VkBool32 off = VK_FALSE;
        vk.vkCmdSetColorBlendEnableEXT(cmd, 0, 1, &off);
        const VkColorBlendEquationEXT equation{VK_BLEND_FACTOR_ONE,  VK_BLEND_FACTOR_ZERO,
                                               VK_BLEND_OP_ADD,      VK_BLEND_FACTOR_ONE,
                                               VK_BLEND_FACTOR_ZERO, VK_BLEND_OP_ADD};
        vk.vkCmdSetColorBlendEquationEXT(cmd, 0, 1, &equation);
        const VkColorComponentFlags all = 0xF;
        vk.vkCmdSetColorWriteMaskEXT(cmd, 0, 1, &all);
        vk.vkCmdSetPolygonModeEXT(cmd, VK_POLYGON_MODE_FILL);
        if (features.dynamic_alpha_to_coverage)
            vk.vkCmdSetAlphaToCoverageEnableEXT(cmd, VK_FALSE);
        const VkSampleMask mask = ~0u;
        vk.vkCmdSetSampleMaskEXT(cmd, VK_SAMPLE_COUNT_1_BIT, &mask);
        if (features.depth_clamp)
            vk.vkCmdSetDepthClampEnableEXT(cmd, VK_FALSE);
    }
    if (features.depth_bounds) {
        vk.vkCmdSetDepthBoundsTestEnable(cmd, VK_FALSE);
        vk.vkCmdSetDepthBounds(cmd, 0, 1);
    }
    if (features.depth_clip_dynamic)
        vk.vkCmdSetDepthClipNegativeOneToOneEXT(cmd, VK_FALSE);
    // Binding 1 stands for the constant binding of a layout built as the draws build it.
    const VkBuffer buffers[] = {vertices.handle(), vertices.handle()};
    const VkDeviceSize offsets[] = {0, 0};
    vk.vkCmdBindVertexBuffers(cmd, 0, 2, buffers, offsets);
    vk.vkCmdDraw(cmd, 3, 1, 0, 0);
    end_colour_pass(vk, cmd, pass);
    barrier(VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
            VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
            VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_READ_BIT);
    const VkBufferImageCopy copy{.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                                 .imageExtent = {size, size, 1}};
    vk.vkCmdCopyImageToBuffer(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, read_back.handle(),
                              1, &copy);
    const VkBufferMemoryBarrier to_host{.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER,
                                        .srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT,
                                        .dstAccessMask = VK_ACCESS_HOST_READ_BIT,
                                        .buffer = read_back.handle(),
                                        .size = VK_WHOLE_SIZE};
    vk.vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0,
                            nullptr, 1, &to_host, 0, nullptr);
    vk.vkEndCommandBuffer(cmd);

    const VkFenceCreateInfo fence_info{.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    VkFence fence = VK_NULL_HANDLE;
    vk.vkCreateFence(handle, &fence_info, nullptr, &fence);
    const VkSubmitInfo submit{
        .sType = VK_STRUCTURE_TYPE_SUBMIT_INFO, .commandBufferCount = 1, .pCommandBuffers = &cmd};
    vk.vkQueueSubmit(device().queue(), 1, &submit, fence);
    vk.vkWaitForFences(handle, 1, &fence, VK_TRUE, ~0ull);
    Picture picture(read_back.words(), read_back.words() + size * size);

    vk.vkDestroyFence(handle, fence, nullptr);
    vk.vkDestroyCommandPool(handle, pool, nullptr);
    vk.vkDestroyFramebuffer(handle, framebuffer, nullptr);
    vk.vkDestroyImageView(handle, view, nullptr);
    vk.vkDestroyImage(handle, image, nullptr);
    vk.vkFreeMemory(handle, memory, nullptr);
    return picture;
}

// Every way of baking state into a whole pipeline draws the pixels the stages mean.
TEST_F(Pipelines, TheTriangleHasThePixelsItsStagesMeanHoweverThePipelineIsMade) {
    auto stages = stage_table(stage_settings());
    VertexLayoutTable layouts(scratch_.path() / "vlayouts.bin");
    const PipelineFeatures device_features = PipelineFeatures::of(device());
    struct Mode {
        const char* name;
        void (*change)(PipelineFeatures&);
    };
    const Mode modes[] = {
        {"as the device offers", [](PipelineFeatures&) {}},
        {"render-pass objects", [](PipelineFeatures& f) { f.render_passes = true; }},
        {"vertex input baked in", [](PipelineFeatures& f) { f.dynamic_vertex_input = false; }},
        {"blend state baked in", [](PipelineFeatures& f) { f.dynamic_state3 = false; }},
    };
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.name);
        PipelineFeatures features = device_features;
        features.libraries = LibraryMode::whole;
        mode.change(features);
        PipelineTable table(device(), *stages, VK_NULL_HANDLE, features, {}, &layouts);
        const Picture picture = draw(table, layouts);
        ASSERT_EQ(picture.size(), size * size);
        EXPECT_EQ(wrong_pixels(picture), 0);
        EXPECT_EQ(table.counts().made, 1u);
    }
    EXPECT_EQ(stages->counts().translated, 2u);
    EXPECT_EQ(stages->counts().compiled, 2u);
}

// Linked from a library per stage, from a library per stage pair, or made whole, with and without
// the dynamic states libraries need: the same pixels every way, and libraries only where the
// features allow them.
TEST_F(Pipelines, LibrariesOfStagesOrPairsDrawTheSamePixelsAsWholePipelines) {
    auto stages = stage_table(stage_settings());
    VertexLayoutTable layouts(scratch_.path() / "vlayouts.bin");
    const PipelineFeatures device_features = PipelineFeatures::of(device());
    ASSERT_EQ(device_features.libraries, LibraryMode::stages);
    struct Case {
        const char* name;
        LibraryMode mode;
        bool vertex_input_dynamic;
        bool state3;
        bool linked;
    };
    const Case cases[] = {
        {"stage libraries", LibraryMode::stages, true, true, true},
        {"pair libraries", LibraryMode::pairs, true, true, true},
        {"whole pipelines", LibraryMode::whole, true, true, false},
        {"stage libraries asked, vertex input baked in", LibraryMode::stages, false, true, false},
        {"pair libraries asked, blend state baked in", LibraryMode::pairs, true, false, false},
        {"whole, both baked in", LibraryMode::whole, false, false, false},
    };
    std::optional<Picture> first;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        PipelineFeatures features = device_features;
        features.libraries = test.mode;
        features.dynamic_vertex_input = test.vertex_input_dynamic;
        features.dynamic_state3 = test.state3;
        PipelineTable table(device(), *stages, VK_NULL_HANDLE, features, {}, &layouts);
        const Picture picture = draw(table, layouts);
        ASSERT_EQ(picture.size(), size * size);
        EXPECT_EQ(wrong_pixels(picture), 0);
        if (!first)
            first = picture;
        EXPECT_EQ(picture, *first);
        const PipelineCounts counts = table.counts();
        EXPECT_EQ(counts.linked, test.linked ? 1u : 0u);
        EXPECT_EQ(counts.made, test.linked ? 0u : 1u);
        const std::optional<LibraryCounts> libraries = table.library_counts();
        ASSERT_EQ(libraries.has_value(), test.linked);
        if (!libraries)
            continue;
        EXPECT_EQ(libraries->stage_libraries, test.mode == LibraryMode::stages ? 2u : 0u);
        EXPECT_EQ(libraries->pair_libraries, test.mode == LibraryMode::pairs ? 1u : 0u);
        EXPECT_EQ(libraries->output_libraries, 1u);
        EXPECT_EQ(libraries->links, 1u);
        // A second key of the same pass and stages links again from the same libraries.
        const Stage* vertex = table.draw_stage(program_, StageKind::vertex, {});
        const Stage* fragment = table.draw_stage(program_, StageKind::fragment, {});
        PipeKey lines{.vertex_stage = vertex->serial,
                      .fragment_stage = fragment->serial,
                      .topology = TopologyClass::lines,
                      .polygon_mode = 2};
        const VkFormat formats[] = {target_format};
        ASSERT_TRUE(table.pass_formats(lines, {.colours = formats}));
        const Pipeline* other = table.pipeline(lines, vertex, fragment);
        ASSERT_TRUE(other && other->handle);
        EXPECT_TRUE(other->from_libraries);
        const LibraryCounts again = *table.library_counts();
        EXPECT_EQ(again.links, 2u);
        EXPECT_EQ(again.stage_libraries + again.pair_libraries,
                  libraries->stage_libraries + libraries->pair_libraries);
        EXPECT_EQ(again.output_libraries, 1u);
    }
}

// KS_VK_GPL_OPT: a link of stage libraries goes to the workers once to be linked again optimised;
// the record takes the new handle at the end of a frame and draws the same pixels with it.
TEST_F(Pipelines, AnOptimisedRelinkReplacesTheLinkAndDrawsTheSamePixels) {
    auto stages = stage_table(stage_settings());
    VertexLayoutTable layouts(scratch_.path() / "vlayouts.bin");
    PipelineFeatures features = PipelineFeatures::of(device());
    ASSERT_EQ(features.libraries, LibraryMode::stages);
    PipelineTable table(device(), *stages, VK_NULL_HANDLE, features,
                        {.libraries = {.optimise = true}}, &layouts);
    std::vector<std::move_only_function<void()>> jobs;
    table.set_relink_queue(
        [&](std::move_only_function<void()> job) { jobs.push_back(std::move(job)); });
    const Picture linked = draw(table, layouts);
    ASSERT_EQ(linked.size(), size * size);
    EXPECT_EQ(wrong_pixels(linked), 0);
    ASSERT_EQ(jobs.size(), 1u);
    const Pipeline* record = drawn_;
    ASSERT_TRUE(record);
    const VkPipeline first = record->handle;

    jobs[0]();
    EXPECT_EQ(table.library_counts()->relinks_queued, 1u);
    EXPECT_EQ(table.library_counts()->relinks, 1u);
    EXPECT_EQ(record->handle, first);  // not while a frame is being recorded
    table.frame_presented(false, 1);
    EXPECT_NE(record->handle, first);
    EXPECT_NE(record->handle, VK_NULL_HANDLE);
    EXPECT_EQ(table.counts().optimised, 1u);

    const Picture optimised = draw(table, layouts);
    EXPECT_EQ(drawn_, record);
    EXPECT_EQ(optimised, linked);
    EXPECT_EQ(jobs.size(), 1u);  // a re-link is not linked again
    EXPECT_EQ(table.counts().linked, 1u);

    // Without the switch nothing is queued.
    PipelineTable plain(device(), *stages, VK_NULL_HANDLE, features, {}, &layouts);
    std::size_t queued = 0;
    plain.set_relink_queue([&](std::move_only_function<void()>) { ++queued; });
    EXPECT_EQ(draw(plain, layouts), linked);
    EXPECT_EQ(queued, 0u);
}

// KS_VK_WARM with whole pipelines: every cached fragment stage is compiled for the five passes
// over a substitute vertex stage; a stage the game's own whole pipeline had compiled is left out
// of the first pass; the marker it writes stops the next start, and libraries stop it too.
TEST_F(Pipelines, TheWarmUpCompilesCachedFragmentStagesOnceAndItsMarkerStopsTheNextRun) {
    auto stages = stage_table(stage_settings());
    VertexLayoutTable layouts(scratch_.path() / "vlayouts.bin");
    PipelineFeatures features = PipelineFeatures::of(device());
    features.libraries = LibraryMode::whole;
    PipelineTable game(device(), *stages, VK_NULL_HANDLE, features, {}, &layouts);
    ASSERT_EQ(wrong_pixels(draw(game, layouts)), 0);  // leaves the stages' files in the cache
    ASSERT_EQ(cached_fragment_stages(scratch_.path() / "vk").size(), 1u);

    std::vector<std::string> lines;
    const auto print = [&](const std::string& line) { lines.push_back(line); };
    const Path marker = scratch_.path() / "vk" / "compiled4_test.txt";
    const WarmUpSettings settings{.cache = scratch_.path() / "vk", .marker = marker, .mode = 1};
    const auto never = [] { return false; };
    {
        WarmUp warm(device(), *compiler_, game, settings, print);
        ASSERT_TRUE(warm.due());
        const std::uint64_t made_before = game.counts().made;
        warm.run(never, never);
        const WarmUpCounts counts = warm.counts();
        EXPECT_EQ(counts.planned, 5u);
        EXPECT_EQ(counts.left_out, 1u);
        EXPECT_EQ(counts.finished, 4u);
        EXPECT_EQ(counts.refused, 0u);
        EXPECT_EQ(game.counts().made, made_before);  // the warm-up's own, not the game's
        EXPECT_EQ(read_text(marker).value_or(""), "1 fragment stages\n");
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(lines.back().starts_with("nvn_vk_warm: FINISHED: 4 compiles in "))
            << lines.back();
    }

    // Another start: the marker says it was done; KS_VK_WARM=2 does it again, on a table that
    // made nothing yet, every pass.
    lines.clear();
    PipelineTable next(device(), *stages, VK_NULL_HANDLE, features, {}, &layouts);
    {
        WarmUp warm(device(), *compiler_, next, settings, print);
        EXPECT_FALSE(warm.due());
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0],
                  "nvn_vk_warm: the fragment stages of the cache were compiled by Metal in an "
                  "earlier run (compiled4_test.txt; KS_VK_WARM=2 does it again)\n");
    }
    WarmUpSettings again = settings;
    again.mode = 2;
    WarmUp warm(device(), *compiler_, next, again, print);
    ASSERT_TRUE(warm.due());
    warm.run(never, never);
    EXPECT_EQ(warm.counts().finished, 5u);
    EXPECT_EQ(next.counts().made, 0u);

    // A missing SPIR-V file counts as refused; with libraries the warm-up does not run.
    for (const auto& file : std::filesystem::directory_iterator(scratch_.path() / "vk" / "spv"))
        std::filesystem::remove(file.path());
    WarmUp without(device(), *compiler_, next, again, print);
    without.run(never, never);
    EXPECT_EQ(without.counts().refused, 5u);
    features.libraries = LibraryMode::stages;
    PipelineTable linked(device(), *stages, VK_NULL_HANDLE, features, {}, &layouts);
    EXPECT_FALSE(WarmUp(device(), *compiler_, linked, again, print).due());
}

// A stage prepared for the cache only has its stage library compiled into the pipeline cache and
// released before it goes, the first thing the libraries make; alone, a vertex stage also the one
// drawn without a fragment stage. Nothing outside stage mode.
TEST_F(Pipelines, APreparedStageHasItsLibrariesCompiledAndReleased) {
    for (const LibraryMode mode : {LibraryMode::stages, LibraryMode::pairs}) {
        SCOPED_TRACE(int(mode));
        auto stages = stage_table(stage_settings());
        PipelineFeatures features = PipelineFeatures::of(device());
        features.libraries = mode;
        PipelineTable table(device(), *stages, VK_NULL_HANDLE, features, {});
        stages->on_prepared([&](const Stage& stage, bool second) {
            return table.compile_and_release(stage, second);
        });
        const StageDesc vertex = describe_stage(vertex_.stage, vertex_.code, vertex_.constants, {});
        const StageDesc fragment =
            describe_stage(fragment_.stage, fragment_.code, fragment_.constants, {});
        EXPECT_TRUE(stages->prepare(vertex, {}, true).made);
        EXPECT_TRUE(stages->prepare(fragment, {}).made);
        const std::uint64_t wanted = mode == LibraryMode::stages ? 3 : 0;
        EXPECT_EQ(stages->counts().prepared_libraries, wanted);
        EXPECT_EQ(table.library_counts()->stage_libraries, wanted);
    }
}

// A library the driver refuses stays refused, and the pipelines that need it are made whole: the
// picture is the same. The refusal names the stage's record and the SPIR-V file it was made from.
TEST_F(Pipelines, ARefusedLibraryMakesItsPipelinesWhole) {
    auto stages = stage_table(stage_settings());
    VertexLayoutTable layouts(scratch_.path() / "vlayouts.bin");
    for (const LibraryMode mode : {LibraryMode::stages, LibraryMode::pairs}) {
        SCOPED_TRACE(int(mode));
        PipelineFeatures features = PipelineFeatures::of(device());
        features.libraries = mode;
        PipelineSettings settings;
        settings.libraries.refuse_library = 1;
        PipelineTable table(device(), *stages, VK_NULL_HANDLE, features, settings, &layouts);
        testing::internal::CaptureStdout();
        EXPECT_EQ(wrong_pixels(draw(table, layouts)), 0);
        core::stdout_buffer_flush();
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(table.counts().made, 1u);
        EXPECT_EQ(table.counts().linked, 0u);
        EXPECT_EQ(table.library_counts()->refused, 1u);

        const Stage* vertex = table.draw_stage(program_, StageKind::vertex, {});
        ASSERT_TRUE(vertex);
        const std::optional<StageRecord> record = read_stage_record(
            stage_record_path(scratch_.path() / "vk", 0, vertex->variant_hash), 0);
        ASSERT_TRUE(record);
        EXPECT_TRUE(printed.contains(fmt::format("THE DRIVER REFUSED")) &&
                    printed.contains(fmt::format("0_{:016x}.st, SPIR-V spv/{:016x}.spv, key",
                                                 vertex->variant_hash, record->spirv_hash)))
            << printed;
    }
}

// Pass signatures are the whole key but for its stages and topology; the 129th ends the host.
TEST_F(Pipelines, TheOutputPartsOfMoreThan128PassSignaturesEndTheHost) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto stages = stage_table(stage_settings());
    PipelineFeatures features = PipelineFeatures::of(device());
    features.libraries = LibraryMode::pairs;
    PipelineTable table(device(), *stages, VK_NULL_HANDLE, features, {});
    const std::optional<Triangle> drawn = triangle(table);
    ASSERT_TRUE(drawn);
    PipelineLibraries libraries(device(), VK_NULL_HANDLE, features, {});
    const auto link = [&](PipeKey key) {
        const std::optional<LinkedPipeline> linked =
            libraries.link(key, *drawn->vertex, drawn->fragment);
        if (linked)
            device().calls().vkDestroyPipeline(device().handle(), linked->handle, nullptr);
        return linked.has_value();
    };
    PipeKey other_stages = drawn->key;
    other_stages.vertex_stage += 100;
    other_stages.topology = TopologyClass::points;
    ASSERT_TRUE(link(drawn->key));
    ASSERT_TRUE(link(other_stages));
    EXPECT_EQ(libraries.counts().output_libraries, 1u);
    const auto signature = [&](std::uint32_t n) {
        PipeKey key = drawn->key;
        key.set_vertex_layout_number(n);  // a byte past the topology still tells signatures apart
        return key;
    };
    for (std::uint32_t n = 1; n < most_output_libraries; ++n)
        ASSERT_TRUE(link(signature(n))) << n;
    EXPECT_EQ(libraries.counts().output_libraries, most_output_libraries);
    ASSERT_TRUE(link(signature(5)));
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            link(signature(most_output_libraries));
        },
        ::testing::ExitedWithCode(6),
        "nvn_vk: FATAL: more than 128 pass signatures \\(fragment output libraries\\)");
}

// A second run with the same cache translates and compiles nothing; a file cut short is ignored:
// the stage it belonged to is made again, and the picture is the same.
TEST_F(Pipelines, ASecondRunTakesItsStagesFromTheCacheAndIgnoresFilesCutShort) {
    VertexLayoutTable layouts(scratch_.path() / "vlayouts.bin");
    const PipelineFeatures features = PipelineFeatures::of(device());
    const auto run = [&] {
        auto stages = stage_table(stage_settings());
        for (ProgramStage& slot : program_.stages)
            slot.attachment.reset();  // as when the program gets its shaders in a new run
        PipelineTable table(device(), *stages, VK_NULL_HANDLE, features, {}, &layouts);
        EXPECT_EQ(wrong_pixels(draw(table, layouts)), 0);
        return stages->counts();
    };
    const StageCounts first = run();
    EXPECT_EQ(first.translated, 2u);
    EXPECT_EQ(first.compiled, 2u);
    const StageCounts second = run();
    EXPECT_EQ(second.from_records, 2u);
    EXPECT_EQ(second.translated, 0u);
    EXPECT_EQ(second.compiled, 0u);

    const Path cache = scratch_.path() / "vk";
    const auto files = [&](const char* folder, const char* extension) {
        std::vector<Path> found;
        for (const Path& file : *list_files(cache / folder))
            if (file.extension() == extension)
                found.push_back(cache / folder / file);
        std::ranges::sort(found);
        return found;
    };
    const std::vector<Path> records = files("stage", ".st");
    const std::vector<Path> spirv = files("spv", ".spv");
    ASSERT_EQ(records.size(), 2u);
    ASSERT_EQ(spirv.size(), 2u);
    struct Cut {
        const char* what;
        Path file;
        std::size_t keep;
        std::uint64_t compiled;  // a stage record alone cut short leaves its SPIR-V usable
    };
    const Cut cuts[] = {
        {"a stage record one byte short", records[0], 503, 0},
        {"SPIR-V of no more than its header", spirv[0], 20, 1},
        {"SPIR-V not of whole words", spirv[1], 4 * 11 + 2, 1},
    };
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.what);
        Bytes bytes = *read_file(cut.file);
        ASSERT_GT(bytes.size(), cut.keep);
        bytes.resize(cut.keep);
        ASSERT_TRUE(write_file(cut.file, bytes));
        const StageCounts again = run();
        EXPECT_EQ(again.translated, 1u);
        EXPECT_EQ(again.from_records, 1u);
        EXPECT_EQ(again.compiled, cut.compiled);
        // Made again, the files serve the next run whole.
        EXPECT_EQ(run().from_records, 2u);
    }
}

// A listed pipeline names its stages by variant: one made in this run is found whatever its files
// now hold, and one of an earlier run comes from its stage record whatever its variant list holds.
TEST_F(Pipelines, AListedStageIsFoundByItsVariantWhateverItsVariantListHolds) {
    const Path cache = scratch_.path() / "vk";
    const StageDesc desc = describe_stage(vertex_.stage, vertex_.code, vertex_.constants, {});
    const DrawKey plain{};
    const DrawKey forced{.key_word = 0b10};  // attr1 written for a fragment stage that reads it
    struct Row {
        const char* what;
        bool same_run;
        bool keep_variant_list;
        bool keep_stage_record;
    };
    const Row rows[] = {
        {"made in this run, its files gone", true, false, false},
        {"an earlier run's, without its variant list", false, false, true},
        {"an earlier run's, second in its variant list", false, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::filesystem::remove_all(cache);
        auto stages = stage_table(stage_settings());
        const std::uint64_t key = stages->stage_key(desc);
        ASSERT_TRUE(stages->ensure(desc, key, plain).made());
        const Stage& made = stages->ensure(desc, key, forced);
        ASSERT_TRUE(made.made());
        const std::uint64_t variant = made.variant_hash;
        ASSERT_EQ(stages->recorded_keys(StageKind::vertex, key).size(), 1u);  // the second record
        if (!row.keep_variant_list)
            std::filesystem::remove(variant_list_path(cache, 0, key));
        if (!row.keep_stage_record)
            std::filesystem::remove(stage_record_path(cache, 0, variant));
        if (!row.same_run)
            stages = stage_table(stage_settings());
        const std::uint64_t made_before = stages->counts().made;

        const Stage* loaded = stages->load(StageKind::vertex, variant);
        ASSERT_NE(loaded, nullptr);
        EXPECT_TRUE(loaded->made());
        EXPECT_EQ(loaded->variant_hash, variant);
        EXPECT_EQ(loaded->key.key_word, forced.key_word);
        if (row.same_run)
            EXPECT_EQ(loaded, &made);
        EXPECT_EQ(stages->counts().made, made_before + (row.same_run ? 0 : 1));
        EXPECT_EQ(stages->load(StageKind::vertex, variant), loaded);     // entered once
        EXPECT_EQ(stages->load(StageKind::fragment, variant), nullptr);  // of another stage
    }
}

// The driver's pipeline cache goes to its file, whole, and the next start hands it back to the
// driver, which takes it: what this run compiled the next need not.
TEST_F(Pipelines, ThePipelineCacheIsWrittenForTheNextStart) {
    const CacheFolder folder = CacheFolder::open((scratch_.path() / "vk").string());
    VertexLayoutTable layouts(scratch_.path() / "vlayouts.bin");
    std::size_t saved = 0;
    {
        PipelineCache cache(device(), folder);
        EXPECT_FALSE(std::filesystem::exists(cache.file()));
        auto stages = stage_table(stage_settings());
        PipelineTable table(device(), *stages, cache.handle(), PipelineFeatures::of(device()), {},
                            &layouts);
        EXPECT_EQ(wrong_pixels(draw(table, layouts)), 0);
        std::string printed;
        PipelineCacheSaver saver(
            {.file = cache.file()}, [&](std::uint64_t hint) { return cache.read_out(hint); },
            [&](std::string_view line) { printed += line; });
        ASSERT_TRUE(saver.save(SaveCaller::exit_path, false)) << printed;
        saved = std::filesystem::file_size(cache.file());
        EXPECT_GE(saved, 32u);  // at least the cache's header (the software GPU keeps no more)
    }
    PipelineCache again(device(), folder);
    std::size_t size = 0;
    ASSERT_EQ(
        device().calls().vkGetPipelineCacheData(device().handle(), again.handle(), &size, nullptr),
        VK_SUCCESS);
    EXPECT_EQ(size, saved);
}

// KS_VK_PCSAVE=prep: while the preparation thread reads the cache out, another thread makes a
// stage library of a stage of the last run again and again from the same cache, and the save
// tells how long those calls took before and during the read-out.
TEST_F(Pipelines, ThePreparationThreadsSaveProbesTheCacheWithAStageLibraryOfTheLastRun) {
    const CacheFolder folder = CacheFolder::open((scratch_.path() / "vk").string());
    VertexLayoutTable layouts(scratch_.path() / "vlayouts.bin");
    PipelineFeatures features = PipelineFeatures::of(device());
    ASSERT_EQ(features.libraries, LibraryMode::stages);
    const auto run = [&](bool from_records) {
        PipelineCache cache(device(), folder);
        auto stages = stage_table(stage_settings());
        for (ProgramStage& slot : program_.stages)
            slot.attachment.reset();
        PipelineTable table(device(), *stages, cache.handle(), features, {}, &layouts);
        EXPECT_EQ(wrong_pixels(draw(table, layouts)), 0);
        PipelineLibraries* libraries = table.libraries();
        ASSERT_NE(libraries, nullptr);
        const Stage* stage = libraries->library_made_from_record();
        ASSERT_EQ(stage != nullptr, from_records);
        std::string printed;
        PipelineCacheSaver saver(
            {.file = cache.file(),
             .probe = [&]() -> std::unique_ptr<ReadOutProbe> {
                 if (!stage)
                     return nullptr;
                 return std::make_unique<ReadOutProbe>(
                     [&] { EXPECT_EQ(libraries->compile_and_release(*stage, false), 1u); });
             }},
            [&](std::uint64_t hint) { return cache.read_out(hint); },
            [&](std::string_view line) { printed += line; });
        ASSERT_TRUE(saver.save(SaveCaller::preparation, false)) << printed;
        EXPECT_NE(printed.find("BY THE PREPARATION THREAD DURING PLAY (KS_VK_PCSAVE=prep)"),
                  std::string::npos)
            << printed;
        EXPECT_NE(printed.find("(two calls: size, then data)"), std::string::npos) << printed;
        EXPECT_EQ(printed.find("nvn_vk: TEST probe: a stage library made again from the same "
                               "cache by another thread (normal priority): longest call ") !=
                      std::string::npos,
                  from_records)
            << printed;
    };
    run(false);  // its stages are translated: none came from a record
    run(true);
}

// Words the compiler has just made that the driver refuses end the host with the failed call's
// code, for a stage prepared ahead as for one a draw asks for: nothing could take their place.
TEST_F(Pipelines, FreshWordsTheDriverRefusesEndTheHostWhoeverAskedForThem) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    StageTableSettings settings = stage_settings();
    settings.refuse_module = 1;  // the first module made from fresh words
    const StageDesc vertex =
        describe_stage(nvn_shader_stage::vertex, vertex_.code, vertex_.constants, {});
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            auto stages = stage_table(settings);
            (void)stages->prepare(vertex, {});
        },
        ::testing::ExitedWithCode(5),
        "nvn_vk: vkCreateShaderModule\\(V.device, &ci, NULL, &mod\\) failed: "
        "VK_ERROR_INITIALIZATION_FAILED");
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            auto stages = stage_table(settings);
            PipelineTable table(device(), *stages, VK_NULL_HANDLE, PipelineFeatures::of(device()),
                                {});
            (void)table.draw_stage(program_, StageKind::vertex, {});
        },
        ::testing::ExitedWithCode(5), "vkCreateShaderModule");
}

// A pipeline the driver refused is answered with a null handle at every later draw, without a new
// attempt; other keys are still made.
TEST_F(Pipelines, ARefusedPipelineIsNeverTriedAgain) {
    auto stages = stage_table(stage_settings());
    VertexLayoutTable layouts(scratch_.path() / "vlayouts.bin");
    PipelineFeatures features = PipelineFeatures::of(device());
    features.libraries = LibraryMode::whole;
    PipelineTable table(device(), *stages, VK_NULL_HANDLE, features, {.refuse_pipeline = 1},
                        &layouts);
    const auto [vertex, fragment, key] = drawn_stages(table);
    ASSERT_TRUE(vertex && fragment);
    for (int draw = 0; draw < 3; ++draw) {
        const Pipeline* refused = table.pipeline(key, vertex, fragment);
        ASSERT_NE(refused, nullptr);
        EXPECT_EQ(refused->handle, VK_NULL_HANDLE);
    }
    EXPECT_EQ(table.counts().refused, 1u);
    PipeKey other = key;
    other.samples = 1;
    other.logic_op = 3;
    other.sample_mask = 1;  // another byte, though unused with dynamic sample masks
    const Pipeline* made = table.pipeline(other, vertex, fragment);
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made->handle, VK_NULL_HANDLE);
    EXPECT_EQ(table.counts().made, 1u);
}

// A pipeline made only to fill the driver's cache answers whether it was made, and nothing else:
// a refusal is neither reported nor counted as a refused pipeline of the game's draws.
TEST_F(Pipelines, APipelineMadeForTheCacheIsOnlyAnsweredFor) {
    auto stages = stage_table(stage_settings());
    PipelineFeatures features = PipelineFeatures::of(device());
    features.libraries = LibraryMode::whole;
    PipelineTable table(device(), *stages, VK_NULL_HANDLE, features, {.refuse_pipeline = 1});
    const auto [vertex, fragment, key] = drawn_stages(table);
    ASSERT_TRUE(vertex && fragment);
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(table.make_for_cache(key, *vertex, *fragment));
    EXPECT_TRUE(table.make_for_cache(key, *vertex, *fragment));
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.find("REFUSED"), std::string::npos) << printed;
    EXPECT_EQ(table.counts().refused, 0u);
    EXPECT_EQ(table.counts().made, 0u);
}

// KS_VK_HOLDLOG: a stage made at its draw is told with its keys, where it came from, when its code
// was first handed over and what the workers had waiting; a stage found made says nothing.
TEST_F(Pipelines, AStageMadeAtItsDrawIsToldWithItsHandOver) {
    auto stages = stage_table(stage_settings());
    PipelineTable table(device(), *stages, VK_NULL_HANDLE, PipelineFeatures::of(device()),
                        {.hold_log = true});
    HandoverLog log;
    const StageDesc vertex_desc = *stage_desc_fill(program_, nvn_shader_stage::vertex, StageLook{});
    ASSERT_TRUE(log.put(stages->stage_key(vertex_desc), HandoverSource::program_set, 7));
    table.set_hold_sources(
        {.log = &log, .waiting = [] { return std::pair<std::uint64_t, std::uint64_t>(3, 4); }});
    table.frame_presented(false, 12, true);
    testing::internal::CaptureStdout();
    const Stage* vertex = table.draw_stage(program_, StageKind::vertex, {{1, 0, 0, 0}, 0});
    const Stage* fragment = table.draw_stage(program_, StageKind::fragment, {});
    ASSERT_TRUE(table.draw_stage(program_, StageKind::vertex, {{1, 0, 0, 0}, 0}));
    core::stdout_buffer_flush();
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(vertex && fragment);
    EXPECT_EQ(
        occurrences(printed, "nvn_vk_hold: frame 12 (fight): vertex STAGE made at the draw, "), 1u)
        << printed;
    EXPECT_EQ(occurrences(printed, fmt::format("code {:016x}, key asked 1 0 0 0 (kept {:x} 0 0 0), "
                                               "forced outputs 0; translated now (no record)\n",
                                               vertex->stage_key, vertex->key.words[0])),
              1u)
        << printed;
    EXPECT_EQ(occurrences(printed,
                          "nvn_vk_hold:     code first handed over at frame 7 by "
                          "nvnProgramSetShaders; jobs waiting now: 3 foreground, 4 "
                          "background (container scan)\n"),
              1u)
        << printed;
    EXPECT_EQ(occurrences(printed, "fragment STAGE made at the draw"), 1u) << printed;
    EXPECT_EQ(occurrences(printed, "code never handed over before this draw"), 1u) << printed;
}

// KS_VK_HOLDLOG and KS_VK_DEBUG: a pipeline made at its draw is told with why no worker made it,
// a record queued for a worker that has not begun included; a pipeline found made says nothing.
TEST_F(Pipelines, APipelineMadeAtItsDrawIsToldWithWhyNoWorkerMadeIt) {
    auto stages = stage_table(stage_settings());
    PipelineFeatures features = PipelineFeatures::of(device());
    features.libraries = LibraryMode::whole;
    PipelineTable table(device(), *stages, VK_NULL_HANDLE, features,
                        {.hold_log = true, .debug = true});
    std::vector<std::move_only_function<void()>> never_run;  // a worker that has not begun
    table.set_worker_queue([&](WorkerPlace, JobKind, std::move_only_function<void()> job) {
        never_run.push_back(std::move(job));
    });
    const std::optional<Triangle> drawn = triangle(table);
    ASSERT_TRUE(drawn);
    const auto& [vertex, fragment, key] = *drawn;
    PipeKey queued = key;
    queued.topology = TopologyClass::lines;
    ASSERT_TRUE(table.queue_predicted(queued, *vertex, fragment));

    testing::internal::CaptureStdout();
    ASSERT_TRUE(table.pipeline(key, vertex, fragment));
    ASSERT_TRUE(table.pipeline(key, vertex, fragment));
    ASSERT_TRUE(table.pipeline(queued, vertex, fragment));
    const std::string printed = testing::internal::GetCapturedStdout();
    const auto lines = [&](std::string_view text) { return occurrences(printed, text); };
    EXPECT_EQ(lines("PIPELINE made at the draw"), 2u) << printed;
    EXPECT_EQ(lines("; it was not known to anyone (no record, no prediction)\n"), 1u) << printed;
    EXPECT_EQ(lines("; it was queued for a worker that had not begun\n"), 1u) << printed;
    EXPECT_EQ(lines(fmt::format("topology class 2, 1 colour (format {}), depth 0, samples 1",
                                int(target_format))),
              1u)
        << printed;
    EXPECT_EQ(lines(fmt::format("nvn_vk: pipeline made at a draw (1): stages {}/{}, class 2",
                                vertex->serial, fragment->serial)),
              1u)
        << printed;
    EXPECT_EQ(lines("nvn_vk: pipeline made at a draw (2)"), 1u) << printed;
    EXPECT_EQ(table.counts().pipeline_holds, 2u);
}

// KS_VK_HOLDLOG with stage libraries: in a fight frame the libraries a draw compiled and its link
// are told, each with what the driver's creation feedback said, and counted as fight-frame
// creations; outside a fight only the compiles are told.
TEST_F(Pipelines, LibrariesCompiledAtADrawOfAFightFrameAreTold) {
    auto stages = stage_table(stage_settings());
    PipelineFeatures features = PipelineFeatures::of(device());
    features.libraries = LibraryMode::stages;
    PipelineSettings settings;
    settings.libraries.hold_log = true;
    PipelineTable table(device(), *stages, VK_NULL_HANDLE, features, settings);
    ASSERT_EQ(table.features().libraries, LibraryMode::stages);
    const std::optional<Triangle> drawn = triangle(table);
    ASSERT_TRUE(drawn);
    const auto& [vertex, fragment, key] = *drawn;

    const auto printed_at_draw = [&](const PipeKey& drawn, const Stage* with) {
        testing::internal::CaptureStdout();
        EXPECT_TRUE(table.pipeline(drawn, vertex, with));
        return testing::internal::GetCapturedStdout();
    };
    const auto count = occurrences;
    table.frame_presented(true, 5, true);
    const std::string fight = printed_at_draw(key, fragment);
    EXPECT_EQ(count(fight, "nvn_vk_hold: frame 5 (fight): STAGE LIBRARY compiled at the draw, "),
              2u)
        << fight;
    EXPECT_EQ(count(fight, fmt::format("fragment code {:016x} (key 0 0 0 0, forced outputs 0)\n",
                                       fragment->stage_key)),
              1u)
        << fight;
    EXPECT_EQ(count(fight, "nvn_vk_first: frame 5 (fight): stage LIBRARY made at a draw: "), 2u)
        << fight;
    EXPECT_EQ(count(fight, "nvn_vk_first: frame 5 (fight): pipeline LINKED at a draw: "), 1u)
        << fight;
    LibraryCounts counts = *table.library_counts();
    EXPECT_EQ(counts.library_feedback.fight_hits + counts.library_feedback.fight_not_hits, 2u);
    EXPECT_EQ(counts.link_feedback.fight_hits + counts.link_feedback.fight_not_hits, 1u);
    EXPECT_EQ(counts.links_at_draw_in_fight, 1u);

    // A calm frame: the vertex stage drawn without a fragment stage compiles its second library.
    table.frame_presented(false, 900, false);
    PipeKey alone = key;
    alone.fragment_stage = 0;
    const std::string calm = printed_at_draw(alone, nullptr);
    EXPECT_EQ(count(calm, "nvn_vk_hold: frame 900 (no fight): STAGE LIBRARY compiled at the draw"),
              1u)
        << calm;
    EXPECT_EQ(count(calm, " (a vertex stage drawn without a fragment stage)\n"), 1u) << calm;
    EXPECT_EQ(count(calm, "nvn_vk_first"), 0u) << calm;
    counts = *table.library_counts();
    EXPECT_EQ(counts.links_at_draw.count, 2u);
    EXPECT_EQ(counts.links_at_draw_in_fight, 1u);
}

// What is made ahead of its first use fails when it is made, as it would at a draw or dispatch:
// a stage whose sampler the renderer lacks and a listed pipeline that needs an instance divisor
// the GPU lacks are reported then (and their draws left out), and a compute pipeline the driver
// refuses ends the host then.
TEST_F(Pipelines, WhatIsMadeAheadFailsWhenItIsMade) {
    ::setenv("KS_VK_MISSING", "warn", 1);  // the report says so and goes on
    const std::uint64_t missing_before = failure_counts().missing;
    auto stages = stage_table(stage_settings());

    const shader_asm::Shader multisampled =
        *shader_asm::assemble(".stage fragment; TLD.2D.MS R0, R4, R6, t0; EXIT");
    (void)stages->prepare(
        describe_stage(nvn_shader_stage::fragment, multisampled.code, multisampled.constants, {}),
        {});
    EXPECT_EQ(failure_counts().missing, missing_before + 1);

    const shader_asm::Shader compute = *shader_asm::assemble(".stage compute; EXIT");
    const StageDesc compute_desc =
        describe_stage(nvn_shader_stage::compute, compute.code, compute.constants, {});
    const Stage& compute_stage = stages->ensure(compute_desc, stages->stage_key(compute_desc), {});
    ASSERT_TRUE(compute_stage.made());
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            PipelineTable table(device(), *stages, VK_NULL_HANDLE, PipelineFeatures::of(device()),
                                {.refuse_compute = 1});
            table.compute_pipeline_ahead(compute_stage);
        },
        ::testing::ExitedWithCode(6),
        "nvn_vk: FATAL: vkCreateComputePipelines \\(compute stage [0-9]+\\): "
        "VK_ERROR_INITIALIZATION_FAILED");

    PipelineFeatures features = PipelineFeatures::of(device());
    features.libraries = LibraryMode::whole;
    features.dynamic_vertex_input = false;
    features.attribute_divisor = false;
    VertexLayoutTable layouts(scratch_.path() / "vlayouts.bin");
    VertexLayout layout{.binding_count = 1, .attribute_count = 2};
    layout.bindings[0] = {sizeof(Vertex), 2};  // one vertex for two instances
    layout.attributes[0] = {0, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 0};
    layout.attributes[1] = {1, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 16};
    PipelineTable table(device(), *stages, VK_NULL_HANDLE, features, {}, &layouts);
    const Stage* vertex = table.draw_stage(program_, StageKind::vertex, {});
    const Stage* fragment = table.draw_stage(program_, StageKind::fragment, {});
    ASSERT_TRUE(vertex && fragment);
    PipeKey key{.vertex_stage = vertex->serial,
                .fragment_stage = fragment->serial,
                .write_masks = 0xF,
                .sample_mask = ~0u,
                .polygon_mode = 2};
    const VkFormat formats[] = {target_format};
    ASSERT_TRUE(table.pass_formats(key, {.colours = formats}));
    key.set_vertex_layout_number(layouts.number(layout));
    EXPECT_TRUE(table.make_ahead(key, *vertex, fragment));
    EXPECT_EQ(failure_counts().missing, missing_before + 2);
    const Pipeline* drawn = table.pipeline(key, vertex, fragment);
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(drawn->handle, VK_NULL_HANDLE);  // the draws with it are left out
    EXPECT_EQ(failure_counts().missing, missing_before + 2);
    // Made at its draw, it is left out the same way, not drawn one instance a vertex.
    layout.bindings[0].divisor = 3;
    key.set_vertex_layout_number(layouts.number(layout));
    const Pipeline* at_draw = table.pipeline(key, vertex, fragment);
    ASSERT_NE(at_draw, nullptr);
    EXPECT_EQ(at_draw->handle, VK_NULL_HANDLE);
    EXPECT_EQ(failure_counts().missing, missing_before + 3);
    EXPECT_EQ(table.counts().refused, 0u);
}

// A dispatch that makes its compute pipeline holds the render thread, and its first dispatch lists
// it in pipes.bin; made ahead from that list in the next run, it is neither a hold nor listed
// again.
TEST_F(Pipelines, AComputePipelineMadeAtItsDispatchIsAHoldAndListedOnce) {
    auto stages = stage_table(stage_settings());
    const shader_asm::Shader compute = *shader_asm::assemble(".stage compute; .group 4; EXIT");
    const StageDesc desc =
        describe_stage(nvn_shader_stage::compute, compute.code, compute.constants, {});
    const Stage& stage = stages->ensure(desc, stages->stage_key(desc), {});
    ASSERT_TRUE(stage.made());
    const Path pipes = scratch_.path() / "pipes.bin";
    const PipelineFeatures features = PipelineFeatures::of(device());
    {
        PipelineTable table(device(), *stages, VK_NULL_HANDLE, features, {.pipes_file = pipes});
        bool made_here = false;
        ASSERT_NE(table.compute_pipeline(stage, &made_here), nullptr);
        EXPECT_TRUE(made_here);
        table.compute_pipeline(stage, &made_here);
        EXPECT_FALSE(made_here);
        const PipelineCounts counts = table.counts();
        EXPECT_EQ(counts.pipeline_holds, 1u);
        EXPECT_EQ(counts.waited, 0u);
        EXPECT_GT(counts.pipeline_hold_ms, 0.0);
        EXPECT_EQ(counts.hold_ms, counts.pipeline_hold_ms);
        EXPECT_EQ(counts.longest_hold_ms, counts.pipeline_hold_ms);
        EXPECT_EQ(counts.by_workers, 0u);
    }
    const std::vector<PipeRecord> listed =
        read_pipes(pipes, [](std::uint32_t layout) { return layout == 0; });
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].kind, PipeKind::compute);
    EXPECT_EQ(listed[0].first, stage.variant_hash);

    PipelineTable table(device(), *stages, VK_NULL_HANDLE, features, {.pipes_file = pipes});
    table.compute_pipeline_ahead(stage, true);
    bool made_here = true;
    ASSERT_NE(table.compute_pipeline(stage, &made_here), nullptr);
    EXPECT_FALSE(made_here);
    EXPECT_EQ(table.counts().pipeline_holds, 0u);
    EXPECT_EQ(table.counts().hold_ms, 0.0);
    EXPECT_EQ(table.counts().by_workers, 1u);  // the workers' pipelines count it
    EXPECT_EQ(ks::test::must(read_file(pipes)).size(), sizeof(PipeRecord));
}

// Skip mode near a fight: a draw whose pipeline is not ready is left out and its pipeline handed
// to the workers once; a link of ready stage libraries is made at once; away from a fight, or in
// hold mode, the render thread makes it.
TEST_F(Pipelines, SkipModeLeavesDrawsOutNearAFightUnlessALinkOfReadyLibrariesWillDo) {
    auto stages = stage_table(stage_settings());
    VertexLayoutTable layouts(scratch_.path() / "vlayouts.bin");
    for (const LibraryMode mode : {LibraryMode::whole, LibraryMode::stages}) {
        SCOPED_TRACE(int(mode));
        PipelineFeatures features = PipelineFeatures::of(device());
        features.libraries = mode;
        PipelineTable table(device(), *stages, VK_NULL_HANDLE, features, {.skip = true}, &layouts);
        std::vector<std::move_only_function<void()>> jobs;
        table.set_worker_queue([&](WorkerPlace, JobKind, std::move_only_function<void()> job) {
            jobs.push_back(std::move(job));
        });
        const Stage* vertex = table.draw_stage(program_, StageKind::vertex, {});
        const Stage* fragment = table.draw_stage(program_, StageKind::fragment, {});
        ASSERT_TRUE(vertex && fragment);
        const auto key_of = [&](TopologyClass topology) {
            PipeKey key{.vertex_stage = vertex->serial,
                        .fragment_stage = fragment->serial,
                        .topology = topology,
                        .polygon_mode = 2};
            const VkFormat formats[] = {target_format};
            EXPECT_TRUE(table.pass_formats(key, {.colours = formats}));
            return key;
        };
        const PipeKey triangles = key_of(TopologyClass::triangles);
        table.frame_presented(true, 10);
        EXPECT_EQ(table.pipeline(triangles, vertex, fragment), nullptr);
        EXPECT_EQ(table.pipeline(triangles, vertex, fragment), nullptr);
        table.frame_presented(true, 11);
        EXPECT_EQ(table.pipeline(triangles, vertex, fragment), nullptr);
        EXPECT_EQ(table.skip_counts().draws, 3u);
        EXPECT_EQ(table.skip_counts().frames, 2u);
        ASSERT_EQ(jobs.size(), 1u);
        jobs[0]();
        const Pipeline* made = table.pipeline(triangles, vertex, fragment);
        ASSERT_TRUE(made && made->handle);
        EXPECT_EQ(table.counts().pipeline_holds, 0u);

        // The libraries of both stages are made now: another topology links in the fight.
        const PipeKey lines = key_of(TopologyClass::lines);
        const Pipeline* linked = table.pipeline(lines, vertex, fragment);
        EXPECT_EQ(linked != nullptr, mode == LibraryMode::stages);
        EXPECT_EQ(jobs.size(), mode == LibraryMode::stages ? 1u : 2u);

        // Away from a fight the render thread holds and makes it.
        table.frame_presented(false, 700);
        const Pipeline* points = table.pipeline(key_of(TopologyClass::points), vertex, fragment);
        ASSERT_TRUE(points && points->handle);
        EXPECT_EQ(table.counts().pipeline_holds, mode == LibraryMode::stages ? 0u : 1u);
    }
}

void wait_idle(Scheduler& scheduler) {
    ASSERT_TRUE(scheduler.wait_until(
        [](const SchedulerCounts& counts) {
            for (const ListCounts& list : counts.lists)
                if (list.queued != list.done)
                    return false;
            return true;
        },
        std::chrono::steady_clock::now() + std::chrono::seconds(60)));
}

// The look-ahead meets a draw whose stages nobody has made: a worker makes the stages and then
// the pipeline, so the draw itself makes, links and compiles nothing, and draws what its stages
// mean. A repeated draw queues nothing, nor does a draw of quads; once the draw kept its stages,
// another attribute type is sent ahead with the vertex variant it needs.
TEST_F(Pipelines, APredictedPipelineIsMadeByTheWorkersBeforeItsDraw) {
    VertexLayoutTable layouts(scratch_.path() / "vlayouts.bin");
    for (const LibraryMode mode : {LibraryMode::whole, LibraryMode::stages, LibraryMode::pairs}) {
        SCOPED_TRACE(int(mode));
        for (ProgramStage& slot : program_.stages)
            slot.attachment.reset();
        auto stages = stage_table({.cache = scratch_.path() / ("vk" + std::to_string(int(mode)))});
        PipelineFeatures features = PipelineFeatures::of(device());
        features.libraries = mode;
        PipelineTable table(device(), *stages, VK_NULL_HANDLE, features, {});
        Scheduler scheduler({.workers = 2});
        scheduler.start();
        table.set_worker_queue(scheduler_queue(scheduler));
        PipelinePrediction prediction(
            table, [](const ViewedTexture&) { return TargetFormat{target_format, 1}; });

        nvn_texture target;
        LookaheadState state;
        state.programs = {&program_, &program_};
        state.attribute_count = 2;
        state.attributes[0].format = 46;  // four 32-bit floats
        state.attributes[1].format = 46;
        ViewedTexture colour;
        colour.texture = &target;
        state.targets.valid =
            prediction.pass_signature(std::span(&colour, 1), {}, state.targets.signature);
        state.targets.signature_hash = 0x1234;
        ASSERT_TRUE(state.targets.valid);

        prediction.predict(state, 4);
        prediction.predict(state, 4);
        prediction.predict(state, 7);
        EXPECT_EQ(prediction.counts().stages_not_made, 1u);
        EXPECT_EQ(prediction.counts().repeated, 1u);
        wait_idle(scheduler);
        const PipelineCounts before = table.counts();
        EXPECT_EQ(before.made_with_stages, 1u);
        EXPECT_EQ(before.made + before.linked, 1u);
        const std::uint64_t stages_made = stages->counts().made;
        const std::optional<LibraryCounts> libraries_before = table.library_counts();

        // The draw, as the replay makes it.
        const Stage* fragment = table.draw_stage(program_, StageKind::fragment, {});
        ASSERT_TRUE(fragment);
        const Stage* vertex = table.draw_stage(program_, StageKind::vertex, {});
        ASSERT_TRUE(vertex);
        if (const std::uint32_t forced = fragment->inputs & ~vertex->outputs)
            vertex = table.draw_stage(program_, StageKind::vertex, {.key_word = forced});
        ASSERT_TRUE(vertex);
        PipeKey key{.vertex_stage = vertex->serial,
                    .fragment_stage = fragment->serial,
                    .topology = TopologyClass::triangles};
        const VkFormat formats[] = {target_format};
        ASSERT_TRUE(table.pass_formats(key, {.colours = formats}));
        const Pipeline* drawn = table.pipeline(key, vertex, fragment);
        ASSERT_TRUE(drawn && drawn->handle);
        EXPECT_EQ(wrong_pixels(render(table, *drawn)), 0);

        const PipelineCounts after = table.counts();
        EXPECT_EQ(after.made, before.made);
        EXPECT_EQ(after.linked, before.linked);
        EXPECT_EQ(after.stage_holds + after.pipeline_holds + after.waited, 0u);
        EXPECT_EQ(after.predictions_used, 1u);
        EXPECT_EQ(stages->counts().made, stages_made);
        if (const std::optional<LibraryCounts> libraries = table.library_counts()) {
            EXPECT_EQ(libraries->libraries_at_draw.count, 0u);
            EXPECT_EQ(libraries->links_at_draw.count, 0u);
            EXPECT_EQ(libraries->stage_libraries, libraries_before->stage_libraries);
            EXPECT_EQ(libraries->pair_libraries, libraries_before->pair_libraries);
        }

        // Integer attributes ask for another vertex variant than the one kept: sent ahead with it.
        state.attributes[0].format = 47;  // four unsigned 32-bit integers
        prediction.predict(state, 4);
        EXPECT_EQ(prediction.counts().stages_not_made, 2u);
        wait_idle(scheduler);
        EXPECT_EQ(table.counts().made_with_stages, 2u);
        scheduler.close();
    }
}

// Without dynamic vertex input the vertex layout is part of the key: the look-ahead numbers the
// layout the draw will ask for, so the pipeline the workers make is the draw's, with the stages
// still to make and with the stages kept, and the draw makes nothing and draws what it means.
TEST_F(Pipelines, WithoutDynamicVertexInputTheLookAheadPredictsTheDrawsVertexLayout) {
    for (const LibraryMode mode : {LibraryMode::whole, LibraryMode::stages}) {
        SCOPED_TRACE(int(mode));
        const std::string folder = "vlay" + std::to_string(int(mode));
        VertexLayoutTable layouts(scratch_.path() / (folder + ".bin"));
        for (ProgramStage& slot : program_.stages)
            slot.attachment.reset();
        auto stages = stage_table({.cache = scratch_.path() / folder});
        PipelineFeatures features = PipelineFeatures::of(device());
        features.libraries = mode;
        features.dynamic_vertex_input = false;
        PipelineTable table(device(), *stages, VK_NULL_HANDLE, features, {}, &layouts);
        Scheduler scheduler({.workers = 2});
        scheduler.start();
        table.set_worker_queue(scheduler_queue(scheduler));
        const std::uint32_t limit = device().limits().maxVertexInputAttributeOffset;
        const auto input_of = [limit](const LookaheadState& state) {
            const std::span attributes(state.attributes.data(), state.attribute_count);
            return vertex_input_build(attributes, state.streams, state.vertex_buffer_bits,
                                      attribute_masks(attributes), limit);
        };
        PipelinePrediction prediction(
            table, [](const ViewedTexture&) { return TargetFormat{target_format, 1}; },
            [&](const LookaheadState& state) -> std::optional<VertexLayout> {
                const VertexInputDescription input = input_of(state);
                if (input.unsupported_format != 0)
                    return std::nullopt;
                return input.layout();
            },
            &layouts);

        nvn_texture target;
        LookaheadState state;
        state.programs = {&program_, &program_};
        state.attribute_count = 2;
        state.attributes[0] = {.format = 46, .stream = 0, .offset = 0};  // four 32-bit floats
        state.attributes[1] = {.format = 46, .stream = 0, .offset = 16};
        state.streams[0].stride = sizeof(Vertex);
        state.vertex_buffer_bits = 1;
        ViewedTexture colour;
        colour.texture = &target;
        state.targets.valid =
            prediction.pass_signature(std::span(&colour, 1), {}, state.targets.signature);
        ASSERT_TRUE(state.targets.valid);

        // The draw, as the replay makes it: its layout for the locations its vertex stage reads.
        const auto draw = [&](const LookaheadState& drawn) -> const Pipeline* {
            const Stage* fragment = table.draw_stage(program_, StageKind::fragment, {});
            const Stage* vertex = table.draw_stage(program_, StageKind::vertex, {});
            if (!fragment || !vertex)
                return nullptr;
            PipeKey key{.vertex_stage = vertex->serial,
                        .fragment_stage = fragment->serial,
                        .topology = TopologyClass::triangles};
            const VkFormat formats[] = {target_format};
            EXPECT_TRUE(table.pass_formats(key, {.colours = formats}));
            key.set_vertex_layout_number(layouts.number(input_of(drawn).layout(vertex->inputs)));
            return table.pipeline(key, vertex, fragment);
        };

        prediction.predict(state, 4);
        EXPECT_EQ(prediction.counts().stages_not_made, 1u);
        wait_idle(scheduler);
        const PipelineCounts before = table.counts();
        EXPECT_EQ(before.made_with_stages, 1u);
        EXPECT_EQ(before.made + before.linked, 1u);
        const Pipeline* drawn = draw(state);
        ASSERT_TRUE(drawn && drawn->handle);
        EXPECT_EQ(wrong_pixels(render(table, *drawn)), 0);
        PipelineCounts after = table.counts();
        EXPECT_EQ(after.made + after.linked, 1u);
        EXPECT_EQ(after.pipeline_holds + after.waited, 0u);
        EXPECT_EQ(after.predictions_used, 1u);

        // Another stride is another layout: the kept stages' pipeline for it is sent ahead. An
        // attribute format without a Vulkan format is not predicted.
        state.streams[0].stride = 2 * sizeof(Vertex);
        prediction.predict(state, 4);
        EXPECT_EQ(prediction.counts().sent_ahead, 1u);
        wait_idle(scheduler);
        ASSERT_TRUE(draw(state));
        after = table.counts();
        EXPECT_EQ(after.made + after.linked, 2u);
        EXPECT_EQ(after.pipeline_holds + after.waited, 0u);
        EXPECT_EQ(after.predictions_used, 2u);
        state.attributes[1].format = 200;  // beyond every vertex format
        prediction.predict(state, 4);
        EXPECT_EQ(prediction.counts().sent_ahead + prediction.counts().stages_not_made, 2u);
        scheduler.close();
    }
}

// A pipeline that a container's prediction left on the background list, behind whole containers,
// is not waited for by a draw near a fight in skip mode: the draw is left out and the record sent
// to the head of the workers' list, once. The look-ahead meeting the draw sends it there too.
TEST_F(Pipelines, ADrawInAFightSendsAPredictionStillInTheBackgroundToTheHead) {
    for (const bool by_lookahead : {false, true}) {
        SCOPED_TRACE(by_lookahead);
        for (ProgramStage& slot : program_.stages)
            slot.attachment.reset();
        auto stages = stage_table({.cache = scratch_.path() / (by_lookahead ? "ahead" : "fight")});
        PipelineFeatures features = PipelineFeatures::of(device());
        features.libraries = LibraryMode::whole;
        PipelineSettings settings{.skip = true};
        settings.pairs.container_prediction = true;
        PipelineTable table(device(), *stages, VK_NULL_HANDLE, features, settings);
        std::vector<std::pair<WorkerPlace, std::move_only_function<void()>>> jobs;
        table.set_worker_queue(
            [&](WorkerPlace place, JobKind, std::move_only_function<void()> job) {
                jobs.emplace_back(place, std::move(job));
            });
        const shader_asm::Shader swapped = *shader_asm::assemble(
            ".stage fragment; IPA R0, attr0.y; IPA R1, attr0.x; IPA R2, attr0.z; IPA R3, "
            "attr0.w; EXIT");
        nvn_program sibling;
        for (const shader_asm::Shader* shader : {&std::as_const(vertex_), &swapped}) {
            ProgramStage& slot = sibling.stage(shader->stage);
            slot.code = shader->code;
            slot.constants = shader->constants;
        }
        sibling.serial = 2;
        const Stage* vertex = table.draw_stage(program_, StageKind::vertex, {});
        const Stage* fragment = table.draw_stage(program_, StageKind::fragment, {});
        const Stage* other = table.draw_stage(sibling, StageKind::fragment, {});
        ASSERT_TRUE(vertex && fragment && other);
        table.program_made({.vertex = *vertex, .fragment = fragment, .container = 1});
        table.program_made({.vertex = *vertex, .fragment = other, .container = 1});
        const auto key_of = [&](const Stage* drawn) {
            PipeKey key{.vertex_stage = vertex->serial,
                        .fragment_stage = drawn->serial,
                        .topology = TopologyClass::triangles};
            const VkFormat formats[] = {target_format};
            EXPECT_TRUE(table.pass_formats(key, {.colours = formats}));
            return key;
        };

        table.frame_presented(false, 5);
        ASSERT_TRUE(table.pipeline(key_of(fragment), vertex, fragment));
        ASSERT_EQ(jobs.size(), 1u);
        EXPECT_EQ(jobs[0].first, WorkerPlace::background);
        EXPECT_EQ(table.counts().pair_predicted, 1u);
        EXPECT_EQ(table.counts().container_predicted, 1u);
        EXPECT_EQ(table.counts().blind_predicted, 0u);

        if (by_lookahead) {
            EXPECT_TRUE(table.queue_predicted(key_of(other), *vertex, other));
            EXPECT_FALSE(table.queue_predicted(key_of(other), *vertex, other));  // there already
        } else {
            table.frame_presented(true, 6);
            EXPECT_EQ(table.pipeline(key_of(other), vertex, other), nullptr);
            EXPECT_EQ(table.pipeline(key_of(other), vertex, other), nullptr);
        }
        ASSERT_EQ(jobs.size(), 2u);
        EXPECT_EQ(jobs[1].first, WorkerPlace::urgent);
        jobs[1].second();
        jobs[0].second();  // finds it made
        EXPECT_FALSE(table.queue_predicted(key_of(other), *vertex, other));
        const Pipeline* drawn = table.pipeline(key_of(other), vertex, other);
        ASSERT_TRUE(drawn && drawn->handle);
        EXPECT_EQ(table.counts().made, 2u);
        EXPECT_EQ(table.skip_counts().for_pipeline, by_lookahead ? 0u : 2u);
        EXPECT_EQ(table.counts().pair_predictions_used, 1u);
    }
}

TEST(AttributeKinds, IntegerFormatsByTheirPlaceInTheirGroupAndThePackedOnes) {
    EXPECT_FALSE(attribute_kind(1).integer);  // 8-bit unorm
    EXPECT_TRUE(attribute_kind(3).integer);
    EXPECT_FALSE(attribute_kind(3).is_signed);
    EXPECT_TRUE(attribute_kind(4).is_signed);
    EXPECT_FALSE(attribute_kind(46).integer);  // four 32-bit floats
    EXPECT_TRUE(attribute_kind(48).is_signed);
    EXPECT_FALSE(attribute_kind(49).integer);
    EXPECT_TRUE(attribute_kind(120).is_signed);
    EXPECT_FALSE(attribute_kind(61).integer);
    EXPECT_TRUE(attribute_kind(62).integer && !attribute_kind(62).is_signed);
    EXPECT_TRUE(attribute_kind(106).is_signed);
}

// Near a fight in skip mode, the first draw of a stage not made yet is left out and the stage
// queued once; the same key skipped again queues nothing; once the worker is done the draw gets
// it, and with a library per stage the worker made its library too. Compute stages are never
// skipped.
TEST_F(Pipelines, SkipModeLeavesOutADrawWhoseStageIsNotMadeAndQueuesItOnce) {
    auto stages = stage_table(stage_settings());
    PipelineFeatures features = PipelineFeatures::of(device());
    features.libraries = LibraryMode::stages;
    PipelineTable table(device(), *stages, VK_NULL_HANDLE, features, {.skip = true});
    std::vector<std::move_only_function<void()>> jobs;
    table.set_worker_queue([&](WorkerPlace, JobKind, std::move_only_function<void()> job) {
        jobs.push_back(std::move(job));
    });
    table.frame_presented(true, 5);
    EXPECT_EQ(table.draw_stage(program_, StageKind::vertex, {}), nullptr);
    EXPECT_EQ(table.draw_stage(program_, StageKind::vertex, {}), nullptr);
    EXPECT_EQ(jobs.size(), 1u);
    EXPECT_EQ(stages->counts().translated, 0u);
    EXPECT_EQ(table.skip_counts().for_stage, 2u);
    EXPECT_EQ(table.skip_counts().frames, 1u);
    // Another key of the same stage is another variant: queued on its own.
    EXPECT_EQ(table.draw_stage(program_, StageKind::vertex, {.key_word = 2}), nullptr);
    EXPECT_EQ(jobs.size(), 2u);
    jobs[0]();
    EXPECT_EQ(table.library_counts()->stage_libraries, 1u);
    EXPECT_EQ(table.library_counts()->libraries_by_others.count, 1u);
    EXPECT_NE(table.draw_stage(program_, StageKind::vertex, {}), nullptr);
    EXPECT_EQ(table.counts().stage_holds, 0u);
    EXPECT_EQ(table.skip_counts().for_stage, 3u);

    const shader_asm::Shader compute = *shader_asm::assemble(".stage compute; EXIT");
    nvn_program dispatched;
    dispatched.stage(nvn_shader_stage::compute).code = compute.code;
    dispatched.serial = 2;
    EXPECT_NE(table.draw_stage(dispatched, StageKind::compute, {}), nullptr);
    EXPECT_EQ(jobs.size(), 2u);
}

}  // namespace
}  // namespace ks::gfx::vk
