// A 16:9 target drawn at the resolution scale (KS_VK_SCALE): clears, scissors, viewports and
// copies are given in the game's texels and land where they would at the game's size, so that
// what is read back (blitted down to the game's size) is the same picture.
#include "tests/runtime/gfx/scenes/scene_test.h"

namespace ks::test {
namespace {

using gfx::CopyRegion;

class ScaledScenes : public testing::TestWithParam<TestedRenderer> {};

INSTANTIATE_TEST_SUITE_P(Renderers, ScaledScenes, testing::ValuesIn(vulkan_renderers()),
                         testing::PrintToStringParamName());

constexpr int width = 64, height = 36;  // 16:9, so made at the scale

Bytes read_whole(Scene& scene, NvnObject texture) {
    return scene.read(texture, {0, 0, 0, width, height, 1}, std::size_t{width} * height * 4);
}

TEST_P(ScaledScenes, TheGameSizedPictureStaysAtEveryScale) {
    const Area copied{{48, 26, 8, 8}};
    const Painter picture = [&](int x, int y) {
        Pixel pixel = areas({{{{0, 0, width, height}}, blue},
                             {{{40, 4, 20, 20}}, green},
                             {middle, red},
                             {{{10, 10, 4, 4}}, white}})(x, y);
        return copied.holds(x, y) ? gradient(x - copied.x, y - copied.y) : pixel;
    };
    for (const char* scale : {"1", "2", "3"}) {
        SCOPED_TRACE(scale);
        const ScopedEnv scaled("KS_VK_SCALE", scale), logged("KS_VK_RTLOG", "1");
        Scene scene(GetParam());
        const NvnObject wide = scene->texture({.format = rgba8, .width = width, .height = height});
        scene.render_to(wide);
        scene->command("SetScissor", 0, 0, width, height);
        const auto clear = [&](Pixel colour) {
            scene->command("ClearColor", 0, as_floats(colour).data(), all_channels);
        };
        clear(blue);
        scene->command("SetScissor", 40, 4, 20, 20);
        clear(green);
        scene->command("SetScissor", 0, 0, width, height);
        scene->command("SetViewport", 0, 0, Scene::side, Scene::side);
        scene.use({passing_vertices, colored_fragments});
        scene.draw(middle, red);
        scene->command("SetScissor", 10, 10, 4, 4);
        scene.draw(Scene::everywhere, white);
        // From a texture at the game's size into the scaled one.
        const NvnObject source = scene.painted(8, 8, gradient);
        const CopyRegion from{0, 0, 0, 8, 8, 1}, to{copied.x, copied.y, 0, 8, 8, 1};
        scene->command("CopyTextureToTexture", source, nullptr, &from, wide, nullptr, &to, 0);
        // Between two scaled ones: the whole picture.
        const NvnObject other = scene->texture({.format = rgba8, .width = width, .height = height});
        const CopyRegion whole{0, 0, 0, width, height, 1};
        scene->command("CopyTextureToTexture", wide, nullptr, &whole, other, nullptr, &whole, 0);

        const Bytes wanted = texels_of(width, height, picture);
        for (const NvnObject texture : {wide, other}) {
            const Bytes got = read_whole(scene, texture);
            ASSERT_EQ(got.size(), wanted.size());
            for (std::size_t i = 0; i < got.size(); i += 4) {
                const int x = int(i / 4 % width), y = int(i / 4 / width);
                ASSERT_EQ(load<Pixel>(&got[i]), load<Pixel>(&wanted[i]))
                    << "at " << x << ", " << y << (texture == wide ? " drawn" : " copied");
            }
        }
        EXPECT_THAT(scene.output(), testing::ContainsRegex(
                                        std::string("image 64x36 format 0x25 .* -> ") +
                                        (std::string_view(scale) == "1" ? "game size" : "scaled")));
    }
}

}  // namespace
}  // namespace ks::test
