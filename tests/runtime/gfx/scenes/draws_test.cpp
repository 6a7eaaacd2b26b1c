// The kinds of draw, and the state that shapes them.
#include <atomic>
#include <filesystem>
#include <regex>
#include <thread>

#include "base/text.h"
#include "core/guest.h"
#include "gfx/common/statistics.h"
#include "gfx/vulkan/renderer.h"
#include "tests/runtime/gfx/scenes/scene_test.h"

namespace ks::test {

INSTANTIATE_TEST_SUITE_P(Renderers, Scenes, testing::ValuesIn(drawing_renderers()),
                         testing::PrintToStringParamName());
INSTANTIATE_TEST_SUITE_P(Renderers, VulkanScenes, testing::ValuesIn(vulkan_renderers()),
                         testing::PrintToStringParamName());
INSTANTIATE_TEST_SUITE_P(Renderers, ComputeScenes, testing::ValuesIn(computing_renderers()),
                         testing::PrintToStringParamName());
INSTANTIATE_TEST_SUITE_P(Renderers, CompleteScenes, testing::ValuesIn(complete_renderers()),
                         testing::PrintToStringParamName());
INSTANTIATE_TEST_SUITE_P(Renderers, CopyScenes,
                         testing::ValuesIn(tested_renderers().begin(), tested_renderers().end()),
                         testing::PrintToStringParamName());

namespace {

constexpr std::uint32_t both_faces = 3;
constexpr std::uint32_t less = 2, equal = 3, greater = 5, always = 8;
constexpr std::uint32_t one = 2, source_alpha = 5, one_minus_source_alpha = 6, constant_color = 97;

constexpr std::string_view uniform_fragments =
    ".stage fragment; MOV R0, c[3][0]; MOV R1, c[3][4]; MOV R2, c[3][8]; MOV R3, c[1][0]; EXIT; "
    ".const 1.0";

TEST_P(Scenes, IndexedDraws) {
    scene.use({passing_vertices, colored_fragments});
    bind_quarters(scene);
    scene->command("DrawElements", triangles, 0, 6, scene.store<std::uint8_t>({0, 1, 2, 2, 1, 3}));
    scene->command("DrawElementsBaseVertex", triangle_strip, 2, 4,
                   scene.store<std::uint32_t>({1, 2, 3, 4}), 3);
    scene->command("SetPrimitiveRestart", true, 0xFFFF);
    scene->command("DrawElements", triangle_strip, 1, 9,
                   scene.store<std::uint16_t>({12, 13, 14, 15, 0xFFFF, 8, 9, 10, 11}));
    scene.expect_picture(areas(quarters));
}

// The second of two identical draws finds all it needs bound: the shadow leaves each bind and
// each dynamic state out, and without the shadow every one is recorded again.
TEST_P(VulkanScenes, TheSecondOfTwoIdenticalDrawsBindsNothing) {
    scene.use({passing_vertices, colored_fragments});
    bind_quarters(scene);
    const auto* indices = scene.store<std::uint16_t>({0, 1, 2, 3});
    for (int i = 0; i < 2; ++i)
        scene->command("DrawElements", triangle_strip, 1, 4, indices);
    scene.expect_picture(areas({quarters[0]}));
    (void)scene.output();
    scene->device().shut_down();
    const std::string output = scene.output();
    const bool shadow = output.find("bound state (KS_VK_DYNSHADOW=1)") != std::string::npos;
    const auto tally = [&](const std::string& name) {
        std::smatch got;
        if (!std::regex_search(output, got, std::regex(name + " ([0-9]+) / ([0-9]+)[,\\n]")))
            return std::pair(-1, -1);
        return std::pair(std::stoi(got[1]), std::stoi(got[2]));
    };
    const std::pair once = shadow ? std::pair(1, 1) : std::pair(2, 0);
    EXPECT_EQ(tally("pipelines"), once);
    EXPECT_EQ(tally("vertex buffers"), once);
    EXPECT_EQ(tally("index buffers"), once);
    EXPECT_EQ(tally("topology and restart"), shadow ? std::pair(2, 2) : std::pair(4, 0));
    // Without dynamic vertex input the layout is the pipeline's.
    const auto inputs = tally("vertex inputs");
    EXPECT_TRUE(inputs == once || inputs == std::pair(0, 0)) << inputs.first;
    const auto [recorded, left_out] = tally("dynamic state");
    EXPECT_GT(recorded, 0);
    EXPECT_EQ(left_out, shadow ? recorded : 0) << "the second draw's dynamic state is all in place";
}

// Vulkan restarts a strip only at the index of all ones of the draw's index size: a draw whose
// indices may hold a smaller restart index of the game's is named as not implemented and left out.
TEST_P(VulkanScenes, ARestartIndexThatIsNotAllOnesOfTheIndexSizeIsNamed) {
    scene.use({passing_vertices, colored_fragments});
    bind_quarters(scene);
    scene->command("SetPrimitiveRestart", true, 0xFFFF);
    scene->command("DrawElements", triangle_strip, 2, 9,
                   scene.store<std::uint32_t>({0, 1, 2, 3, 0xFFFF, 4, 5, 6, 7}));
    scene->command("DrawElements", triangle_strip, 1, 5,
                   scene.store<std::uint16_t>({8, 9, 10, 11, 0xFFFF}));
    // An index beyond the indices' size is never met: nothing to name.
    scene->command("SetPrimitiveRestart", true, 0xFFFFFFFF);
    scene->command("DrawElements", triangle_strip, 2, 4, scene.store<std::uint32_t>({0, 1, 2, 3}));
    scene->command("DrawElements", triangle_strip, 1, 4,
                   scene.store<std::uint16_t>({12, 13, 14, 15}));
    scene.expect_picture(areas({quarters[0], quarters[2], quarters[3]}));
    EXPECT_THAT(scene.output(),
                testing::HasSubstr("NOT IMPLEMENTED (KS_VK_MISSING=warn: skipped, the picture is "
                                   "not the game's): a primitive-restart index other than all "
                                   "ones of the draw's index size\n"));
}

// A state the Vulkan renderer lacks is named, not approximated; the draws after it go on.
TEST(VulkanStates, WhatTheRendererLacksIsNamed) {
    struct Case {
        const char* named;  // empty: nothing is
        void (*set)(Scene& scene);
    };
    for (const auto& [named, set] : {
             Case{"", [](Scene& s) { s->command("SetConservativeRasterEnable", 0); }},
             Case{"conservative rasterisation (nvnCommandBufferSetConservativeRasterEnable)",
                  [](Scene& s) { s->command("SetConservativeRasterEnable", 1); }},
             Case{"an advanced blend equation (nvnBlendStateSetAdvancedMode)",
                  [](Scene& s) { s.bind_state("Blend", {{"AdvancedMode", {1}}}); }},
             Case{"a multisample state with coverage-to-colour, coverage modulation, sample "
                  "locations or raster samples",
                  [](Scene& s) { s.bind_state("Multisample", {{"CoverageToColorEnable", {1}}}); }},
         }) {
        SCOPED_TRACE(named);
        const TestedRenderer vulkan = vulkan_renderers().front();
        Scene scene(vulkan);
        scene.use({passing_vertices, colored_fragments});
        set(scene);
        scene.draw(top_left, red);
        scene.expect_picture(areas({{top_left, red}}));
        const std::string output = scene.output();
        const std::string_view line =
            "NOT IMPLEMENTED (KS_VK_MISSING=warn: skipped, the picture is "
            "not the game's): ";
        EXPECT_EQ(output.find(line) == std::string::npos, *named == 0);
        if (*named != 0)
            EXPECT_THAT(output, testing::HasSubstr(std::string(line) + named + "\n"));
    }
}

// Each draw adds the time of its preparation to the front end's preparation total.
TEST_P(Scenes, EveryDrawIsTimedIntoThePreparationTotal) {
    const gfx::Statistics& statistics = gfx::statistics();
    const std::int64_t calls = statistics.calls[gfx::TimeCategory::prep];
    const std::int64_t nanoseconds = statistics.nanoseconds[gfx::TimeCategory::prep];
    scene.use({passing_vertices, colored_fragments});
    bind_quarters(scene);
    scene->command("DrawArrays", triangle_strip, 0, 4);
    scene->command("DrawElements", triangle_strip, 0, 4, scene.store<std::uint8_t>({4, 5, 6, 7}));
    scene->submit_and_finish();
    EXPECT_EQ(statistics.calls[gfx::TimeCategory::prep] - calls, 2);
    EXPECT_GT(statistics.nanoseconds[gfx::TimeCategory::prep], nanoseconds);
    scene.expect_picture(areas({quarters[0], quarters[1]}));
}

TEST_P(ComputeScenes, IndirectDraws) {
    scene.use({passing_vertices, colored_fragments});
    bind_quarters(scene);
    const auto* arrays = scene.store<std::uint32_t>({4, 1, 0, 0, 99, /**/ 4, 0, 4, 0, 99,  //
                                                     4, 1, 8, 0, 99, /**/ 4, 1, 4, 0, 99});
    scene->command("MultiDrawArraysIndirectCount", triangle_strip, arrays,
                   scene.store<std::uint32_t>({3}), 4, 20);
    scene->command("MultiDrawArraysIndirectCount", triangle_strip, arrays + 15, nullptr, 1, 0);
    scene->command("DrawElementsIndirect", triangle_strip, 1,
                   scene.store<std::uint16_t>({0, 0, 2, 3, 4, 5}),
                   scene.store<std::uint32_t>({4, 1, 2, 10, 0}));
    scene.expect_picture(areas({quarters[0], quarters[2], quarters[3]}));
}

TEST_P(Scenes, InstancesWithIntegerAndNormalizedAttributes) {
    scene.use({R"(.stage vertex; ALD.128 R0, attr0; ALD.64 R8, attr2; I2F.F32.S32 R8, R8
                  I2F.F32.S32 R9, R9; FADD R0, R0, R8; FADD R1, R1, R9; AST.128 position, R0
                  ALD.128 R4, attr1; AST.128 attr0, R4; EXIT)",
               colored_fragments});
    // Beyond the offsets that every OpenGL driver takes.
    std::vector<Pixel> colors(1024);
    colors.insert(colors.end(), {black, red, green, blue});
    const auto* moves = scene.store<std::array<std::int16_t, 4>>({{}, {-1, -1}, {0, -1}, {-1, 0}});
    scene.bind_attributes(
        {{rgba32f, scene.store(Scene::corners(bottom_right)), 4 * sizeof(Vertex), sizeof(Vertex)},
         {rgba8, scene.store(colors), 4 * colors.size(), 4, 4096, 1},
         {rgba16i, moves, 32, 8, 0, 1}});
    scene->command("DrawArraysInstanced", triangle_strip, 0, 4, 1, 3);
    scene.expect_picture(areas({quarters[0], quarters[1], quarters[2]}));
}

constexpr std::string_view moved_vertices =
    ".stage vertex; ALD.128 R0, attr0; FADD R0, R0, c[3][0]; AST.128 position, R0; EXIT";
constexpr std::string_view stretched_patches =
    R"(.stage evaluation; .tessellation quads; ALD.64 R4, tess_coord
       ALD.128 R0, position, RZ; FFMA R0, R4, c[3][0], R0; FFMA R1, R5, c[3][4], R1
       AST.128 position, R0; EXIT)";

