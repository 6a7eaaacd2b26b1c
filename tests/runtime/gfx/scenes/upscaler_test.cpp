// The upscaler on the scene: with an upscaler mode on, the game's HDR scene pass is drawn at the
// scene scale, and at the tone map that reads it the upscaler (here with passes of our own, a
// bilinear upscale) takes it to the picture scale; the tone map samples the upscaled picture.
#include <bit>
#include <cmath>

#include "base/files.h"
#include "gfx/common/statistics.h"
#include "gfx/vulkan/renderer.h"
#include "tests/runtime/gfx/scenes/scene_test.h"
#include "tests/runtime/gfx/vulkan/upscale/passes/bilinear_passes.h"

namespace ks::test {
namespace {

using testing::HasSubstr;

constexpr std::uint32_t rgba16f = 41, depth32f = 52;
constexpr int width = 640, height = 360;  // 16:9, the narrowest scene

// The scene's fragment stage is the first the renderer classifies, the tone map's the second.
int classified = 0;

const TestedRenderer upscaling{
    "VulkanUpscaling",
    [](display::Window&) {
        return vulkan_renderer_with([](gfx::vk::RendererSettings& settings) {
            settings.upscaler = 4;  // fsr3_performance: the scene at half the picture's scale
            settings.fsr_passes = [] {
                return Result<gfx::vk::FsrPassTexts>(gfx::vk::test::bilinear_passes());
            };
            settings.classify_effect = [](ByteView) {
                return classified++ == 0 ? gfx::vk::KnownShader::none
                                         : gfx::vk::KnownShader::tone_map;
            };
        });
    },
    vulkan_renderer_complaints};

// A perspective projection (its last row is (0, 0, -1, 0)) and the view-projection's rows.
std::vector<float> camera(const std::array<float, 16>& view_projection = {1, 0, 0, 0, 0, 1, 0, 0, 0,
                                                                          0, 1, 0, 0, 0, 0, 1}) {
    std::vector<float> f(64);
    f[16] = f[21] = 1;
    f[26] = -1.0f;
    f[27] = -0.2f;
    f[30] = -1;
    std::ranges::copy(view_projection, f.begin() + 32);
    return f;
}

TEST(UpscaledScene, TheToneMapSamplesTheSceneUpscaledToThePictureScale) {
    const ScopedEnv scale("KS_VK_SCALE", "2"), logged("KS_VK_RTLOG", "1");
    classified = 0;
    Scene scene(upscaling);
    const NvnObject colour = scene->texture({.format = rgba16f, .width = width, .height = height});
    const NvnObject depth = scene->texture({.format = depth32f, .width = width, .height = height});
    const NvnObject picture = scene->texture({.format = rgba8, .width = width, .height = height});
    const Area left{{0, 0, width / 2, height}}, block{{400, 100, 160, 120}};
    const Painter painted =
        areas({{left, red}, {{{width / 2, 0, width / 2, height}}, blue}, {block, green}});

    // The scene pass, with the game's camera in the vertex stage's first uniform buffer.
    scene.use({passing_vertices, colored_fragments});
    scene.render_to(colour, depth);
    scene->command("SetViewport", 0, 0, width, height);
    scene->command("SetScissor", 0, 0, width, height);
    scene->command("ClearDepthStencil", 1.0f, true, 0, 0);
    const std::vector<float> camera_block = camera();
    scene->command("BindUniformBuffer", vertex, 0, scene.store(camera_block),
                   camera_block.size() * sizeof(float));
    const auto draw = [&](Area area, Pixel pixel) {
        std::vector<Vertex> corners;
        for (const float t : {0, 1})
            for (const float s : {0, 1})
                corners.push_back({{(area.x + s * area.width) * 2.0f / width - 1,
                                    (area.y + t * area.height) * 2.0f / height - 1, 0, 1},
                                   as_floats(pixel)});
        scene.bind_vertices(scene.store(corners), corners.size());
        scene->command("DrawArrays", triangle_strip, 0, 4);
    };
    draw(left, red);
    draw({{width / 2, 0, width / 2, height}}, blue);
    draw(block, green);

    // The tone map: the whole picture sampled from the scene texture.
    scene.use({passing_vertices, textured_fragments});
    scene.render_to(picture);
    scene.bind_texture(colour);
    scene.draw(Scene::everywhere);

    const Bytes got =
        scene.read(picture, {0, 0, 0, width, height, 1}, std::size_t{width} * height * 4);
    const std::string printed = scene.output();
    EXPECT_THAT(printed, HasSubstr("nvn_vk_scale: the picture is drawn at 2.000 of the game's size "
                                   "(the scene at 1.000)"));
    EXPECT_THAT(printed, HasSubstr("nvn_vk_fsr: first run at 640x360 to 1280x720"));
    EXPECT_THAT(printed, HasSubstr("before a tonemap draw"));
    // The tone map's own target follows the picture scale from then on.
    EXPECT_THAT(
        printed,
        HasSubstr("nvn_vk_scale: tonemap target 640x360 at the picture's scale (1 listed)"));
    scene->device().shut_down();
    EXPECT_THAT(scene.output(),
                HasSubstr("nvn_vk_fsr: 1 runs (1 history resets) on 3 scene passes, 1 draws "
                          "sampled the upscaled picture\n"));
    // Away from the edges of the areas, where the upscale blends neighbours, the picture is the
    // scene's.
    int wrong = 0;
    for (int y = 2; y < height - 2; ++y)
        for (int x = 2; x < width - 2; ++x) {
            const bool edge = std::abs(x - width / 2) < 3 || std::abs(x - block.x) < 3 ||
                              std::abs(x - block.x - block.width) < 3 ||
                              std::abs(y - block.y) < 3 || std::abs(y - block.y - block.height) < 3;
            if (edge)
                continue;
            const Pixel one = load<Pixel>(&got[(std::size_t(y) * width + x) * 4]);
            if (one != painted(x, y) && ++wrong <= 5)
                ADD_FAILURE() << x << ", " << y << ": " << fmt::format("{}", fmt::join(one, " "));
        }
    EXPECT_EQ(wrong, 0);
}

// The camera pass's motion vectors of the second frame, as KS_FSR_MVDUMP writes them, against
// the reprojection worked out here: the view-projection moved by 0.1 in x and stretched by 1.25
// in y, so each pixel was 0.05 of the picture to its left and nearer the middle in y.
TEST(UpscaledScene, TheCameraPassesMotionVectorsMatchAKnownCameraMotion) {
    const Scratch shots;
    const ScopedEnv scale("KS_VK_SCALE", "2"), dump("KS_FSR_MVDUMP", "2"),
        folder("KS_SHOT_DIR", shots.path().string());
    classified = 0;
    gfx::nvn_set_presented_frames(0);
    Scene scene(upscaling);
    const NvnObject colour = scene->texture({.format = rgba16f, .width = width, .height = height});
    const NvnObject depth = scene->texture({.format = depth32f, .width = width, .height = height});
    const NvnObject picture = scene->texture({.format = rgba8, .width = width, .height = height});
    const auto frame = [&](const std::vector<float>& camera_block) {
        scene.use({passing_vertices, colored_fragments});
        scene.render_to(colour, depth);
        scene->command("SetViewport", 0, 0, width, height);
        scene->command("SetScissor", 0, 0, width, height);
        scene->command("ClearDepthStencil", 1.0f, true, 0, 0);
        scene->command("BindUniformBuffer", vertex, 0, scene.store(camera_block),
                       camera_block.size() * sizeof(float));
        scene.draw(Scene::everywhere, red);
        scene.use({passing_vertices, textured_fragments});
        scene.render_to(picture);
        scene.bind_texture(colour);
        scene.draw(Scene::everywhere);
        scene.read(picture, {0, 0, 0, 1, 1, 1}, 4);  // submits the frame
        return scene.output();
    };
    frame(camera());
    gfx::nvn_set_presented_frames(1);  // the game presented: frame 2
    const std::string printed =
        frame(camera({1, 0, 0, 0.1f, 0, 1.25f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
    gfx::nvn_set_presented_frames(0);
    EXPECT_THAT(printed, HasSubstr("nvn_vk_fsr: TEST: motion vectors of frame 2 written (640x360, "
                                   "0 velocity draws)\n"));

    for (const int after : {0, 1}) {
        SCOPED_TRACE(after);
        const Bytes vectors =
            must(read_file(shots.path() / fmt::format("mv_2_{}_640x360.bin", after)));
        ASSERT_EQ(vectors.size(), std::size_t{width} * height * 4);
        int wrong = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const double ndc_y = 1 - 2 * (y + 0.5) / height;
                const double want[2] = {-0.05, (ndc_y - ndc_y / 1.25) * 0.5};
                const auto* texel = &vectors[(std::size_t(y) * width + x) * 4];
                for (int c = 0; c < 2; ++c) {
                    const float got =
                        float(std::bit_cast<_Float16>(load<std::uint16_t>(texel + 2 * c)));
                    if (std::abs(got - want[c]) > 1e-3 && ++wrong <= 5)
                        ADD_FAILURE()
                            << x << ", " << y << " [" << c << "]: " << got << ", not " << want[c];
                }
            }
        EXPECT_EQ(wrong, 0);
    }
}

}  // namespace
}  // namespace ks::test
