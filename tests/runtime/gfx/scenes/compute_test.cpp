// Compute programs, and the ways in which their results are used.
#include "tests/runtime/gfx/scenes/scene_test.h"

namespace ks::test {
namespace {

// Each invocation adds its word of storage buffer 0 to its word of storage buffer 1.
constexpr std::string_view adding = R"(.stage compute; .group 16
    S2R R0, CTAID.X; S2R R1, TID.X; ISCADD R0, R0, R1, 4
    ISCADD R2, R0, sb0, 2; ISCADD R3, R0, sb1, 2; LDG R4, [R2]; LDG R5, [R3]
    FFMA R4, R4, c[3][0], R5; STG [R3], R4; EXIT)";

void add(Scene& scene, const void* from, float factor, void* to, std::size_t size) {
    scene->command("BindUniformBuffer", compute, 0, scene.store<float>({factor}), sizeof factor);
    scene->command("BindStorageBuffer", compute, 0, from, size);
    scene->command("BindStorageBuffer", compute, 1, to, size);
    scene->command("DispatchCompute", size / (16 * sizeof(float)), 1, 1);
}

TEST_P(ComputeScenes, ComputedVerticesAreDrawnAndReadByTheGame) {
    const std::vector<Vertex> corners = Scene::corners(middle, green);
    Vertex* computed = scene.store(std::vector<Vertex>(4));
    const Vertex* given = scene.store(corners);
    scene.use({adding});
    // The second dispatch builds on what the first has left on the GPU.
    add(scene, given, 0.25, computed, 4 * sizeof(Vertex));
    add(scene, given, 0.75, computed, 4 * sizeof(Vertex));

    scene.use({passing_vertices, colored_fragments});
    scene.bind_vertices(computed, 4);
    scene->command("DrawArrays", triangle_strip, 0, 4);
    scene.expect_picture(areas({{middle, green}}));
    EXPECT_EQ(std::memcmp(computed, corners.data(), 4 * sizeof(Vertex)), 0);
}

TEST_P(ComputeScenes, DispatchesSeeEachOthersResultsInAnyRange) {
    constexpr std::size_t row = 16, rows = 80;
    const float* ones = scene.store(std::vector<float>(2 * row, 1));
    float* sums = scene.store(std::vector<float>(row * rows));
    scene.use({adding});
    add(scene, ones, 1, sums, 2 * row * sizeof(float));
    for (std::size_t i = 1; i < rows; ++i)
        add(scene, &sums[(i - 1) * row], 1, &sums[i * row], row * sizeof(float));
    scene->command("DispatchCompute", 0, 1, 1);
    scene->command("DispatchComputeIndirect", scene.store<std::uint32_t>({1, 1, 1}));
    scene->submit_and_finish();

    std::vector<float> wanted(row * rows, 2);
    std::fill_n(wanted.begin(), row, 1);
    std::fill_n(wanted.rbegin(), row, 4);
    EXPECT_EQ(std::vector(sums, sums + wanted.size()), wanted);
}

TEST_P(ComputeScenes, AComputedImageIsSampled) {
    const NvnObject texture =
        scene->texture({.format = rgba8, .width = 64, .height = 64, .levels = 2});
    const NvnObject view = scene.object_with("TextureView", {{"Levels", {1, 1}}});
    scene.use({R"(.stage compute; .group 8 4; S2R R0, TID.X; S2R R1, TID.Y
                  MOV R4, 0; MOV R5, 0; MOV R6, 1.0; MOV R7, 1.0; SUST R4, R0, i0; EXIT)"});
    scene.bind_image(texture, view);
    scene->command("DispatchCompute", 1, 1, 1);
    // Also needed by Mesa's OpenGL on Vulkan, which would give the texture a handle too early.
    EXPECT_THAT(scene.read(texture, {7, 3, 0, 1, 1, 1}, 4, view), testing::ElementsAreArray(blue));

    scene.use({passing_vertices, textured_fragments});
    scene.bind_texture(texture, view);
    scene.draw(Scene::everywhere);
    scene.expect_picture(areas({{{{0, 0, 8, 4}}, blue}}));
}

}  // namespace
}  // namespace ks::test