// The stages' uniforms, then one patch of the top left corner.
void draw_patch(Scene& scene, std::initializer_list<std::pair<Stage, Vector>> uniforms) {
    for (const auto& [stage, values] : uniforms)
        scene->command("BindUniformBuffer", stage, 0, scene.store<Vector>({values}),
                       sizeof(Vector));
    scene.bind_vertices(scene.store(Scene::corners(top_left)), 1);
    scene->command("SetPatchSize", 1);
    scene->command("DrawArrays", patches, 0, 1);
}

// One point becomes a rectangle. Each stage reads a uniform buffer, so their bindings must differ.
TEST_P(Scenes, TessellatedDraws) {
    scene.use({moved_vertices,
               R"(.stage control; .vertices 1; ALD.128 R0, position, RZ; FADD R1, R1, c[3][0]
                  AST.128 position, R0; MOV R0, 3.0; MOV R1, R0; MOV R2, R0; MOV R3, R0
                  AST.P.128 outer, R0; AST.P.64 inner, R0; EXIT)",
               stretched_patches, uniform_fragments});
    draw_patch(scene, {{vertex, {0.25}},
                       {control, {0.5}},
                       {evaluation, {1, 0.25}},
                       {fragment, as_floats(green)}});
    scene.use({passing_vertices, colored_fragments});
    scene.draw(bottom_right, red);
    scene.expect_picture(areas({{{{4, 8, 16, 4}}, green}, {bottom_right, red}}));
}

// A tessellated pipeline that the driver refused leaves its draws out, and the shutdown counts
// them with the other draws left out for a refused pipeline.
TEST(TessellationRefusedScene, DrawsOfARefusedPipelineAreLeftOutAndCounted) {
    const ScopedEnv refused("KS_VK_FAILPIPE", "-1");
    const TestedRenderer vulkan = vulkan_renderers().front();
    Scene scene(vulkan);
    scene.use({moved_vertices,
               R"(.stage control; .vertices 1; ALD.128 R0, position, RZ; AST.128 position, R0
                  MOV R0, 3.0; MOV R1, R0; MOV R2, R0; MOV R3, R0
                  AST.P.128 outer, R0; AST.P.64 inner, R0; EXIT)",
               stretched_patches, uniform_fragments});
    for (int draw = 0; draw < 2; ++draw)
        draw_patch(scene, {{vertex, {0.25}},
                           {control, {0.5}},
                           {evaluation, {1, 0.25}},
                           {fragment, as_floats(green)}});
    scene.expect_picture(areas({}));
    (void)scene.output();
    scene->device().shut_down();
    EXPECT_THAT(scene.output(), testing::HasSubstr(" whole pipelines (2 draws left out)"));
}

// A patch size of 0, or one above what the device takes, refuses the draw with the text of the
// other refused tessellated draws (printed once); the draws beside them go on.
TEST(TessellationRefusedScene, APatchSizeOutOfRangeIsNamed) {
    const TestedRenderer vulkan = vulkan_renderers().front();
    Scene scene(vulkan);
    scene.use({moved_vertices, stretched_patches, uniform_fragments});
    const std::array<float, 4> levels = {2, 2, 2, 2};
    scene->command("SetInnerTessellationLevels", levels.data());
    scene->command("SetOuterTessellationLevels", levels.data());
    draw_patch(scene, {{vertex, {0.25}}, {evaluation, {1, 0.25}}, {fragment, as_floats(green)}});
    for (const std::int32_t size : {0, 1 << 20}) {
        scene->command("BindUniformBuffer", vertex, 0, scene.store<Vector>({{1.0}}),
                       sizeof(Vector));
        scene->command("SetPatchSize", size);
        scene->command("DrawArrays", patches, 0, 1);
    }
    scene.use({passing_vertices, colored_fragments});
    scene.draw(bottom_right, red);
    scene.expect_picture(areas({{{{4, 0, 16, 4}}, green}, {bottom_right, red}}));
    EXPECT_THAT(scene.output(),
                testing::HasSubstr("NOT IMPLEMENTED (KS_VK_MISSING=warn: skipped, the picture "
                                   "is not the game's): a draw with NVN primitive type 14 and "
                                   "a tessellation stage (without the other one, or not "
                                   "patches)\n"));
}

// Without a control stage a patch is tessellated at the levels the game set last: an outer level
// of 0 leaves the first patch out.
TEST_P(Scenes, PatchesWithoutAControlStageTakeTheDefaultLevels) {
    scene.use({moved_vertices, stretched_patches, uniform_fragments});
    const std::array<float, 2> inner = {2, 2};
    scene->command("SetInnerTessellationLevels", inner.data());
    for (const auto& [moved, outer] : {std::pair{1.0f, std::array<float, 4>{0, 0, 0, 0}},
                                       std::pair{0.25f, std::array<float, 4>{2, 2, 2, 2}}}) {
        scene->command("SetOuterTessellationLevels", outer.data());
        draw_patch(scene,
                   {{vertex, {moved}}, {evaluation, {1, 0.25}}, {fragment, as_floats(green)}});
    }
    scene.expect_picture(areas({{{{4, 0, 16, 4}}, green}}));
}

