// A 16:9 target drawn at the resolution scale (KS_VK_SCALE): clears, scissors, viewports and
// copies are given in the game's texels and land where they would at the game's size, so that
// what is read back (blitted down to the game's size) is the same picture.
#include <algorithm>
#include <optional>
#include <ranges>

#include "gfx/vulkan/renderer.h"
#include "options/gfx_options.h"
#include "tests/runtime/gfx/scenes/scene_test.h"
#include "tests/runtime/gfx/scenes/support/hdr_scene.h"
#include "tests/support/support.h"

namespace ks::test {
namespace {

using gfx::CopyRegion;
using testing::HasSubstr;
using testing::Not;

class ScaledScenes : public testing::TestWithParam<TestedRenderer> {};

INSTANTIATE_TEST_SUITE_P(Renderers, ScaledScenes, testing::ValuesIn(vulkan_renderers()),
                         testing::PrintToStringParamName());

constexpr int width = 64, height = 36;  // 16:9, so made at the scale

Bytes read_whole(Scene& scene, NvnObject texture) {
    return scene.read(texture, {0, 0, 0, width, height, 1}, std::size_t{width} * height * 4);
}

// The first texel that differs from the picture by more than `tolerance` in a channel, or none.
std::string first_wrong(const Bytes& got, const Painter& picture, int tolerance = 0) {
    const Bytes wanted = texels_of(width, height, picture);
    if (got.size() != wanted.size())
        return fmt::format("{} bytes, not {}", got.size(), wanted.size());
    for (std::size_t i = 0; i < got.size(); i += 4) {
        const Pixel one = load<Pixel>(&got[i]), other = load<Pixel>(&wanted[i]);
        if (std::ranges::any_of(std::views::iota(0, 4), [&](int c) {
                return std::abs(int(one[c]) - int(other[c])) > tolerance;
            }))
            return fmt::format("({}, {}) is {}, not {}", i / 4 % width, i / 4 / width,
                               fmt::join(load<Pixel>(&got[i]), " "),
                               fmt::join(load<Pixel>(&wanted[i]), " "));
    }
    return {};
}

// Blue with a green square, drawn into the target.
void paint_square(Scene& scene, NvnObject target) {
    scene.render_to(target);
    scene->command("SetScissor", 0, 0, width, height);
    scene->command("ClearColor", 0, as_floats(blue).data(), all_channels);
    scene->command("SetScissor", 40, 4, 20, 20);
    scene->command("ClearColor", 0, as_floats(green).data(), all_channels);
}
const Painter square = areas({{{{0, 0, width, height}}, blue}, {{{40, 4, 20, 20}}, green}});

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

// Clears of some channels change the game's texels outside the pass: the whole target at every
// scale, and a scissored part where the game put it.
TEST_P(ScaledScenes, ClearsOfSomeChannelsLandWhereTheGamePutThem) {
    const Area part{{8, 6, 10, 12}};
    for (const char* scale : {"1", "1.5", "2"}) {
        SCOPED_TRACE(scale);
        const ScopedEnv scaled("KS_VK_SCALE", scale);
        Scene scene(GetParam());
        const NvnObject wide = scene->texture({.format = rgba8, .width = width, .height = height});
        paint_square(scene, wide);
        scene->command("SetScissor", 0, 0, width, height);
        scene->command("ClearColor", 0, as_floats(white).data(), 0b0001);
        scene->command("SetScissor", part.x, part.y, part.width, part.height);
        scene->command("ClearColor", 0, as_floats(clear).data(), 0b0100);
        EXPECT_EQ(first_wrong(read_whole(scene, wide),
                              [&](int x, int y) {
                                  Pixel pixel = square(x, y);
                                  pixel[0] = 255;
                                  if (part.holds(x, y))
                                      pixel[2] = 0;
                                  return pixel;
                              }),
                  "");
    }
}

// Fragments read their position in the game's texels, whatever the scale of their pass.
TEST_P(ScaledScenes, FragmentPositionsAreInTheGamesTexels) {
    const ScopedEnv scaled("KS_VK_SCALE", "2");
    Scene scene(GetParam());
    const NvnObject wide = scene->texture({.format = rgba8, .width = width, .height = height});
    scene.render_to(wide);
    scene->command("SetViewport", 0, 0, width, height);
    scene->command("SetScissor", 0, 0, width, height);
    scene.use({passing_vertices,
               R"(.stage fragment; IPA R0, position.x; IPA R1, position.y
                  FMUL R0, R0, 0.015625; FMUL R1, R1, 0.0277777777; MOV R2, 0; MOV R3, 1.0; EXIT)"});
    scene.draw(Scene::everywhere);
    EXPECT_EQ(first_wrong(
                  read_whole(scene, wide),
                  [](int x, int y) {
                      return Pixel{std::uint8_t((x + 0.5) / width * 255 + 0.5),
                                   std::uint8_t((y + 0.5) / height * 255 + 0.5), 0, 255};
                  },
                  2),
              "");
}

// A step down a chain of half-float blurs: a target half the size of the texture it samples,
// whose fragments read no inputs, is kept at the game's size where that texture is (a compute
// pass stored into it), and the pass that draws it is drawn at that size with what the step
// drew. A step from a texture drawn at the scale stays at the scale.
TEST_P(ScaledScenes, AHalfSizeStepOfABlurIsKeptAtTheGamesSizeWithItsSource) {
    constexpr std::uint32_t rgba16f = 41;
    for (const bool stored : {true, false}) {
        SCOPED_TRACE(stored ? "source stored by a compute pass" : "source drawn at the scale");
        const ScopedEnv scaled("KS_VK_SCALE", "2"), passes("KS_VK_PASSLOG", "1");
        Scene scene(GetParam());
        const NvnObject source =
            scene->texture({.format = rgba16f, .width = 2 * width, .height = 2 * height});
        const NvnObject step =
            scene->texture({.format = rgba16f, .width = width, .height = height});
        if (stored) {
            scene.use({R"(.stage compute; .group 8 4; S2R R0, CTAID.X; S2R R2, TID.X
                          ISCADD R0, R0, R2, 3; S2R R1, CTAID.Y; S2R R3, TID.Y; ISCADD R1, R1, R3, 2
                          MOV R4, 0; MOV R5, 1.0; MOV R6, 0; MOV R7, 1.0; SUST R4, R0, i0; EXIT)"});
            scene.bind_image(source);
            scene->command("DispatchCompute", 2 * width / 8, 2 * height / 4, 1);
        } else {
            scene.render_to(source);
            scene->command("SetScissor", 0, 0, 2 * width, 2 * height);
            scene->command("ClearColor", 0, as_floats(green).data(), all_channels);
        }
        scene.render_to(step);
        scene->command("SetViewport", 0, 0, width, height);
        scene->command("SetScissor", 0, 0, width, height);
        scene.use(
            {passing_vertices, ".stage fragment; MOV R4, 0.5; MOV R5, 0.5; TEX R0, R4, t0; EXIT"});
        scene.bind_texture(source);
        scene.draw(Scene::everywhere);
        const Bytes got =
            scene.read(step, {0, 0, 0, width, height, 1}, std::size_t{width} * height * 8);
        using Halves = std::array<std::uint16_t, 4>;
        constexpr Halves half_green = {0, 0x3C00, 0, 0x3C00};
        for (std::size_t i = 0; i < got.size(); i += 8)
            ASSERT_EQ(load<Halves>(&got[i]), half_green) << i / 8;
        EXPECT_THAT(scene.output(),
                    HasSubstr(stored ? "nvn_vk_pass: 1 colour: 64x36 fmt 0x29 levels 1 image "
                                       "64x36 native"
                                     : "nvn_vk_pass: 1 colour: 64x36 fmt 0x29 levels 1 image "
                                       "128x72 SCALED"));
    }
}

// A pitch-linear target that is drawn at the scale reaches the game's memory at the game's size,
// row by row at its stride.
TEST_P(ScaledScenes, APitchLinearTargetIsReadBackAtTheGamesSize) {
    constexpr std::size_t stride = width * 4 + 32;
    const ScopedEnv scaled("KS_VK_SCALE", "2");
    Scene scene(GetParam());
    const std::span memory = scene->memory(stride * height);
    const NvnObject linear =
        scene->texture({.flags = gfx::texture_flag_linear | gfx::texture_flag_linear_render_target,
                        .format = rgba8,
                        .width = width,
                        .height = height,
                        .pool = scene->memory_pool(memory),
                        .stride = stride});
    const NvnObject wide = scene->texture({.format = rgba8, .width = width, .height = height});
    paint_square(scene, wide);
    const CopyRegion whole{0, 0, 0, width, height, 1};
    scene->command("CopyTextureToTexture", wide, nullptr, &whole, linear, nullptr, &whole, 0);
    scene->submit_and_finish();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            ASSERT_EQ(load<Pixel>(&memory[y * stride + x * 4]), square(x, y)) << x << ", " << y;
    EXPECT_THAT(scene.output(), HasSubstr("stride 288 (scaled image, reduced to the game's size): "
                                          "read back into the game's memory\n"));
}

// A 16:9 picture as tall as a wider screen is pillarboxed, with black bars beside it, when colour
// target 0 is kept at the game's size, by an indirect draw too; into a target drawn at the scale
// it goes as the game drew it.
TEST_P(ScaledScenes, APillarboxNeedsColourTargetZeroAtTheGamesSize) {
    constexpr int screen_width = 1440, screen_height = 720, bar = (1440 - 1280) / 2;
    for (const auto& [factor, indirect] :
         {std::pair("1", false), std::pair("2", false), std::pair("1", true)}) {
        SCOPED_TRACE(std::string(factor) + (indirect ? ", indirect" : ""));
        const ScopedEnv scaled("KS_VK_SCALE", factor);
        Scene scene(GetParam());
        const NvnObject screen =
            scene->texture({.format = rgba8, .width = screen_width, .height = screen_height});
        (void)scene->window({&screen, 1});
        const NvnObject picture = scene.painted(1280, 720, [](int, int) { return green; });
        scene.render_to(screen);
        scene->command("SetViewport", 0, 0, screen_width, screen_height);
        scene->command("SetScissor", 0, 0, screen_width, screen_height);
        scene.use({passing_vertices, textured_fragments});
        scene.bind_texture(picture);
        if (indirect) {
            scene.bind_vertices(scene.store(Scene::corners(Scene::everywhere)), 4);
            scene->command("DrawArraysIndirect", triangle_strip,
                           scene.store<std::uint32_t>({4, 1, 0, 0}));
        } else {
            scene.draw(Scene::everywhere);
        }
        const Bytes got = scene.read(screen, {0, 0, 0, screen_width, screen_height, 1},
                                     std::size_t{screen_width} * screen_height * 4);
        ASSERT_EQ(got.size(), std::size_t{screen_width} * screen_height * 4);
        const auto at = [&](int x, int y) {
            return load<Pixel>(&got[(std::size_t(y) * screen_width + x) * 4]);
        };
        const bool boxed = std::string_view(factor) == "1";
        for (const int y : {0, screen_height / 2, screen_height - 1}) {
            EXPECT_EQ(at(bar / 2, y), boxed ? black : green) << y;
            EXPECT_EQ(at(screen_width - bar / 2, y), boxed ? black : green) << y;
            EXPECT_EQ(at(screen_width / 2, y), green) << y;
        }
    }
}

// A 16:9 target needs no box to keep a 16:9 picture's shape: the draw keeps the game's scissor, and
// no row of the target turns black.
TEST_P(ScaledScenes, ASixteenByNineTargetKeepsTheGamesScissorBesideAWideScreen) {
    constexpr int screen_width = 1440, screen_height = 720, side = 1280, half = side / 2;
    const ScopedEnv scaled("KS_VK_SCALE", "1");
    Scene scene(GetParam());
    const NvnObject screen =
        scene->texture({.format = rgba8, .width = screen_width, .height = screen_height});
    (void)scene->window({&screen, 1});
    const NvnObject picture = scene.painted(side, screen_height, [](int, int) { return green; });
    const NvnObject target = scene->texture({.format = rgba8, .width = side, .height = 720});
    scene.render_to(target);
    scene->command("SetScissor", 0, 0, side, screen_height);
    scene->command("ClearColor", 0, as_floats(blue).data(), all_channels);
    scene->command("SetViewport", 0, 0, side, screen_height);
    scene->command("SetScissor", 0, 0, half, screen_height);
    scene.use({passing_vertices, textured_fragments});
    scene.bind_texture(picture);
    scene.draw(Scene::everywhere);
    const Bytes got = scene.read(target, {0, 0, 0, side, screen_height, 1},
                                 std::size_t{side} * screen_height * 4);
    ASSERT_EQ(got.size(), std::size_t{side} * screen_height * 4);
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < side; ++x)
            ASSERT_EQ(load<Pixel>(&got[(std::size_t(y) * side + x) * 4]), x < half ? green : blue)
                << x << ", " << y;
}

// A scaled colour target with a depth target of another shape, kept at the game's size: the pass
// is drawn in the area both hold. With the scene and the picture at one scale it is no pass of
// both scales.
TEST_P(ScaledScenes, AScaledTargetBesideOneAtTheGamesSizeIsNoPassOfBothScales) {
    const ScopedEnv scaled("KS_VK_SCALE", "2");
    Scene scene(GetParam());
    const NvnObject wide = scene->texture({.format = rgba8, .width = width, .height = height});
    const NvnObject depth =
        scene->texture({.format = depth24_stencil8, .width = width, .height = height + 4});
    scene.render_to(wide, depth);
    scene->command("ClearColor", 0, as_floats(blue).data(), all_channels);
    (void)read_whole(scene, wide);  // submits
    scene->device().shut_down();
    EXPECT_THAT(scene.output(), Not(HasSubstr("attachments of both scales")));
}

// With the scene drawn below the picture's scale, a target of the window's size (at the picture's
// scale) and a depth target of the scene's class make a pass of both scales: it is drawn in the
// area both hold, the first says so and the shutdown counts them.
TEST(UpscaledPasses, APassOfBothScaleClassesIsToldOfAndCounted) {
    const ScopedEnv scaled("KS_VK_SCALE", "2");
    restart_upscaling_renderer();
    Scene scene(upscaling_renderer());
    const NvnObject screen = scene->texture({.format = rgba8, .width = 1280, .height = 720});
    const NvnObject depth =
        scene->texture({.format = depth24_stencil8, .width = 640, .height = 360});
    scene.render_to(screen, depth);
    scene->command("ClearColor", 0, as_floats(blue).data(), all_channels);
    scene->submit_and_finish();
    EXPECT_THAT(scene.output(),
                HasSubstr("nvn_vk_scale: a pass has attachments of both scales (colour 2560x1440 "
                          "format 0x25, depth 640x360): drawn in 640x360\n"));
    scene->device().shut_down();
    EXPECT_THAT(
        scene.output(),
        HasSubstr("nvn_vk_scale: 1 passes had attachments of both scales (the scene's "
                  "1.000, the picture's 2.000): each drawn in the area all of them hold\n"));
}

// KS_VK_UI_NATIVE: a colour target at the game's size with a scaled depth target of another size
// is drawn without the depth target, so that it is no pass of both scales; the shutdown counts it.
TEST_P(ScaledScenes, UnderNativeWindowTexturesAScaledDepthTargetIsLeftOut) {
    const ScopedEnv scaled("KS_VK_SCALE", "2"), native("KS_VK_UI_NATIVE", "1");
    Scene scene(GetParam());
    constexpr int side = 50;  // of no screen shape: never scaled
    const NvnObject square = scene->texture({.format = rgba8, .width = side, .height = side});
    const NvnObject depth =
        scene->texture({.format = depth24_stencil8, .width = width, .height = height});
    scene.render_to(square, depth);
    scene.use({passing_vertices, colored_fragments});
    scene.draw(Scene::everywhere, red);
    const Bytes got = scene.read(square, {0, 0, 0, side, side, 1}, std::size_t{side} * side * 4);
    ASSERT_EQ(got.size(), std::size_t{side} * side * 4);
    EXPECT_EQ(load<Pixel>(&got[0]), red);
    (void)scene.output();
    scene->device().shut_down();
    const std::string output = scene.output();
    EXPECT_THAT(output, HasSubstr("nvn_vk_scale: KS_VK_UI_NATIVE=1: the window's textures are kept "
                                  "at the game's size; passes with such a colour target and a "
                                  "SCALED depth target (drawn without depth): 1\n"));
    EXPECT_THAT(output, Not(HasSubstr("passes had attachments of both scales")));
}

// The options' scale changes while the game runs: the target is made again at the new scale after
// the next present, with what it held, and later draws land on it where they did. KS_VK_SCALE
// still wins over a change.
TEST_P(ScaledScenes, ALiveChangeOfTheScaleAppliesAtTheNextFrame) {
    for (const bool overridden : {false, true}) {
        SCOPED_TRACE(overridden ? "KS_VK_SCALE=1" : "graphics.ini");
        const ScopedEnv scale("KS_VK_SCALE",
                              overridden ? std::optional<std::string>("1") : std::nullopt);
        Scene scene(GetParam());
        const NvnObject wide = scene->texture({.format = rgba8, .width = width, .height = height});
        paint_square(scene, wide);
        const Painter& before = square;
        EXPECT_EQ(first_wrong(read_whole(scene, wide), before), "");
        (void)scene.output();

        gfx::Device& device = scene->device();
        device.render_thread.nvn_job_run_and_wait(gfx::JobKind::other, [&] {
            device.renderer().set_resolution_scale(2);
            device.renderer().present_texture({});
        });
        const std::string changed = scene.output();
        if (overridden)
            EXPECT_THAT(changed, Not(HasSubstr("nvn_vk_scale:")));
        else
            EXPECT_THAT(changed, HasSubstr("nvn_vk_scale: internal resolution scale 1.000 -> "
                                           "2.000 (the scene's 1.000 -> 2.000) while the game "
                                           "runs: 1 images made again"));
        // Carried over through linear blits up and (for the read) down: texels at an edge take
        // part of their neighbours; a texel not carried over would be black.
        EXPECT_EQ(first_wrong(read_whole(scene, wide), before, 64), "");

        scene->command("SetScissor", 0, 0, width, height);
        scene->command("SetViewport", 0, 0, Scene::side, Scene::side);
        scene.use({passing_vertices, colored_fragments});
        scene.draw(middle, red);
        const Painter after =
            areas({{{{0, 0, width, height}}, blue}, {{{40, 4, 20, 20}}, green}, {middle, red}});
        EXPECT_EQ(first_wrong(read_whole(scene, wide), after, 64), "");
        // The new draw itself lands exactly where it did at the game's size.
        const Bytes drawn = read_whole(scene, wide);
        for (const auto [x, y] :
             {std::pair(8, 8), std::pair(23, 23), std::pair(7, 8), std::pair(24, 23)}) {
            const Pixel wanted = after(x, y);
            EXPECT_EQ(load<Pixel>(&drawn[std::size_t(y * width + x) * 4]), wanted)
                << x << ", " << y;
        }
    }
}

// A frame captured for the wide-screen rules lists its texture copies with their sizes and
// rectangles, a mirrored destination as the copy moves it.
TEST_P(ScaledScenes, ACapturedFrameListsItsTextureCopies) {
    const Scratch temp;
    temp.write("uw_capture", "");
    const ScopedEnv logged("KS_UW_LOG", "1"), folder("TEMP", temp.path().string());
    Scene scene(GetParam());
    const NvnObject source = scene.painted(8, 8, gradient);
    const NvnObject target = scene->texture({.format = rgba8, .width = width, .height = height});
    gfx::Device& device = scene->device();
    device.render_thread.nvn_job_run_and_wait(gfx::JobKind::other,
                                              [&] { device.renderer().present_texture({}); });
    const CopyRegion from{0, 0, 0, 8, 8, 1}, to{4, 2, 0, 8, 8, 1};
    scene->command("CopyTextureToTexture", source, nullptr, &from, target, nullptr, &to,
                   std::uint32_t(gfx::cmd::CopyTextureToTexture::mirror_x));
    (void)read_whole(scene, target);
    const std::string printed = scene.output();
    EXPECT_THAT(printed, HasSubstr("UWCAP copy 8x8 [0,0 8x8] -> 64x36 [12,2 -8x8]\n"));
}

// A fragment stage that reads its position gets it in the game's pixels at every scale, from the
// start or after a live change of the scale: a stage made before the change, while nothing was
// scaled, is made again for the next draw.
TEST_P(ScaledScenes, FragmentsReadTheirPositionInTheGamesPixels) {
    constexpr std::string_view position_fragments =
        ".stage fragment; IPA R4, position.x; IPA R5, position.y; FMUL R0, R4, 0.015625; "
        "FMUL R1, R5, 0.015625; FMUL R2, R4, 0.015625; FMUL R3, R5, 0.015625; EXIT";
    // (x + 0.5) / 64 in a unorm channel; blitted down, two scaled texels average to it.
    const Painter wanted = [](int x, int y) {
        const auto unorm = [](int at) { return std::uint8_t(std::lround((at + 0.5) / 64 * 255)); };
        return Pixel{unorm(x), unorm(y), unorm(x), unorm(y)};
    };
    for (const bool live : {false, true}) {
        SCOPED_TRACE(live ? "changed while the game runs" : "KS_VK_SCALE=2");
        const ScopedEnv scale("KS_VK_SCALE", live ? std::nullopt : std::optional<std::string>("2"));
        Scene scene(GetParam());
        const NvnObject target =
            scene->texture({.format = rgba8, .width = width, .height = height});
        const auto draw_everywhere = [&] {
            scene.render_to(target);
            scene->command("SetScissor", 0, 0, width, height);
            scene->command("SetViewport", 0, 0, width, height);
            scene.use({passing_vertices, position_fragments});
            scene.draw(Area{{0, 0, width, height}}, red);
        };
        draw_everywhere();
        EXPECT_EQ(first_wrong(read_whole(scene, target), wanted, 2), "");
        if (!live)
            continue;
        (void)scene.output();
        gfx::Device& device = scene->device();
        device.render_thread.nvn_job_run_and_wait(gfx::JobKind::other, [&] {
            device.renderer().set_resolution_scale(2);
            device.renderer().present_texture({});
        });
        EXPECT_THAT(scene.output(),
                    HasSubstr("nvn_vk_scale: internal resolution scale 1.000 -> 2.000"));
        draw_everywhere();
        EXPECT_EQ(first_wrong(read_whole(scene, target), wanted, 2), "");
    }
}

// At the scale a level of a few texels may have fewer than its game-size edges give: a copy into
// the last level of a mipped 16:9 target keeps to the level.
TEST_P(ScaledScenes, ACopyIntoTheLastLevelOfAScaledTextureKeepsToTheLevel) {
    const ScopedEnv scaled("KS_VK_SCALE", "2");
    Scene scene(GetParam());
    const NvnObject mipped =
        scene->texture({.format = rgba8, .width = width, .height = height, .levels = 7});
    const NvnObject last = scene.object_with("TextureView", {{"Levels", {6, 1}}});
    paint_square(scene, mipped);
    const NvnObject source = scene.painted(1, 1, [](int, int) { return red; });
    const CopyRegion one{0, 0, 0, 1, 1, 1};
    scene->command("CopyTextureToTexture", source, nullptr, &one, mipped, last, &one, 0);
    EXPECT_THAT(scene.read(mipped, one, 4, last), testing::ElementsAre(255, 0, 0, 255));
}

// A point drawn into a target at the scale covers the game's texels that it covers at the game's
// size, also where its fragments sample a small texture kept at the game's size, for which their
// positions stay the image's own.
TEST_P(ScaledScenes, PointsCoverAsManyOfTheGamesTexelsAtTheScale) {
    constexpr std::uint32_t points = 0;
    const ScopedEnv scaled("KS_VK_SCALE", "2");
    Scene scene(GetParam());
    const NvnObject target = scene->texture({.format = rgba8, .width = width, .height = height});
    const NvnObject small = scene.painted(4, 4, [](int, int) { return green; });
    scene.render_to(target);
    scene->command("SetViewport", 0, 0, width, height);
    scene->command("SetScissor", 0, 0, width, height);
    scene->command("ClearColor", 0, as_floats(blue).data(), all_channels);
    scene->command("SetPointSize", 8.0f);
    // Centred on (16, 18) and (48, 18).
    scene.use({passing_vertices, colored_fragments});
    scene.bind_vertices(scene.store(std::vector<Vertex>{{{-0.5f, 0, 0, 1}, as_floats(red)}}), 1);
    scene->command("DrawArrays", points, 0, 1);
    scene.use(
        {passing_vertices, ".stage fragment; MOV R4, 0.5; MOV R5, 0.5; TEX R0, R4, t0; EXIT"});
    scene.bind_texture(small);
    scene.bind_vertices(scene.store(std::vector<Vertex>{{{0.5f, 0, 0, 1}, as_floats(red)}}), 1);
    scene->command("DrawArrays", points, 0, 1);
    EXPECT_EQ(first_wrong(read_whole(scene, target), areas({{{{0, 0, width, height}}, blue},
                                                            {{{12, 14, 8, 8}}, red},
                                                            {{{44, 14, 8, 8}}, green}})),
              "");
}

// Fragments that store into an image at half the game's size, drawn into a target at a quarter of
// it, reach only every other texel of every other row: the draw is made a second time without
// targets, over the game's viewport, and so stores into every texel it names, with render-pass
// objects too (a pass of no attachments, whose pipeline's colour output goes nowhere).
// KS_VK_STOREFULL=0 leaves that out.
TEST_P(ScaledScenes, FragmentsOfASmallerPassStoreIntoEveryTexel) {
    constexpr int image_side = 32, stored_height = height / 2;
    for (const char* store_full : {"1", "0"}) {
        SCOPED_TRACE(store_full);
        const ScopedEnv scaled("KS_VK_SCALE", "0.25"), setting("KS_VK_STOREFULL", store_full),
            logged("KS_VK_RTLOG", "1");
        Scene scene(GetParam());
        const NvnObject wide = scene->texture({.format = rgba8, .width = width, .height = height});
        const NvnObject image =
            scene->texture({.format = rgba8, .width = image_side, .height = image_side});
        scene.render_to(wide);
        scene->command("SetViewport", 0, 0, width, height);
        scene->command("SetScissor", 0, 0, width, height);
        scene.use({passing_vertices,
                   R"(.stage fragment; IPA R4, attr0.x; IPA R5, attr0.y; FMUL R4, R4, 32.0
                      FMUL R5, R5, 18.0; F2I.S32.F32 R4, R4; F2I.S32.F32 R5, R5; MOV R0, 0
                      MOV R1, 0; MOV R2, 1.0; MOV R3, 1.0; SUST R0, R4, i0; EXIT)"});
        scene.bind_image(image, 0, fragment);
        scene.draw(Scene::everywhere);
        scene->command("Barrier", 0xFF);
        const Bytes got = scene.read(image, {0, 0, 0, image_side, image_side, 1},
                                     std::size_t{image_side} * image_side * 4);
        EXPECT_THAT(scene.output(),
                    testing::ContainsRegex("nvn_vk_rt: TEST: stage 1 program #[0-9]+ storage image "
                                           "0: 32x32 format 0x25 -> game size\n"));
        const bool every = std::string_view(store_full) == "1";
        ASSERT_EQ(got.size(), std::size_t{image_side} * image_side * 4);
        // The rows below hold what the driver stores at the viewport's last edge, if anything.
        for (int y = 0; y < stored_height; ++y) {
            for (int x = 0; x < image_side; ++x) {
                const Pixel wanted = every || (x % 2 == 1 && y % 2 == 1) ? blue : Pixel{};
                ASSERT_EQ(load<Pixel>(&got[std::size_t(y * image_side + x) * 4]), wanted)
                    << "at " << x << ", " << y;
            }
        }
        // The draw made again is not one of the game's.
        const NvnObject window = scene->window({&wide, 1});
        scene->call("nvnQueuePresentTexture", scene->queue(), window, 0);
        EXPECT_THAT(scene.output(), testing::HasSubstr(": frame 1: 1 draws (0 skipped)"));
    }
}

// The mist: fragments store into a half-size image while they draw into its companion, which is
// drawn at the scale; the image is kept at the game's size from then on, and where the cloud
// target samples it, KS_VK_MISTDEPTH has it sample the companion through a min filter instead.
TEST_P(ScaledScenes, TheCloudsSampleTheMistsCompanion) {
    constexpr int mist_width = 48, mist_height = 27;
    constexpr std::uint32_t r32f = 10;  // the depths of the companion, which filter by minimum
    for (const char* mist_depth : {"1", "0"}) {
        SCOPED_TRACE(mist_depth);
        const ScopedEnv scaled("KS_VK_SCALE", "2"), setting("KS_VK_MISTDEPTH", mist_depth),
            logged("KS_VK_RTLOG", "1");
        Scene scene(GetParam());
        const NvnObject mist =
            scene->texture({.format = rgba8, .width = mist_width, .height = mist_height});
        const NvnObject companion =
            scene->texture({.format = r32f, .width = 2 * mist_width, .height = 2 * mist_height});
        const NvnObject clouds = scene->texture({.format = rgba8, .width = 520, .height = 360});
        scene.render_to(companion);
        scene->command("SetViewport", 0, 0, 2 * mist_width, 2 * mist_height);
        scene->command("SetScissor", 0, 0, 2 * mist_width, 2 * mist_height);
        scene->command("ClearColor", 0, as_floats(red).data(), all_channels);
        scene.use({passing_vertices,
                   R"(.stage fragment; IPA R4, attr0.x; IPA R5, attr0.y; FMUL R4, R4, 48.0
                      FMUL R5, R5, 27.0; F2I.S32.F32 R4, R4; F2I.S32.F32 R5, R5; MOV R0, 0
                      MOV R1, 0; MOV R2, 1.0; MOV R3, 1.0; SUST R0, R4, i0; EXIT)"});
        scene.bind_image(mist, 0, fragment);
        scene.bind_state("ChannelMask", {{"ChannelMask", {0}}});
        scene.draw(Scene::everywhere);
        scene.bind_state("ChannelMask", {});
        scene->command("Barrier", 0xFF);

        scene.render_to(clouds);
        scene->command("SetViewport", 0, 0, Scene::side, Scene::side);
        scene->command("SetScissor", 0, 0, 520, 360);
        scene.use({passing_vertices, textured_fragments});
        scene.bind_texture(mist);
        scene.draw(top_left);
        const Bytes got = scene.read(clouds, {0, 0, 0, 8, 8, 1}, 8 * 8 * 4);
        const Pixel wanted = std::string_view(mist_depth) == "1" ? red : blue;
        for (std::size_t i = 0; i < got.size(); i += 4)
            ASSERT_EQ(load<Pixel>(&got[i]), wanted) << i / 4;
        EXPECT_THAT(scene.output(),
                    testing::ContainsRegex("storage image 0: 48x27 format 0x25 -> game size\n"));
    }
}

// The stages prepared ahead are made for the scale the draws use: KS_VK_SCALE over the option,
// and a wide window scales too.
TEST(ScaledPreparation, FollowsTheScaleTheDrawsUse) {
    const struct {
        float option;
        const char* override_scale;
        const char* aspect;
        bool scaled;
    } rows[] = {
        {1.0f, nullptr, nullptr, false}, {1.5f, nullptr, nullptr, true},
        {1.0f, "1.5", nullptr, true},    {1.5f, "1", nullptr, false},
        {1.0f, nullptr, "2.3333", true},
    };
    for (const auto& row : rows) {
        std::optional<ScopedEnv> scale, aspect;
        if (row.override_scale)
            scale.emplace("KS_VK_SCALE", row.override_scale);
        if (row.aspect)
            aspect.emplace("VANTORS_ASPECT", row.aspect);
        options::gfx_options options;
        options.resolution_scale = row.option;
        const gfx::vk::RendererSettings settings =
            gfx::vk::RendererSettings::from_environment(options);
        EXPECT_EQ(settings.scaled, row.scaled)
            << row.option << " " << (row.override_scale ? row.override_scale : "-") << " "
            << (row.aspect ? row.aspect : "-");
        EXPECT_EQ(settings.scaled, settings.scale.any());
    }
}

}  // namespace
}  // namespace ks::test
