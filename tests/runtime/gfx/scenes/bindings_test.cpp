// What draws bind beside their vertices: integer textures, images that fragments write, and the
// sets that hold them across submissions.
#include "tests/runtime/gfx/scenes/scene_test.h"

#include <fmt/format.h>

#include "core/dispatch.h"
#include "gfx/vulkan/renderer.h"
#include "platform/write_watch.h"

namespace ks::test {
namespace {

// Integer texels are read as integers and scaled here, so a float view would give other colours.
constexpr std::string_view integer_fragments =
    R"(.stage fragment; IPA R4, attr0.x; IPA R5, attr0.y; TEX R0, R4, t0
       I2F.F32.U32 R0, R0; I2F.F32.U32 R1, R1; I2F.F32.U32 R2, R2; I2F.F32.U32 R3, R3
       FMUL R0, R0, 0.00392156886; FMUL R1, R1, 0.00392156886; FMUL R2, R2, 0.00392156886
       FMUL R3, R3, 0.00392156886; EXIT)";

// (Mesa's OpenGL on the software Vulkan ends the process in its driver on this scene.)
TEST_P(VulkanScenes, IntegerTexturesAreSampledAsIntegers) {
    const Pixel texel = {200, 100, 50, 255};
    const NvnObject texture = scene.texture_of({.format = rgba8ui, .width = 2, .height = 2},
                                               texels_of(2, 2, [&](int, int) { return texel; }));
    scene.use({passing_vertices, integer_fragments});
    scene.bind_texture(texture);
    scene.draw(top_left);
    scene.use({passing_vertices, textured_fragments});
    scene.bind_texture(scene.painted(1, 1, [](int, int) { return green; }));
    scene.draw(bottom_right);
    scene.expect_picture(areas({{top_left, texel}, {bottom_right, green}}));
}

// One program draws a float texture, then an integer one: the two draws differ only in the
// integer mask of the texture unit, and each needs a stage of its own (a float sampler over an
// integer view is invalid and reads other values). The float texels' bits, read as integers,
// are far above 255, so the first quarter is full where the texel is not 0.
TEST_P(VulkanScenes, AProgramDrawnWithAFloatAndAnIntegerTextureSamplesEachAsItIs) {
    const Pixel texel = {200, 100, 50, 255};
    const NvnObject integers = scene.texture_of({.format = rgba8ui, .width = 2, .height = 2},
                                                texels_of(2, 2, [&](int, int) { return texel; }));
    scene.use({passing_vertices, integer_fragments});
    scene.bind_texture(scene.painted(1, 1, [](int, int) { return red; }));
    scene.draw(top_left);
    scene.bind_texture(integers);
    scene.draw(bottom_right);
    scene.expect_picture(areas({{top_left, red}, {bottom_right, texel}}));
}

// A trilinear sampler on an integer texture of two levels: integer texels are filtered neither
// between texels nor between levels, which no device can do.
TEST_P(VulkanScenes, IntegerTexturesTakeNoFilterFromTheirSampler) {
    constexpr std::uint32_t linear = 1, linear_between_levels = 5;
    const Pixel texel = {200, 100, 50, 255};
    Bytes texels = texels_of(2, 2, [&](int, int) { return texel; });
    const Bytes smaller = texels_of(1, 1, [](int, int) { return Pixel{10, 20, 30, 255}; });
    texels.insert(texels.end(), smaller.begin(), smaller.end());
    const NvnObject texture =
        scene.texture_of({.format = rgba8ui, .width = 2, .height = 2, .levels = 2}, texels);
    const NvnObject pool =
        scene->initialized("SamplerPool", scene->memory_pool(scene->memory(1 << 16)), 0, 1);
    scene->call(
        "nvnSamplerPoolRegisterSamplerBuilder", pool, 0,
        scene.object_with("SamplerBuilder", {{"MinMagFilter", {linear_between_levels, linear}}}));
    scene->command("SetSamplerPool", pool);
    scene.use({passing_vertices, integer_fragments});
    scene->command("BindTexture", fragment, 0,
                   scene.handle_of(texture) |
                       scene->call<std::uint64_t>("nvnDeviceGetSeparateSamplerHandle", nullptr, 0));
    scene.draw(top_left);
    scene.expect_picture(areas({{top_left, texel}}));
}

// The fragments of a draw store blue into every texel of an 8 x 8 image and write no colour. (The
// OpenGL renderer binds images for compute stages only.)
NvnObject image_stored_by_fragments(Scene& scene) {
    const NvnObject image = scene->texture({.format = rgba8, .width = 8, .height = 8});
    scene.use({passing_vertices,
               R"(.stage fragment; IPA R4, attr0.x; IPA R5, attr0.y; FMUL R4, R4, 8.0
                  FMUL R5, R5, 8.0; F2I.S32.F32 R4, R4; F2I.S32.F32 R5, R5; MOV R0, 0; MOV R1, 0
                  MOV R2, 1.0; MOV R3, 1.0; SUST R0, R4, i0; EXIT)"});
    scene.bind_image(image, 0, fragment);
    scene.bind_state("ChannelMask", {{"ChannelMask", {0}}});
    scene.draw(Scene::everywhere);
    scene.bind_state("ChannelMask", {});
    scene->command("Barrier", 0xFF);
    return image;
}

// A later draw samples what the fragments stored.
TEST_P(VulkanScenes, FragmentsWriteImagesThatLaterDrawsSample) {
    const NvnObject image = image_stored_by_fragments(scene);
    scene.use({passing_vertices, textured_fragments});
    scene.bind_texture(image);
    scene.draw(bottom_right);
    scene.expect_picture(areas({{bottom_right, blue}}));
}

// What fragments store into an image is there for a later pass that loads it as an image: here a
// dispatch, which reads the texels as words of the typed format r32ui.
TEST_P(VulkanScenes, ADispatchLoadsWhatFragmentsStoredIntoAnImage) {
    const NvnObject image = image_stored_by_fragments(scene);
    std::uint32_t* loaded = scene.store(std::vector<std::uint32_t>(2));
    scene.use({R"(.stage compute; .group 1; MOV R4, 5; MOV R5, 6; SULD R0, R4, i0, 32
                  MOV R4, 1; MOV R5, 1; SULD R1, R4, i0, 32; MOV R8, 0; ISCADD R9, R8, sb0, 2
                  STG [R9], R0; STG [R9+4], R1; EXIT)"});
    scene.bind_image(image);
    scene->command("BindStorageBuffer", compute, 0, loaded, 8);
    scene->command("DispatchCompute", 1, 1, 1);
    scene->submit_and_finish();
    EXPECT_EQ(std::vector(loaded, loaded + 2),
              (std::vector<std::uint32_t>{0xFFFF0000, 0xFFFF0000}));
}

// An image binding that cannot be served is named, and its dispatch is left out: the word that the
// dispatch would store stays 0. A buffer image gets the pipeline its shader declares first.
TEST_P(VulkanScenes, StorageImagesThatCannotBeBoundAreNamed) {
    struct Row {
        const char* access;
        bool registered;
        const char* said;
    };
    const Row rows[] = {
        {"SUST R0, R4, i0, 64", true,
         "a typed storage image access whose texel size differs from the texture's"},
        {"SUST.3D R0, R4, i0", true,
         "a storage image of a format, kind or sample count that cannot be a Vulkan storage image "
         "(or a buffer image)"},
        {"SUST.BUFFER R0, R4, i0", true,
         "a storage image of a format, kind or sample count that cannot be a Vulkan storage image "
         "(or a buffer image)"},
        {"SUST R0, R4, i0", false,
         "a storage image whose handle names no texture (nvnCommandBufferBindImage)"},
    };
    std::string said;  // a text is said once in a run
    for (const Row& row : rows) {
        const NvnObject image = scene->texture({.format = rgba8, .width = 8, .height = 8});
        std::uint32_t* stored = scene.store(std::vector<std::uint32_t>(1));
        const std::string program = fmt::format(
            ".stage compute; .group 1; MOV R4, 0; MOV R5, 0; MOV R6, 0; MOV R0, 0; MOV R1, 0; {}; "
            "MOV R8, 0; ISCADD R9, R8, sb0, 2; MOV R10, 7; STG [R9], R10; EXIT",
            row.access);
        scene.use({program});
        if (row.registered)
            scene.bind_image(image);
        else
            scene->command("BindImage", compute, 0,
                           scene->call<std::uint64_t>("nvnDeviceGetImageHandle", nullptr, 4000));
        scene->command("BindStorageBuffer", compute, 0, stored, 4);
        scene->command("DispatchCompute", 1, 1, 1);
        scene->submit_and_finish();
        EXPECT_EQ(*stored, 0u) << row.access;
        said += scene.output();
        EXPECT_THAT(said, testing::HasSubstr(row.said)) << row.access;
    }
}

// The sets a draw's textures are bound with live in the frame slot's pools, which are made anew
// when the slot records again: after more submissions than there are slots, a draw with the same
// textures must not find the set of the slot's last recording.
TEST_P(Scenes, TexturesStayBoundAcrossEverySlot) {
    scene.use({passing_vertices, textured_fragments});
    scene.bind_texture(scene.painted(1, 1, [](int, int) { return green; }));
    const NvnObject sync = scene->initialized("Sync");
    for (int i = 0; i < 10; ++i) {
        scene.draw(Area{{3 * i, 0, 3, 32}});
        scene->command("FenceSync", sync, 0, 0);
    }
    scene.expect_picture(areas({{{{0, 0, 30, 32}}, green}}));
}

// A large vertex range that the game leaves alone, drawn from in three frames: by then the
// Vulkan renderer keeps it in a buffer of its own.
Vertex* draw_from_a_range_for_three_frames(Scene& scene) {
    constexpr std::size_t vertex_count = 2048;  // 64 KB
    const std::span memory = scene->memory(vertex_count * sizeof(Vertex));
    EXPECT_TRUE(platform::watch_writes(core::guest_address(memory.data()), memory.size()));
    auto* vertices = reinterpret_cast<Vertex*>(memory.data());
    std::ranges::copy(Scene::corners(top_left, red), vertices);
    scene.use({passing_vertices, colored_fragments});
    scene.bind_vertices(vertices, vertex_count);
    for (int frame = 0; frame < 3; ++frame) {
        scene->command("DrawArrays", triangle_strip, 0, 4);
        scene.expect_picture(areas({{top_left, red}}));
        scene.present();
    }
    return vertices;
}

// Once the game moves the square, the next batch draws it where it went.
void keep_vertices_until_written(Scene& scene) {
    Vertex* vertices = draw_from_a_range_for_three_frames(scene);
    EXPECT_THAT(scene.output(),
                testing::HasSubstr("nvn_vk_vrc: the first vertex range kept on the GPU: 65536"));

    std::ranges::copy(Scene::corners(bottom_right, green), vertices);
    scene->command("ClearColor", 0, as_floats(clear).data(), all_channels);
    scene->command("DrawArrays", triangle_strip, 0, 4);
    scene.expect_picture(areas({{bottom_right, green}}));
}

TEST_P(VulkanScenes, VertexRangesThatStayAreKeptUntilTheGameWritesThem) {
    keep_vertices_until_written(scene);
}

// Texels that a copy puts where the vertices lie are the vertices of the next draw in the same
// list, though the range is kept in a buffer of its own and was drawn from before the copy.
TEST_P(Scenes, VerticesThatACopyOfTexelsWritesAreDrawn) {
    Vertex* vertices = draw_from_a_range_for_three_frames(scene);
    const std::vector<Vertex> moved = Scene::corners(bottom_right, green);
    const NvnObject texels = scene.texture_of(
        {.format = rgba32f, .width = 8, .height = 1},
        {reinterpret_cast<const std::uint8_t*>(moved.data()), moved.size() * sizeof(Vertex)});
    const gfx::CopyRegion row = {0, 0, 0, 8, 1, 1};
    // The draw before the copy finds the range unchanged in this batch.
    scene->command("DrawArrays", triangle_strip, 0, 4);
    scene->command("CopyTextureToBuffer", texels, nullptr, &row, vertices, 0);
    scene->command("ClearColor", 0, as_floats(clear).data(), all_channels);
    scene->command("DrawArrays", triangle_strip, 0, 4);
    scene.expect_picture(areas({{bottom_right, green}}));
}

// Where the CPU cannot map video memory, a copy from the stream ring fills each kept buffer.
TEST(KeptVertexScene, TheGpuFillsKeptBuffersWhereTheCpuCannot) {
    const TestedRenderer filled_by_gpu{"VulkanKeptByGpu",
                                       [](display::Window&) {
                                           return vulkan_renderer_with([](auto& settings) {
                                               settings.replay.kept_buffers.gpu_fill = true;
                                           });
                                       },
                                       vulkan_renderer_complaints};
    Scene scene(filled_by_gpu);
    EXPECT_THAT(scene.output(),
                testing::HasSubstr("nvn_vk_vrc: vertex buffers kept on the GPU: ranges of 4096 "
                                   "bytes or more, at most 512 MB, in video memory, filled by the "
                                   "GPU from the stream ring\n"));
    keep_vertices_until_written(scene);
}

}  // namespace
}  // namespace ks::test