// The triangles a patch becomes face as the game wound them: with back faces culled the patch is
// drawn, with front faces culled it is not.
TEST_P(Scenes, TessellatedPatchesFaceTheWayTheGameWoundThem) {
    constexpr std::uint32_t front = 1, back = 2;
    scene.use({moved_vertices, stretched_patches, uniform_fragments});
    const std::array<float, 2> inner = {2, 2};
    const std::array<float, 4> outer = {2, 2, 2, 2};
    scene->command("SetInnerTessellationLevels", inner.data());
    scene->command("SetOuterTessellationLevels", outer.data());
    scene.bind_state("Polygon", {{"CullFace", {back}}});
    draw_patch(scene, {{vertex, {0.25}}, {evaluation, {1, 0.25}}, {fragment, as_floats(green)}});
    scene.bind_state("Polygon", {{"CullFace", {front}}});
    draw_patch(scene, {{vertex, {1.0}}, {evaluation, {1, 0.25}}, {fragment, as_floats(red)}});
    scene.expect_picture(areas({{{{4, 0, 16, 4}}, green}}));
}

TEST_P(Scenes, EachDrawSeesItsOwnUniforms) {
    scene.use({passing_vertices, uniform_fragments});
    Vector* uniforms = scene.store<Vector>({as_floats(red)});
    scene->command("BindUniformBuffer", fragment, 0, uniforms, sizeof(Vector));
    scene.draw(top_left);
    scene->command("UpdateUniformBuffer", uniforms, sizeof(Vector), 0, sizeof(Vector),
                   as_floats(green).data());
    scene.draw(top_right);
    scene->command("CopyBufferToBuffer", scene.store<Vector>({as_floats(blue)}), uniforms,
                   sizeof(Vector), 0);
    scene.draw(bottom_left);
    scene->submit_and_finish();
    *uniforms = as_floats(white);
    scene.draw(bottom_right);
    scene->command("ClearBuffer", uniforms, 10, 0);
    scene.expect_picture(areas(quarters));
    EXPECT_EQ(*uniforms, (Vector{0, 0, 1, 1}));
}

// More than any renderer's buffer for streaming holds, so that it starts over within a draw.
TEST_P(Scenes, LargeBuffersDoNotDisplaceThoseOfTheSameDraw) {
    constexpr std::size_t large = 23 << 20;
    scene.use({passing_vertices, uniform_fragments});
    auto* vertices = reinterpret_cast<Vertex*>(scene->memory(2 * large).data());
    std::vector<std::pair<Area, Pixel>> columns;
    for (int i = 0; i < 16; ++i) {
        const auto& [area, color] = columns.emplace_back(Area{{2 * i, 0, 2, 32}}, gradient(i, 9));
        std::ranges::copy(Scene::corners(area), vertices + 4 * i);
        scene.bind_vertices(vertices + 4 * i, large / sizeof(Vertex));
        scene->command("BindUniformBuffer", fragment, 0, scene.store<Vector>({as_floats(color)}),
                       16);
        scene->command("DrawArrays", triangle_strip, 0, 4);
    }
    scene.expect_picture(areas(columns));
}

TEST_P(Scenes, DepthAndStencil) {
    constexpr std::uint32_t keep = 1, replace = 3;
    scene.render_to(scene.target(),
                    scene->texture({.format = depth24_stencil8, .width = 32, .height = 32}));
    scene->command("SetStencilMask", both_faces, 0x0F);
    scene.bind_state("DepthStencil", {{"DepthWriteEnable", {false}}});
    scene->command("ClearDepthStencil", 0.75f, true, 0x20, 0xFF);

    // A pass without a fragment stage marks the middle in both.
    scene.use({passing_vertices});
    scene.bind_state("ChannelMask", {{"ChannelMask", {0}}});
    scene.bind_state("DepthStencil", {{"DepthTestEnable", {true}},
                                      {"StencilTestEnable", {true}},
                                      {"StencilOp", {both_faces, keep, keep, replace}}});
    scene->command("SetStencilRef", both_faces, 0xF3);
    scene.draw(middle, red, -0.5);

    scene.use({passing_vertices, colored_fragments});
    scene.bind_state("ChannelMask", {});
    scene.bind_state("DepthStencil", {{"DepthTestEnable", {true}}, {"DepthFunc", {less}}});
    scene.draw(Scene::everywhere, white, 0.75);
    scene.draw(top_left, green, 0);
    scene.bind_state("DepthStencil",
                     {{"StencilTestEnable", {true}}, {"StencilFunc", {both_faces, equal}}});
    scene->command("SetStencilRef", both_faces, 0x23);
    scene.draw(bottom_right, blue);
    scene.expect_picture(areas({{top_left, green}, {middle, clear}, {{{16, 16, 8, 8}}, blue}}));
}

// A pass of depth alone, drawn with a fragment stage that writes a colour (as shadow maps are):
// the colour goes nowhere, the depth is kept for the pass after it.
TEST_P(Scenes, AColourThatNoTargetTakesIsLeftWhereOnlyDepthIsDrawn) {
    const NvnObject depth = scene->texture({.format = depth24_stencil8, .width = 32, .height = 32});
    scene->command("SetRenderTargets", 0, nullptr, nullptr, depth, nullptr);
    scene->command("ClearDepthStencil", 1.0f, true, 0, 0xFF);
    scene.use({passing_vertices, colored_fragments});
    scene.bind_state("DepthStencil", {{"DepthTestEnable", {true}}, {"DepthFunc", {less}}});
    scene.draw(top_left, red, 0);
    scene.render_to(scene.target(), depth);
    scene.draw(Scene::everywhere, green, 0.5);
    scene.expect_picture(areas({{Scene::everywhere, green}, {top_left, clear}}));
}

// A stencil clear of some bits keeps the others and keeps to the scissor; the depth is cleared with
// it. The picture is worked out here: OpenGL on this machine's Mesa leaves the stencil of such a
// clear unchanged.
TEST_P(VulkanScenes, StencilClearsUnderAPartialWriteMask) {
    constexpr Area left = {{0, 0, 16, 32}}, right = {{16, 0, 16, 32}};
    scene.render_to(scene.target(),
                    scene->texture({.format = depth24_stencil8, .width = 32, .height = 32}));
    scene->command("ClearDepthStencil", 1.0f, true, 0x20, 0xFF);
    scene->command("SetScissor", 0, 0, 16, 32);
    scene->command("ClearDepthStencil", 0.25f, true, 0x03, 0x0F);
    scene->command("SetScissor", 0, 0, 32, 32);

    scene.use({passing_vertices, colored_fragments});
    scene.bind_state("DepthStencil", {{"DepthTestEnable", {true}},
                                      {"DepthWriteEnable", {false}},
                                      {"DepthFunc", {less}},
                                      {"StencilTestEnable", {true}},
                                      {"StencilFunc", {both_faces, equal}}});
    scene->command("SetStencilRef", both_faces, 0x23);
    // Depths of -1 to 1: the cleared 0.25 is at -0.5.
    scene.draw(Scene::everywhere, blue, -0.8f);
    scene.draw(Scene::everywhere, green, 0);
    scene->command("SetStencilRef", both_faces, 0x20);
    scene.draw(Scene::everywhere, red, 0);
    scene.expect_picture(areas({{left, blue}, {right, red}}));
}

