// Clears of the bound targets: what the scissor and the targets' sizes leave of them.
#include "tests/runtime/gfx/scenes/scene_test.h"

namespace ks::test {
namespace {

constexpr int side = Scene::side;

TEST_P(CopyScenes, ClearsKeepToTheScissorAndTheSmallestTarget) {
    const auto clear = [&](Pixel color, std::uint32_t mask = all_channels) {
        scene->command("ClearColor", 0, as_floats(color).data(), mask);
    };
    clear(red);
    scene->command("SetScissor", -10, -10, 26, 26);
    clear(green);
    scene->command("SetScissor", 16, 16, 100, 100);
    clear(blue);
    clear(white, 0);
    scene->command("SetScissor", 30, 0, 0, 8);
    clear(white);

    // With a smaller second target, nothing past its edge is written in the first.
    const NvnObject small = scene->texture({.format = rgba8, .width = 8, .height = 8});
    const NvnObject colors[] = {scene.target(), small};
    const NvnObject views[] = {0, 0};
    scene->command("SetRenderTargets", 2, colors, views, 0, nullptr);
    scene->command("SetScissor", 0, 0, 64, 64);
    clear(black);
    scene.render_to(scene.target());
    scene.expect_picture(areas({{Scene::everywhere, red},
                                {top_left, green},
                                {bottom_right, blue},
                                {{{0, 0, 8, 8}}, black}}));
}

// A target view of one slice of a volume: only that slice is drawn into, and cleared.
TEST_P(VulkanScenes, ASliceOfA3DTextureIsATarget) {
    const NvnObject volume = scene->texture(
        {.target = texture::Target::tex_3d, .format = rgba8, .width = 8, .height = 8, .depth = 4});
    const NvnObject slice = scene.object_with("TextureView", {{"Layers", {2, 1}}});
    const NvnObject colors[] = {volume};
    const NvnObject views[] = {slice};
    scene->command("SetRenderTargets", 1, colors, views, 0, nullptr);
    scene->command("SetScissor", 0, 0, 4, 8);
    scene->command("ClearColor", 0, as_floats(green).data(), all_channels);
    // Some channels only: the slice's texels change outside the pass, the others' stay.
    scene->command("SetScissor", 2, 0, 4, 4);
    scene->command("ClearColor", 0, as_floats(white).data(), 0b0101);
    const Bytes wanted = texels_of(8, 32, [](int x, int y) {
        if (y / 8 != 2)
            return clear;
        Pixel pixel = x < 4 ? green : clear;
        if (x >= 2 && x < 6 && y % 8 < 4)
            pixel[0] = pixel[2] = 255;
        return pixel;
    });
    EXPECT_EQ(scene.read(volume, {0, 0, 0, 8, 8, 4}, wanted.size()), wanted);
}

TEST_P(CopyScenes, DepthClearsKeepToTheScissor) {
    constexpr std::uint32_t depth32f = 52;
    const NvnObject depth = scene->texture({.format = depth32f, .width = side, .height = side});
    scene.render_to(scene.target(), depth);
    const auto clear = [&](float value) { scene->command("ClearDepthStencil", value, true, 0, 0); };
    clear(1);
    scene->command("SetScissor", 0, 0, 16, 16);
    clear(0.25f);
    scene->command("SetScissor", 8, 8, 0, 16);  // empty: nothing is cleared
    clear(0.5f);
    const Bytes got = scene.read(depth, {0, 0, 0, side, side, 1}, side * side * sizeof(float));
    std::vector<float> wanted;
    for (int i = 0; i < side * side; ++i)
        wanted.push_back(top_left.holds(i % side, i / side) ? 0.25f : 1.0f);
    EXPECT_EQ(std::vector<float>(reinterpret_cast<const float*>(got.data()),
                                 reinterpret_cast<const float*>(got.data()) + wanted.size()),
              wanted);
}

}  // namespace
}  // namespace ks::test
