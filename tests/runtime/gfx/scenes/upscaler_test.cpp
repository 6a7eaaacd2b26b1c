// The upscaler on the scene: with an upscaler mode on, the game's HDR scene pass is drawn at the
// scene scale, and at the tone map that reads it the upscaler (here with passes of our own, a
// bilinear upscale) takes it to the picture scale; the tone map samples the upscaled picture.
#include <bit>
#include <cmath>

#include "base/files.h"
#include "gfx/common/statistics.h"
#include "options/gfx_options.h"
#include "tests/runtime/gfx/scenes/scene_test.h"
#include "tests/runtime/gfx/scenes/support/hdr_scene.h"

namespace ks::test {
namespace {

using testing::HasSubstr;

constexpr int width = 640, height = 360;  // 16:9, the narrowest scene

TEST(UpscaledScene, TheToneMapSamplesTheSceneUpscaledToThePictureScale) {
    const ScopedEnv scale("KS_VK_SCALE", "2"), logged("KS_VK_RTLOG", "1");
    restart_upscaling_renderer();
    Scene scene(upscaling_renderer());
    HdrScene frame(scene, width, height);
    const Area left{{0, 0, width / 2, height}}, right{{width / 2, 0, width / 2, height}},
        block{{400, 100, 160, 120}};
    const Painter painted = areas({{left, red}, {right, blue}, {block, green}});

    frame.begin(perspective_camera());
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
    draw(right, blue);
    draw(block, green);
    frame.tone_map();

    const Bytes got =
        scene.read(frame.picture, {0, 0, 0, width, height, 1}, std::size_t{width} * height * 4);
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

// In an FSR 4 mode on a GPU that is not AMD's, FSR 4 says once why it is off and FSR 3.1's passes
// take the scene to the picture scale in every frame, the first included.
TEST(UpscaledScene, AnFsr4ModeElsewhereRunsFsr31SayingWhyOnce) {
    const ScopedEnv scale("KS_VK_SCALE", "2");
    restart_upscaling_renderer();
    Scene scene(fsr4_upscaling_renderer());
    HdrScene frame(scene, width, height);
    std::string printed;
    const std::vector<Vertex> corners = {{{-1, -1, 0, 1}, as_floats(red)},
                                         {{1, -1, 0, 1}, as_floats(red)},
                                         {{-1, 1, 0, 1}, as_floats(red)},
                                         {{1, 1, 0, 1}, as_floats(red)}};
    for (int i = 0; i < 2; ++i) {
        frame.begin(perspective_camera());
        scene.bind_vertices(scene.store(corners), corners.size());
        scene->command("DrawArrays", triangle_strip, 0, 4);
        frame.tone_map();
        (void)scene.read(frame.picture, {0, 0, 0, width, height, 1},
                         std::size_t{width} * height * 4);
        printed += scene.output();
        gfx::Device& device = scene->device();
        device.render_thread.nvn_job_run_and_wait(gfx::JobKind::other,
                                                  [&] { device.renderer().present_texture({}); });
    }
    printed += scene.output();
    const std::string off =
        "nvn_vk_fsr4: FSR 4 is off, FSR 3.1 takes its place: this is not an AMD GPU\n";
    EXPECT_THAT(printed, HasSubstr(off));
    EXPECT_EQ(printed.find(off), printed.rfind(off)) << "once";
    // fsr4_quality: the scene at 2 / 1.5 of the game's size.
    EXPECT_THAT(printed, HasSubstr("nvn_vk_fsr: first run at 853x480 to 1280x720"));
    scene->device().shut_down();
    EXPECT_THAT(scene.output(), HasSubstr("nvn_vk_fsr: 2 runs"));
}

// Another quality of the running family from the settings panel applies while the game runs:
// from performance to native the scene goes to the picture's scale. Another family waits for the
// next start.
TEST(UpscaledScene, AnotherQualityOfTheFamilyAppliesWhileTheGameRuns) {
    const ScopedEnv scale("KS_VK_SCALE", "2");
    restart_upscaling_renderer();
    Scene scene(upscaling_renderer());
    (void)scene.output();
    gfx::Device& device = scene->device();
    options::gfx_options options = options::gfx_options_get();
    const auto change = [&](int mode) {
        options.upscaler = mode;
        options::gfx_options_publish(options);
        device.render_thread.nvn_job_run_and_wait(gfx::JobKind::other, [&] {
            device.renderer().set_resolution_scale(2);
            device.renderer().present_texture({});
        });
        return scene.output();
    };
    EXPECT_THAT(change(7), HasSubstr("nvn_vk_scale: the upscaler dlss_quality applies at the next "
                                     "start (fsr3_performance runs until then)\n"));
    EXPECT_THAT(change(1), HasSubstr("nvn_vk_scale: internal resolution scale 2.000 -> 2.000 (the "
                                     "scene's 1.000 -> 2.000) while the game runs"));
    options.upscaler = 0;
    options::gfx_options_publish(options);
}

// The camera pass's motion vectors of the second frame, as KS_FSR_MVDUMP writes them, against
// the reprojection worked out here: the view-projection moved by 0.1 in x and stretched by 1.25
// in y, so each pixel was 0.05 of the picture to its left and nearer the middle in y.
TEST(UpscaledScene, TheCameraPassesMotionVectorsMatchAKnownCameraMotion) {
    const Scratch shots;
    const ScopedEnv scale("KS_VK_SCALE", "2"), dump("KS_FSR_MVDUMP", "2"),
        folder("KS_SHOT_DIR", shots.path().string());
    restart_upscaling_renderer();
    gfx::nvn_set_presented_frames(0);
    Scene scene(upscaling_renderer());
    HdrScene frame(scene, width, height);
    const auto draw_frame = [&](const std::vector<float>& camera) {
        frame.begin(camera);
        scene.draw(Scene::everywhere, red);
        frame.tone_map();
        scene.read(frame.picture, {0, 0, 0, 1, 1, 1}, 4);  // submits the frame
        return scene.output();
    };
    draw_frame(perspective_camera());
    gfx::nvn_set_presented_frames(1);  // the game presented: frame 2
    const std::string printed =
        draw_frame(perspective_camera({1, 0, 0, 0.1f, 0, 1.25f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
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