TEST_P(Scenes, BlendingMasksAndTheAlphaTest) {
    constexpr std::uint32_t add = 1, reverse_subtract = 3;
    constexpr Pixel ground = {200, 100, 40, 255};
    scene.use({passing_vertices, colored_fragments});
    scene->command("ClearColor", 0, as_floats(ground).data(), all_channels);
    scene.bind_state("Color", {{"BlendEnable", {0, true}}});
    scene.bind_state("Blend", {{"BlendFunc", {source_alpha, one_minus_source_alpha, one, one}}});
    scene.draw(top_left, Pixel{0, 255, 0, 51});

    scene->command("SetBlendColor", Vector{0.5, 0.25, 0, 0}.data());
    scene.bind_state("Blend", {{"BlendFunc", {constant_color, one, one, one}},
                               {"BlendEquation", {reverse_subtract, add}}});
    scene.draw(top_right, Pixel{100, 100, 100, 0});

    scene.bind_state("Color", {{"AlphaTest", {greater}}});
    scene->command("SetAlphaRef", 0.5f);
    scene.bind_state("ChannelMask", {{"ChannelMask", {0, false, true, true, false}}});
    scene->command("ClearColor", 0, as_floats(ground).data(), 0);
    scene.draw(bottom_left, Pixel{1, 2, 3, 130});
    scene.draw(bottom_right, Pixel{1, 2, 3, 120});
    scene.expect_picture(areas({{top_left, {160, 131, 32, 255}},
                                {top_right, {150, 75, 40, 255}},
                                {bottom_left, {200, 2, 3, 255}},
                                {bottom_right, ground}}),
                         1);
}

// In both window origins: viewport and scissor name the image's rows from its first, and the faces
// the game winds counter-clockwise are its front faces, though clip space is turned over.
TEST_P(Scenes, ViewportScissorAndCulling) {
    constexpr std::uint32_t front = 1, back = 2;
    scene.use({passing_vertices, colored_fragments});
    for (const std::uint32_t origin : {0, 1}) {
        SCOPED_TRACE(origin == 0 ? "lower-left origin" : "upper-left origin");
        scene->call("nvnDeviceSetWindowOriginMode", nullptr, origin);
        scene->command("SetScissor", 0, 0, Scene::side, Scene::side);
        scene->command("ClearColor", 0, as_floats(clear).data(), all_channels);
        scene.bind_state("Polygon", {{"CullFace", {back}}});
        scene->command("SetViewport", 16, 0, 16, 16);
        scene->command("SetScissor", 0, 4, 28, 28);
        scene.draw(Scene::everywhere, red);
        scene.draw(Area{{0, 0, 16, 32}}, blue);   // the viewport's left half, in both
        scene.draw(Area{{0, 0, 32, 16}}, white);  // its first rows, or its last ones turned over
        scene.bind_state("Polygon", {{"CullFace", {front}}});
        scene.draw(Scene::everywhere, green);
        const Area rows = origin == 0 ? Area{{16, 4, 12, 4}} : Area{{16, 8, 12, 8}};
        scene.expect_picture(
            areas({{{{16, 4, 12, 12}}, red}, {{{16, 4, 8, 12}}, blue}, {rows, white}}));
    }
}

TEST_P(Scenes, ClearsOfSomeChannelsKeepToTheScissor) {
    scene->command("SetScissor", 0, 16, 16, 16);
    scene->command("ClearColor", 0, as_floats(white).data(), 0b1100);
    scene.expect_picture(areas({{bottom_left, blue}}));
}

// State that changes nothing here: unchanged swizzles, a coverage table without a coverage
// modulation mode, default levels for programs that have a control stage.
TEST_P(Scenes, StateWithoutEffectDrawsAsBefore) {
    const std::array<std::uint32_t, 8> unchanged = {0, 2, 4, 6, 0, 2, 4, 6};
    const std::array<float, 16> table{};
    const std::array<float, 4> outer = {2, 2, 2, 2};
    const std::array<float, 2> inner = {3, 3};
    scene->command("SetViewportSwizzles", 0, 2, unchanged.data());
    scene->command("BindCoverageModulationTable", table.data());
    scene->command("SetOuterTessellationLevels", outer.data());
    scene->command("SetInnerTessellationLevels", inner.data());
    scene.use({passing_vertices, colored_fragments});
    scene.draw(top_left, red);
    scene.expect_picture(areas({{top_left, red}}));
}

// Coverage modulation scales colour only where raster samples outnumber colour samples: without
// raster samples of their own, even a table of zeros leaves the colour as it is.
TEST_P(Scenes, CoverageModulationWithoutRasterSamplesChangesNothing) {
    constexpr std::uint32_t modulate_rgba = 3;
    const std::array<float, 16> zeros{};
    scene.bind_state("Multisample", {{"CoverageModulationMode", {modulate_rgba}}});
    scene->command("BindCoverageModulationTable", zeros.data());
    scene.use({passing_vertices, colored_fragments});
    scene.draw(top_left, red);
    scene.expect_picture(areas({{top_left, red}}));
}

// The game sets these long after the renderer has started.
TEST_P(Scenes, TheDevicesOriginAndDepthMode) {
    scene->call("nvnDeviceSetWindowOriginMode", nullptr, 1);
    scene->call("nvnDeviceSetDepthMode", nullptr, 1);
    scene.use({passing_vertices, colored_fragments});
    scene.draw(top_left, red, 0.5);
    scene.draw(top_right, green, -0.5);
    scene.expect_picture(areas({{bottom_left, red}}));
}

TEST_P(ComputeScenes, CountersDecideWhatIsDrawn) {
    constexpr std::uint32_t samples_passed = 1, if_equal = 0, if_different = 1;
    auto* reports = scene.store<gfx::CounterReport>({{}, {}, {}});
    scene.use({passing_vertices, colored_fragments});
    scene->command("ResetCounter", samples_passed);
    scene.draw(top_left, red);
    scene->command("ReportCounter", samples_passed, &reports[0]);
    scene->command("ReportValue", 256, &reports[1]);
    scene->command("SetRenderEnableConditional", if_different, reports);
    scene.draw(top_right, green);
    scene->command("SetRenderEnableConditional", if_equal, reports);
    scene.draw(bottom_left, blue);
    scene->command("ReportCounter", samples_passed, &reports[2]);
    scene->command("SetRenderEnable", false);
    scene->command("ClearColor", 0, as_floats(white).data(), all_channels);
    scene.expect_picture(areas({quarters[0], quarters[2]}));
    EXPECT_EQ(reports[2].value, 512);
    EXPECT_GT(reports[2].timestamp, reports[0].timestamp);
}

TEST_P(Scenes, CalledListsEndEightCallsDeep) {
    scene.use({passing_vertices, colored_fragments});
    scene.bind_state("Color", {{"BlendEnable", {0, true}}, {"AlphaTest", {always}}});
    scene.bind_state("Blend", {{"BlendFunc", {one, one, one, one}}});
    scene->submit();
    for (int depth = 0; depth < 12; ++depth) {
        const gfx::CommandHandle inner = scene->end_recording();
        scene->command("CallCommands", 1, &inner);
        scene.draw(middle, Pixel{1, 2, 0, 0});
    }
    scene.expect_picture(areas({{middle, {9, 18, 0, 0}}}));
}

TEST_P(ComputeScenes, EventsAndSyncsOrderTheGameAndTheGpu) {
    constexpr std::uint32_t write = 0, at_least = 1;
    const NvnObject builder = scene->defaults("EventBuilder");
    scene->call("nvnEventBuilderSetStorage", builder, scene->memory_pool(scene->memory(4)), 0);
    const NvnObject event = scene->initialized("Event", builder);
    const NvnObject sync = scene->initialized("Sync");
    EXPECT_EQ(scene->call<gfx::WaitResult>("nvnSyncWait", sync, 0), gfx::WaitResult::failed);

    scene.use({passing_vertices, uniform_fragments});
    Vector* uniforms = scene.store<Vector>({as_floats(red)});
    scene->command("BindUniformBuffer", fragment, 0, uniforms, sizeof(Vector));
    scene.draw(top_left);
    scene->command("SignalEvent", event, write, 0, 0, 1);
    scene->command("WaitEvent", event, at_least, 2);
    scene.draw(top_right);
    scene->command("FenceSync", sync, 0, 0);
    scene->submit();
    while (scene->call<std::uint32_t>("nvnEventGetValue", event) != 1)
        std::this_thread::yield();
    *uniforms = as_floats(green);
    scene->call("nvnEventSignal", event, write, 5);
    EXPECT_LE(scene->call<gfx::WaitResult>("nvnSyncWait", sync, ~0ull),
              gfx::WaitResult::condition_satisfied);
    scene.expect_picture(areas({quarters[0], quarters[1]}));
}

// A wait that only a signal later in the same batch would end cannot end by waiting: the renderer
// says so and goes on at once, and the work on both sides of it is drawn.
TEST_P(ComputeScenes, AWaitForALaterSignalOfTheBatchIsPassed) {
    constexpr std::uint32_t add = 1, at_least = 1;
    const NvnObject builder = scene->defaults("EventBuilder");
    scene->call("nvnEventBuilderSetStorage", builder, scene->memory_pool(scene->memory(4)), 0);
    const NvnObject event = scene->initialized("Event", builder);
    scene.use({passing_vertices, colored_fragments});
    bind_quarters(scene);
    scene->command("DrawArrays", triangle_strip, 0, 4);
    scene->command("WaitEvent", event, at_least, 2);
    scene->command("DrawArrays", triangle_strip, 4, 4);
    scene->command("SignalEvent", event, add, 0, 0, 1);
    const gfx::CommandHandle first = scene->end_recording();
    scene->command("SignalEvent", event, add, 0, 0, 1);
    scene->command("DrawArrays", triangle_strip, 8, 4);
    const gfx::CommandHandle second = scene->end_recording();
    const gfx::CommandHandle both[] = {first, second};
    scene->call("nvnQueueSubmitCommands", scene->queue(), 2, both);
    scene.expect_picture(areas({quarters[0], quarters[1], quarters[2]}));
    EXPECT_EQ(scene->call<std::uint32_t>("nvnEventGetValue", event), 2u);
    const std::string output = scene.output();
    EXPECT_THAT(output,
                testing::ContainsRegex("nvn_[a-z]+: WaitEvent: the event at [0-9a-f]+ holds "
                                       "0, and only a SignalEvent later in the batch gives "
                                       ">= 2; not waiting\n"));
    EXPECT_THAT(output, testing::Not(testing::HasSubstr("after 5 s")));
}

// The same for a signal in a batch that is already queued behind the wait's: the render thread
// replays it only after the wait. The render thread is held until both batches are queued.
TEST_P(ComputeScenes, AWaitForASignalOfAQueuedBatchIsPassed) {
    constexpr std::uint32_t add = 1, at_least = 1;
    const NvnObject builder = scene->defaults("EventBuilder");
    scene->call("nvnEventBuilderSetStorage", builder, scene->memory_pool(scene->memory(4)), 0);
    const NvnObject event = scene->initialized("Event", builder);
    scene.use({passing_vertices, colored_fragments});
    bind_quarters(scene);
    scene->command("DrawArrays", triangle_strip, 0, 4);
    scene->command("WaitEvent", event, at_least, 1);
    scene->command("DrawArrays", triangle_strip, 4, 4);
    const gfx::CommandHandle waits = scene->end_recording();
    scene->command("SignalEvent", event, add, 0, 0, 1);
    scene->command("DrawArrays", triangle_strip, 8, 4);
    const gfx::CommandHandle signals = scene->end_recording();

    gfx::Device& device = scene->device();
    std::atomic<bool> go = false;
    device.render_thread.nvn_job_post(gfx::JobKind::other, [&go] {
        while (!go)
            std::this_thread::yield();
    });
    scene->call("nvnQueueSubmitCommands", scene->queue(), 1, &waits);
    scene->call("nvnQueueSubmitCommands", scene->queue(), 1, &signals);
    go = true;
    scene.expect_picture(areas({quarters[0], quarters[1], quarters[2]}));
    EXPECT_EQ(scene->call<std::uint32_t>("nvnEventGetValue", event), 1u);
    const std::string output = scene.output();
    EXPECT_THAT(output, testing::ContainsRegex("nvn_[a-z]+: WaitEvent: the event at [0-9a-f]+ "
                                               "holds 0, .*>= 1; not waiting\n"));
    EXPECT_THAT(output, testing::Not(testing::HasSubstr("after 5 s")));
}

// An index type other than the game's three is read as 16-bit; a draw of no indices draws
// nothing, and the Vulkan renderer counts it as left out.
TEST_P(Scenes, UnknownIndexTypesAreSixteenBitAndEmptyDrawsAreLeftOut) {
    scene.use({passing_vertices, colored_fragments});
    bind_quarters(scene);
    scene->command("DrawElements", triangle_strip, 3, 4, scene.store<std::uint16_t>({4, 5, 6, 7}));
    scene->command("DrawElements", triangle_strip, 1, 0, scene.store<std::uint16_t>({0, 1, 2, 3}));
    scene.expect_picture(areas({quarters[1]}));
    scene.present();
    if (std::string_view(GetParam().name).starts_with("Vulkan"))
        EXPECT_THAT(scene.output(), testing::HasSubstr(": frame 1: 1 draws (1 skipped)"));
}

// The frame's draws of indirect draws read on the CPU are the records drawn: here one of two
// below the count, and one of elements.
TEST_P(ComputeScenes, IndirectDrawsCountTheRecordsDrawn) {
    scene.use({passing_vertices, colored_fragments});
    bind_quarters(scene);
    scene->command("MultiDrawArraysIndirectCount", triangle_strip,
                   scene.store<std::uint32_t>({4, 1, 0, 0, 4, 0, 4, 0, 4, 1, 8, 0}),
                   scene.store<std::uint32_t>({2}), 3, 0);
    scene->command("DrawElementsIndirect", triangle_strip, 1,
                   scene.store<std::uint16_t>({12, 13, 14, 15}),
                   scene.store<std::uint32_t>({4, 1, 0, 0, 0}));
    scene.expect_picture(areas({quarters[0], quarters[3]}));
    scene.present();
    EXPECT_THAT(scene.output(),
                testing::ContainsRegex("nvn_[a-z]+: frame 1: 2 draws \\(0 skipped\\)"));
}

// KS_VK_TESS_ALT=2: on odd frames tessellated draws come out magenta, the others as they are.
TEST(TessellationTestScene, OddFramesDrawPatchesInMagenta) {
    const ScopedEnv test("KS_VK_TESS_ALT", "2");
    const std::vector<TestedRenderer> vulkan = vulkan_renderers();
    Scene scene(vulkan.front());
    scene.present();
    scene.use({moved_vertices, stretched_patches, uniform_fragments});
    draw_patch(scene, {{vertex, {0.25}}, {evaluation, {1, 0.25}}, {fragment, as_floats(green)}});
    scene.use({passing_vertices, colored_fragments});
    scene.draw(bottom_right, red);
    scene.expect_picture(areas({{{{4, 0, 16, 4}}, {255, 0, 255, 255}}, {bottom_right, red}}));
}

// The frames with tessellated draws are told as a run once a frame goes by without one, and each
// tessellated pipeline at its first draw.
TEST(TessellationRunScene, TheRunAndEachPipelineAreTold) {
    const std::vector<TestedRenderer> vulkan = vulkan_renderers();
    Scene scene(vulkan.front());
    scene.use({moved_vertices, stretched_patches, uniform_fragments});
    for (int frame = 0; frame < 2; ++frame) {
        draw_patch(scene,
                   {{vertex, {0.25}}, {evaluation, {1, 0.25}}, {fragment, as_floats(green)}});
        scene.present();
    }
    scene.present();
    const std::string output = scene.output();
    EXPECT_THAT(output,
                testing::ContainsRegex(
                    "nvn_vk: tessellated pipeline 1 at frame 0: programs #[0-9]+ / #-1 / "
                    "#[0-9]+ / #[0-9]+ \\(vertex / control / evaluation / fragment\\), patch "
                    "size 1\n"));
    EXPECT_THAT(output, testing::HasSubstr("nvn_vk: tessellated draws in frames 0..1: 2\n"));
    EXPECT_THAT(output, testing::Not(testing::HasSubstr("tessellated pipeline 2")));
}

// The draw log of the frames asked for: a line for each prepared draw and for each draw left
// out; the primitive counts of each frame of theirs when it ends.
TEST(DrawLogScene, DrawsOfTheLoggedFramesAreLoggedAndCounted) {
    const ScopedEnv logged("KS_VK_DRAWLOG", "0"), counted("KS_VK_PRIMLOG", "0,1");
    const std::vector<TestedRenderer> vulkan = vulkan_renderers();
    Scene scene(vulkan.front());
    scene.use({passing_vertices, colored_fragments});
    scene.draw(top_left, red);
    scene->command("DrawArraysInstanced", triangle_strip, 0, 4, 0, 3);
    scene->command("SetRenderEnable", 0);
    scene.draw(top_right, green);
    scene->command("SetRenderEnable", 1);
    scene.present();
    scene.draw(bottom_left, blue);
    scene.present();
    scene.present();
    const std::string output = scene.output();
    EXPECT_THAT(output, testing::ContainsRegex(
                            "DLD f0 #0 prim=5 vs=#[0-9]+ fs=#[0-9]+ vsrc=[0-9a-f]{16} "
                            "fsrc=[0-9a-f]{16} nattr=2 vattr=[0-9a-f]+:0,[0-9a-f]+:16 ds=.* "
                            "pass=32x32 rs=0 ncol=1 cfmt=0x25 depth=0 dfmt=0x0 vp=0,0,32,32 "));
    EXPECT_THAT(output, testing::HasSubstr("DLD f0 #1 prim=5 "));
    EXPECT_THAT(output,
                testing::ContainsRegex("  vs stage: ssbos 0x0 written 0x0 cbufs 0x[0-9a-f]+ "
                                       "images 0x0 from_rec 0\n"));
    EXPECT_THAT(output, testing::ContainsRegex("DLS f0 skipped: rendering switched off "
                                               "\\(SetRenderEnable\\) \\(vs #[0-9]+ fs #[0-9]+, "
                                               "viewport 0,0 32x32\\)\n"));
    EXPECT_THAT(output, testing::Not(testing::HasSubstr("DLD f1")));
    EXPECT_THAT(output, testing::HasSubstr("primlog: TEST: frame 0: 2 draws, 16 vertices, 0 "
                                           "indices\n"));
    EXPECT_THAT(output, testing::HasSubstr("primlog: TEST: frame 1: 1 draws, 4 vertices, 0 "
                                           "indices\n"));
    EXPECT_THAT(output, testing::Not(testing::HasSubstr("primlog: TEST: frame 2")));
}

// A draw without targets over an empty viewport is left out before anything else of it is
// looked at: even a primitive type that the renderer lacks (line loops) stops nothing.
TEST(DrawLogScene, ADrawWithoutTargetsOverAnEmptyViewportIsLeftOutFirst) {
    const ScopedEnv logged("KS_VK_DRAWLOG", "0");
    const std::vector<TestedRenderer> vulkan = vulkan_renderers();
    Scene scene(vulkan.front());
    scene.use({passing_vertices, colored_fragments});
    bind_quarters(scene);
    constexpr std::uint32_t line_loop = 2;
    scene->command("SetRenderTargets", 0, nullptr, nullptr, nullptr, nullptr);
    scene->command("SetViewport", 0, 0, 0, 0);
    scene->command("DrawArrays", line_loop, 0, 4);
    scene.render_to(scene.target());
    scene->command("SetViewport", 0, 0, Scene::side, Scene::side);
    scene->command("DrawArrays", triangle_strip, 0, 4);
    scene->submit();
    EXPECT_THAT(scene.output(), testing::ContainsRegex("DLS f0 skipped: no render targets \\(vs "
                                                       "#[0-9]+ fs #[0-9]+, viewport 0,0 0x0\\)"));
    scene.expect_picture(areas({quarters[0]}));
}

// The shadow map's lines: its draws, and its texture where a later pass samples it; the draw
// log's line of each texture binding.
TEST(DrawLogScene, TheShadowMapsDrawsAndTexturesAreLogged) {
    const ScopedEnv shadow("KS_VK_SHLOG", "0,0"), logged("KS_VK_DRAWLOG", "0");
    const std::vector<TestedRenderer> vulkan = vulkan_renderers();
    Scene scene(vulkan.front());
    const NvnObject depth =
        scene->texture({.format = depth24_stencil8, .width = 1024, .height = 2048});
    scene->command("SetRenderTargets", 0, nullptr, nullptr, depth, nullptr);
    scene.use({passing_vertices, colored_fragments});
    scene.draw(top_left, red);
    scene.render_to(scene.target());
    scene.use({passing_vertices, textured_fragments});
    scene.bind_texture(scene->texture({.format = rgba8, .width = 1024, .height = 2048}));
    scene.draw(top_right);
    scene->submit();
    const std::string output = scene.output();
    EXPECT_THAT(output, testing::ContainsRegex("SHL 0 ok=1 arrays prim=5 count=4 inst=1 "
                                               "vs=#[0-9]+ fs=#[0-9]+ targets=1 off=0 "));
    EXPECT_THAT(output, testing::ContainsRegex("SHS 0 stage=1 prog=#[0-9]+ unit=0 tex=0x[0-9a-f]+ "
                                               "fmt=0x25 view_fmt=0x25 dim=1 shadow=0 smp=1 "
                                               "cmode=0 cfunc=[0-9]+ layout=5 attached=0 "
                                               "gpu_written=0\n"));
    EXPECT_THAT(output, testing::ContainsRegex("DLT s1 u0 tex=0x[0-9a-f]+ fmt=0x25 1024x2048x[01] "
                                               "lv=1 tgt=1 .* have=1 ok=1 rs=0 smp=1 "));
}

// The key of the fragment stage's record in a stage cache that holds one.
std::string fragment_stage_key(const Scratch& cache) {
    std::string key;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(cache.path())) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("1_") && name.ends_with(".st"))
            key = name.substr(2, name.size() - 5);
    }
    return key;
}

// KS_VK_WATCHFS names a fragment stage by the key of its record in the stage cache: its first draw
// watches the storage range it reads, and a write by the game between two draws is reported at
// the second while the write goes through.
TEST(StorageWatchScene, TheGamesWriteIntoAWatchedFragmentStorageIsReported) {
    constexpr std::string_view reading =
        ".stage fragment; MOV R4, sb0; LDG R0, [R4]; MOV R1, R0; MOV R2, R0; MOV R3, R0; EXIT";
    const Scratch cache;
    const ScopedEnv cached("KS_SHADER_CACHE", cache.path().string());
    const std::vector<TestedRenderer> vulkan = vulkan_renderers();
    const auto draw = [&](Scene& scene, const std::uint32_t* words) {
        scene.use({passing_vertices, reading});
        scene->command("BindStorageBuffer", fragment, 0, words, 16);
        scene.draw(Scene::everywhere);
        scene->submit();
        return scene.output();
    };
    {
        Scene scene(vulkan.front());
        const std::string output = draw(scene, scene.store<std::uint32_t>({0, 0, 0, 0}));
        EXPECT_THAT(output, testing::Not(testing::HasSubstr("nvn_vk_watch:")));
    }
    const std::string key = fragment_stage_key(cache);
    ASSERT_EQ(key.size(), 16u);

    const ScopedEnv watched("KS_VK_WATCHFS", key + ",0");
    Scene scene(vulkan.front());
    auto* words = scene.store<std::uint32_t>({0x11, 0x22, 0x33, 0x44});
    const std::string address = fmt::format("{:x}", core::guest_address(words));
    EXPECT_THAT(draw(scene, words),
                testing::HasSubstr(fmt::format("nvn_vk_watch: watching {}+10 (storage 0 of "
                                               "fragment stage {}), now 00000011 00000022",
                                               address, key)));
    static_cast<volatile std::uint32_t*>(words)[1] = 0x99;
    EXPECT_EQ(static_cast<volatile std::uint32_t*>(words)[1], 0x99u);
    EXPECT_THAT(draw(scene, words),
                testing::HasSubstr(fmt::format("nvn_vk_watch: write of {:x} (range {}+10)",
                                               core::guest_address(words + 1), address)));
}

// The watch is armed once the draw's stages are chosen, before its bindings: a first draw of the
// watched stage that its storage image leaves out still arms it.
TEST(StorageWatchScene, ADrawLeftOutAtItsBindingsStillArmsTheWatch) {
    constexpr std::string_view reading_and_storing =
        R"(.stage fragment; MOV R4, sb0; LDG R0, [R4]; MOV R1, R0; MOV R2, R0; MOV R3, R0
           MOV R8, 0; MOV R9, 0; SUST R0, R8, i0; EXIT)";
    const Scratch cache;
    const ScopedEnv cached("KS_SHADER_CACHE", cache.path().string());
    const std::vector<TestedRenderer> vulkan = vulkan_renderers();
    {
        Scene scene(vulkan.front());
        scene.use({passing_vertices, reading_and_storing});
        scene.bind_image(scene->texture({.format = rgba8, .width = 8, .height = 8}), 0, fragment);
        scene->command("BindStorageBuffer", fragment, 0, scene.store<std::uint32_t>({0, 0, 0, 0}),
                       16);
        scene.draw(Scene::everywhere);
        scene->submit();
        (void)scene.output();
    }
    const std::string key = fragment_stage_key(cache);
    ASSERT_EQ(key.size(), 16u);

    const ScopedEnv watched("KS_VK_WATCHFS", key + ",0");
    Scene scene(vulkan.front());
    scene.use({passing_vertices, reading_and_storing});
    scene->command("BindImage", fragment, 0,
                   scene->call<std::uint64_t>("nvnDeviceGetImageHandle", nullptr, 4000));
    auto* words = scene.store<std::uint32_t>({0x11, 0x22, 0x33, 0x44});
    scene->command("BindStorageBuffer", fragment, 0, words, 16);
    scene.draw(Scene::everywhere);
    scene->submit();
    const std::string output = scene.output();
    EXPECT_THAT(output, testing::HasSubstr("a storage image whose handle names no texture"));
    EXPECT_THAT(output, testing::HasSubstr(fmt::format(
                            "nvn_vk_watch: watching {:x}+10 (storage 0 of fragment stage {})",
                            core::guest_address(words), key)));
}

// The pass lines: each shape once, every pass of the frame asked for, and the split of a command
// buffer that holds enough draws before the next pass, which draws as before.
TEST(PassLogScene, ShapesPassesOfTheFrameAndSplitsAreLogged) {
    const ScopedEnv shapes("KS_VK_PASSLOG", "1"), passes("KS_VK_UILOG", "1"),
        split("KS_VK_SPLIT", "2");
    const std::vector<TestedRenderer> vulkan = vulkan_renderers();
    Scene scene(vulkan.front());
    scene.use({passing_vertices, colored_fragments});
    const NvnObject other = scene->texture({.format = rgba8, .width = 8, .height = 8});
    scene.draw(top_left, red);
    scene.draw(top_right, green);
    scene.render_to(other);
    scene.draw(Scene::everywhere, blue);
    scene.render_to(scene.target());
    scene.draw(bottom_left, white);
    scene->submit();
    const std::string output = scene.output();
    for (const std::string_view line :
         {"nvn_vk_pass: 1 colour: 32x32 fmt 0x25 levels 1 image 32x32 native | depth: 0x0 fmt "
          "0x0 image 0x0 native | render area 32x32 (no depth attachment)\n",
          "nvn_vk_pass: 1 colour: 8x8 fmt 0x25 levels 1 image 8x8 native | depth: 0x0 fmt 0x0 "
          "image 0x0 native | render area 8x8 (no depth attachment)\n",
          "nvn_vk_ui: pass 0: 1 colour, first 32x32 format 0x25 level 0 | depth 0x0 format 0x0 "
          "| image size of the pass 32x32 | 0 draws so far, 0 dispatches so far\n",
          "nvn_vk_ui: pass 1: 1 colour, first 8x8 format 0x25 level 0 | depth 0x0 format 0x0 | "
          "image size of the pass 8x8 | 2 draws so far",
          "nvn_vk_ui: pass 2: 1 colour, first 32x32 format 0x25 level 0 | depth 0x0 format 0x0 "
          "| image size of the pass 32x32 | 3 draws so far",
          "nvn_vk_pass: a command buffer of 2 draws submitted before the next pass (split "
          "after 2)\n"})
        EXPECT_THAT(output, testing::HasSubstr(std::string(line)));
    EXPECT_EQ(output.find("nvn_vk_pass: 1 colour: 32x32"),
              output.rfind("nvn_vk_pass: 1 colour: 32x32"));
    scene.expect_picture(areas({{top_left, red}, {top_right, green}, {bottom_left, white}}));
    scene.present();
    scene.draw(bottom_right, red);
    scene->submit();
    EXPECT_THAT(scene.output(), testing::Not(testing::HasSubstr("nvn_vk_ui:")));
}

// A pass that a clear opens splits a long command buffer as one that a draw opens does.
TEST(PassLogScene, APassThatAClearOpensSplitsTheCommandBuffer) {
    const ScopedEnv split("KS_VK_SPLIT", "2");
    const std::vector<TestedRenderer> vulkan = vulkan_renderers();
    Scene scene(vulkan.front());
    scene.use({passing_vertices, colored_fragments});
    scene.draw(top_left, red);
    scene.draw(top_right, green);
    const NvnObject other = scene->texture({.format = rgba8, .width = 8, .height = 8});
    scene.render_to(other);
    scene->command("ClearColor", 0, as_floats(blue).data(), all_channels);
    scene->submit();
    EXPECT_THAT(scene.output(), testing::HasSubstr("nvn_vk_pass: a command buffer of 2 draws "
                                                   "submitted before the next pass (split after "
                                                   "2)\n"));
    scene.render_to(scene.target());
    scene.expect_picture(areas({{top_left, red}, {top_right, green}}));
}

// A draw whose bytes do not fit the stream ring cannot be bound: each collection of them finds the
// ring started again under it. It is left out and said so, not drawn from bytes that others have
// written over; a draw that fits is drawn, though the ring must start again for it.
TEST(SmallStreamRing, ADrawLargerThanTheRingIsLeftOutAndOneThatFitsIsDrawn) {
    const TestedRenderer small{
        "VulkanSmallRing",
        [](display::Window&) {
            return vulkan_renderer_with([](auto& settings) { settings.ring_bytes = 16 << 10; });
        },
        vulkan_renderer_complaints};
    Scene scene(small);
    constexpr std::size_t count = 128, bytes = count * sizeof(Vertex);  // 4 KB, the most at once
    std::vector<Vertex> square = Scene::corners(top_left, red);
    square.resize(count);
    const Vertex* corners = scene.store(square);
    const Vertex* zeros[] = {
        scene.store(std::vector<Vertex>(count)), scene.store(std::vector<Vertex>(count)),
        scene.store(std::vector<Vertex>(count)), scene.store(std::vector<Vertex>(count))};
    scene.use(
        {".stage vertex; ALD.128 R0, attr0; AST.128 position, R0; ALD.128 R4, attr1; "
         "ALD.128 R8, attr2; ALD.128 R12, attr3; ALD.128 R16, attr4; ALD.128 R20, attr5; "
         "FADD R4, R4, R8; FADD R4, R4, R12; FADD R4, R4, R16; FADD R4, R4, R20; "
         "AST.128 attr0, R4; EXIT",
         colored_fragments});
    // Five ranges of 4 KB: more than the ring's 16 KB.
    scene.bind_attributes({{rgba32f, corners, bytes, sizeof(Vertex)},
                           {rgba32f, corners, bytes, sizeof(Vertex), offsetof(Vertex, value)},
                           {rgba32f, zeros[0], bytes, sizeof(Vertex)},
                           {rgba32f, zeros[1], bytes, sizeof(Vertex)},
                           {rgba32f, zeros[2], bytes, sizeof(Vertex)},
                           {rgba32f, zeros[3], bytes, sizeof(Vertex)}});
    scene->command("DrawArrays", triangle_strip, 0, 4);
    scene.use({passing_vertices, colored_fragments});
    std::vector<Vertex> other = Scene::corners(top_right, green);
    other.resize(count);
    scene.bind_vertices(scene.store(other), count);
    scene->command("DrawArrays", triangle_strip, 0, 4);
    scene.expect_picture(areas({{top_right, green}}));
    EXPECT_THAT(scene.output(), testing::HasSubstr("nvn_vk: a draw left out: its bindings went "
                                                   "stale in each of its 3 collections"));
}

// The draws of a draw-tag frame are described alike by both renderers: the same draws with the
// same bytes behind them. Guest addresses differ between the two runs and are left out.
TEST(DrawTagScene, VulkanDescribesTheDrawsAsOpenGlDoes) {
    const ScopedEnv tagged("KS_DRAWTAG", "1");
    const auto described = [](const TestedRenderer& renderer) {
        Scene scene(renderer);
        scene->device().markers.nvn_set_fight_frame(6);
        scene.present();
        scene.use({passing_vertices, colored_fragments});
        scene.bind_vertices(scene.store(Scene::corners(top_left, red)), 4);
        scene->command("DrawElements", triangle_strip, 1, 6,
                       scene.store<std::uint16_t>({0, 1, 2, 0xFFFF, 2, 3}));
        scene.draw(bottom_right, green);
        scene.present();
        std::string lines;
        const std::regex address("[0-9a-f]+\\+");
        const std::string output = scene.output();
        for (const std::string_view line : split_lines(output))
            if (line.starts_with("DT gl ") || line.starts_with("DT vk "))
                lines += std::regex_replace(std::string(line.substr(6)), address, "@+") + "\n";
        // What the draw bound on the GPU holds the bytes the game gave.
        const auto hash_of = [&](const char* pattern) {
            std::smatch found;
            return std::regex_search(output, found, std::regex(pattern)) ? found[1].str() : "";
        };
        if (renderer.name != std::string_view("OpenGL")) {
            EXPECT_EQ(hash_of("DTV 7 0 ib_bound=ring@[0-9]+:([0-9a-f]{16})"),
                      hash_of("DT vk 7 0 .* ib=[0-9a-f]+\\+12:([0-9a-f]{16})"));
            EXPECT_EQ(hash_of("DTV 7 1 s0_bound=ring@[0-9]+:([0-9a-f]{16})"),
                      hash_of("DT vk 7 1 .* s0=[0-9a-f]+\\+128/stride32/div0:([0-9a-f]{16})"));
            EXPECT_THAT(output,
                        testing::ContainsRegex(
                            "DTV 7 1 s0_bound=ring@[0-9]+:[0-9a-f]{16} s1_bound=ring@[0-9]+:"
                            "[0-9a-f]{16} \\| vkfmt 0:[0-9]+ 1:[0-9]+ \\| ds=.* pass=32x32 "
                            "ncol=1 depth=0"));
        }
        return lines;
    };
    const std::string vulkan = described(vulkan_renderers().front());
    EXPECT_THAT(vulkan,
                testing::HasSubstr("7 0 ok=1 prim=5 itype=1 count=6 first_or_basev=0 binst=0 "
                                   "inst=1 ib=@+12:"));
    EXPECT_THAT(vulkan, testing::HasSubstr("idx_min=0 idx_max=3 idx_restart_values=1 vs=#"));
    EXPECT_THAT(vulkan, testing::HasSubstr("7 1 ok=1 prim=5 itype=-1 count=4"));
    EXPECT_EQ(vulkan, described(opengl_renderer()));
}

// A level drawn from the level above it of the same texture: the texture is a target and sampled
// in one pass.
TEST_P(Scenes, ALevelIsDrawnFromTheLevelAbove) {
    const NvnObject texture =
        scene->texture({.format = rgba8, .width = 32, .height = 32, .levels = 2});
    const NvnObject top = scene.object_with("TextureView", {{"Levels", {0, 1}}});
    const NvnObject below = scene.object_with("TextureView", {{"Levels", {1, 1}}});
    scene.render_to(texture, 0, top);
    scene->command("ClearColor", 0, as_floats(green).data(), all_channels);
    scene.render_to(texture, 0, below);
    scene.use({passing_vertices, textured_fragments});
    scene.bind_texture(texture, top);
    scene.draw(Scene::everywhere);
    scene.draw(Scene::everywhere);
    const Bytes wanted = texels_of(16, 16, [](int, int) { return green; });
    EXPECT_EQ(scene.read(texture, {0, 0, 0, 16, 16, 1}, wanted.size(), below), wanted);
}

TEST_P(Scenes, FinalizingWhatIsBound) {
    const NvnObject program = scene.use({passing_vertices, textured_fragments});
    const NvnObject texture = scene.painted(1, 1, [](int, int) { return red; });
    const NvnObject depth = scene->texture({.format = depth24_stencil8, .width = 32, .height = 32});
    scene.render_to(scene.target(), depth);
    scene.bind_texture(texture);
    scene.draw(top_left);
    scene->submit();

    scene->call("nvnTextureFinalize", texture);
    scene->call("nvnTextureFinalize", depth);
    // It may be given the name and the handle that have just become free.
    scene->command("BindTexture", fragment, 1,
                   scene.handle_of(scene.painted(1, 1, [](int, int) { return green; })));
    scene.draw(top_right);
    scene->submit();

    scene->call("nvnProgramFinalize", program);
    scene.draw(bottom_left);
    scene.expect_picture(areas({{top_left, red}, {top_right, black}}));

    scene->call("nvnTextureFinalize", scene.target());
    scene.use({passing_vertices, colored_fragments});
    scene.draw(bottom_right, red);
    scene->command("ClearColor", 0, as_floats(white).data(), all_channels);
    scene->submit_and_finish();
}

// The flash report lists a pass for each time one began: here the white frame's target is cleared,
// its pass ended by a texture clear elsewhere, and cleared again.
TEST_P(VulkanScenes, TheFlashReportListsEveryPassBegun) {
    const NvnObject elsewhere = scene->texture({.format = rgba8, .width = 4, .height = 4});
    constexpr int white_frame = 4, frames = 14;  // each frame is looked at eight presents later
    for (int frame = 1; frame <= frames; ++frame) {
        const Pixel colour = frame == white_frame ? white : black;
        scene.render_to(scene.target());
        scene->command("ClearColor", 0, as_floats(colour).data(), all_channels);
        if (frame == white_frame) {
            scene->command("ClearTexture", elsewhere, nullptr, nullptr, as_floats(red).data(),
                           all_channels);
            scene->command("ClearColor", 0, as_floats(colour).data(), all_channels);
        }
        scene.present();
    }
    const std::string output = scene.output();
    EXPECT_THAT(output, testing::HasSubstr("nvn_vk_flash: WHITE FLASH at frame"));
    EXPECT_THAT(output, testing::ContainsRegex("WHITE  frame [0-9]+: brightness 255 of 255, [0-9]+ "
                                               "of 144 cells near white \\| 0 draws, 2 passes"));
    EXPECT_THAT(output, testing::ContainsRegex("first draw number\\): 32x32/0x[0-9a-f]+(/W)?/1@0 "
                                               "32x32/0x[0-9a-f]+(/W)?/1@0\n"));
}

// A pass into any texture of the window is marked as one into a window texture, also one into a
// texture that the frame does not present.
TEST_P(VulkanScenes, TheFlashReportMarksPassesIntoEveryWindowTexture) {
    const NvnObject second = scene->texture({.format = rgba8, .width = 32, .height = 32});
    const std::array<NvnObject, 2> textures = {scene.target(), second};
    const NvnObject window = scene->window(textures);
    constexpr int white_frame = 4, frames = 14;  // each frame is looked at eight presents later
    for (int frame = 1; frame <= frames; ++frame) {
        scene.render_to(scene.target());
        scene->command("ClearColor", 0, as_floats(frame == white_frame ? white : black).data(),
                       all_channels);
        if (frame == white_frame) {
            scene.render_to(second);
            scene->command("ClearColor", 0, as_floats(red).data(), all_channels);
        }
        scene->submit();
        scene->call("nvnQueuePresentTexture", scene->queue(), window, 0);
    }
    EXPECT_THAT(scene.output(), testing::ContainsRegex("first draw number\\): "
                                                       "32x32/0x[0-9a-f]+/W/1@0 "
                                                       "32x32/0x[0-9a-f]+/W/1@0\n"));
}

}  // namespace
}  // namespace ks::test
