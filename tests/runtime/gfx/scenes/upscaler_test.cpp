// The upscaler on the scene: with an upscaler mode on, the game's HDR scene pass is drawn at the
// scene scale, and at the tone map that reads it the upscaler (here with passes of our own, a
// bilinear upscale) takes it to the picture scale; the tone map samples the upscaled picture.
#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>

#include "base/files.h"
#include "gfx/common/statistics.h"
#include "options/gfx_options.h"
#include "tests/runtime/gfx/scenes/scene_test.h"
#include "tests/runtime/gfx/scenes/support/hdr_scene.h"

namespace ks::test {
namespace {

using testing::HasSubstr;

constexpr int width = 640, height = 360;  // 16:9, the narrowest scene

// Three areas of the scene: the left half red, the right half blue, a block green; what the
// picture should hold there.
constexpr Area left{{0, 0, width / 2, height}}, right{{width / 2, 0, width / 2, height}},
    block{{400, 100, 160, 120}};

Painter paint_areas(Scene& scene) {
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
    return areas({{left, red}, {right, blue}, {block, green}});
}

// Away from the edges of the areas, where an upscale blends neighbours, the picture is the
// scene's; the number of pixels that are not.
int wrong_pixels(const Bytes& got, const Painter& painted) {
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
    return wrong;
}

TEST(UpscaledScene, TheToneMapSamplesTheSceneUpscaledToThePictureScale) {
    const ScopedEnv scale("KS_VK_SCALE", "2"), logged("KS_VK_RTLOG", "1");
    restart_upscaling_renderer();
    Scene scene(upscaling_renderer());
    HdrScene frame(scene, width, height);

    frame.begin(perspective_camera());
    const Painter painted = paint_areas(scene);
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
                          "sampled the upscaled picture, 0 tonemaps without FSR"));
    EXPECT_EQ(wrong_pixels(got, painted), 0);
}

// A frame without the game's camera runs no upscaler: its tone map, whose target is at the
// picture scale by then, samples the scene blitted up to the output size in its place, once in
// the frame, and the picture is the scene's again.
TEST(UpscaledScene, AFrameWithoutARunBlitsTheSceneUpForItsToneMap) {
    const ScopedEnv scale("KS_VK_SCALE", "2");
    restart_upscaling_renderer();
    gfx::nvn_set_presented_frames(0);
    Scene scene(upscaling_renderer());
    HdrScene frame(scene, width, height);
    Bytes got;
    for (int number = 0; number < 2; ++number) {
        gfx::nvn_set_presented_frames(number);
        // The second frame's camera block is too short to be the game's.
        frame.begin(number == 0 ? perspective_camera() : std::vector<float>(4));
        const Painter painted = paint_areas(scene);
        frame.tone_map();
        frame.tone_map();
        got =
            scene.read(frame.picture, {0, 0, 0, width, height, 1}, std::size_t{width} * height * 4);
        SCOPED_TRACE(number);
        EXPECT_EQ(wrong_pixels(got, painted), 0);
    }
    gfx::nvn_set_presented_frames(0);
    scene->device().shut_down();
    EXPECT_THAT(scene.output(),
                HasSubstr("nvn_vk_fsr: 1 runs (1 history resets) on 6 scene passes, 2 draws "
                          "sampled the upscaled picture, 1 tonemaps without FSR (the scene "
                          "blitted to the output size)\n"));
}

// A draw whose parameters the GPU reads is looked at for the scene by what the CPU knows of it, its
// targets, program and bindings: a scene pass drawn by one alone is recognised and upscaled.
TEST(UpscaledScene, ADrawWhoseParametersTheGpuReadsIsLookedAtForTheScene) {
    const ScopedEnv scale("KS_VK_SCALE", "2");
    restart_upscaling_renderer();
    Scene scene(upscaling_renderer());
    HdrScene frame(scene, width, height);
    std::uint32_t* record = scene.store(std::vector<std::uint32_t>(4, 0xEE));
    scene.use({R"(.stage compute; .group 1; MOV R1, 0; ISCADD R2, R1, sb0, 2; MOV R0, 4; MOV R3, 1
        STG [R2], R0; STG [R2+4], R3; STG [R2+8], R1; STG [R2+12], R1; EXIT)"});
    scene->command("BindStorageBuffer", compute, 0, record, 16);
    scene->command("DispatchCompute", 1, 1, 1);
    frame.begin(perspective_camera());
    const std::vector<Vertex> corners = Scene::corners(Scene::everywhere, red);
    scene.bind_vertices(scene.store(corners), corners.size());
    scene->command("DrawArraysIndirect", triangle_strip, record);
    frame.tone_map();
    const Bytes got =
        scene.read(frame.picture, {0, 0, 0, width, height, 1}, std::size_t{width} * height * 4);
    EXPECT_THAT(scene.output(), HasSubstr("nvn_vk_fsr: first run at 640x360 to 1280x720"));
    scene->device().shut_down();
    EXPECT_THAT(scene.output(),
                HasSubstr("nvn_vk_fsr: 1 runs (1 history resets) on 1 scene passes"));
    EXPECT_EQ(wrong_pixels(got, areas({{Area{{0, 0, width, height}}, red}})), 0);
}

// In an FSR 4 mode on a GPU that is not AMD's, FSR 4 says once why it is off and FSR 3.1's passes
// take the scene to the picture scale in every frame, the first included; once off, FSR 4 stays
// off, also after the panel went to another family and back.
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
    options::gfx_options options = options::gfx_options_get();
    const auto change = [&](int mode) {
        options.upscaler = mode;
        options::gfx_options_publish(options);
        gfx::Device& device = scene->device();
        device.render_thread.nvn_job_run_and_wait(gfx::JobKind::other, [&] {
            device.renderer().set_resolution_scale(2);
            device.renderer().present_texture({});
        });
    };
    for (int i = 0; i < 3; ++i) {
        if (i == 2) {
            change(2);  // fsr3_quality
            change(12);
        }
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
    EXPECT_THAT(scene.output(), HasSubstr("nvn_vk_fsr: 3 runs"));
    options.upscaler = 0;
    options::gfx_options_publish(options);
}

// Another mode from the settings panel applies while the game runs, of another family too: from
// performance to DLSS quality the scene goes to the quality's scale (FSR 3.1 taking DLSS's place
// on this GPU), and to native to the picture's scale.
TEST(UpscaledScene, AnotherModeAppliesWhileTheGameRuns) {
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
    EXPECT_THAT(change(7), HasSubstr("nvn_vk_scale: internal resolution scale 2.000 -> 2.000 (the "
                                     "scene's 1.000 -> 1.333) while the game runs"));
    EXPECT_THAT(change(1), HasSubstr("nvn_vk_scale: internal resolution scale 2.000 -> 2.000 (the "
                                     "scene's 1.333 -> 2.000) while the game runs"));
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

// A depth pre-pass object: its vertices plus the offset in the object's constants (c[14]), by
// the camera's view-projection rows (c[3] from float 32).
constexpr std::string_view moved_vertices =
    ".stage vertex; ALD.128 R0, attr0;"
    "FADD R0, R0, c[14][0x0]; FADD R1, R1, c[14][0x4]; FADD R2, R2, c[14][0x8];"
    "FMUL R4, R0, c[3][0x80]; FFMA R4, R1, c[3][0x84], R4; FFMA R4, R2, c[3][0x88], R4;"
    "FADD R4, R4, c[3][0x8c];"
    "FMUL R5, R0, c[3][0x90]; FFMA R5, R1, c[3][0x94], R5; FFMA R5, R2, c[3][0x98], R5;"
    "FADD R5, R5, c[3][0x9c];"
    "FMUL R6, R0, c[3][0xa0]; FFMA R6, R1, c[3][0xa4], R6; FFMA R6, R2, c[3][0xa8], R6;"
    "FADD R6, R6, c[3][0xac];"
    "FMUL R7, R0, c[3][0xb0]; FFMA R7, R1, c[3][0xb4], R7; FFMA R7, R2, c[3][0xb8], R7;"
    "FADD R7, R7, c[3][0xbc];"
    "AST.128 position, R4; EXIT";

float half_at(const Bytes& vectors, int x, int y, int c) {
    return float(std::bit_cast<_Float16>(
        load<std::uint16_t>(&vectors[(std::size_t(y) * width + x) * 4 + 2 * c])));
}

// A square of the depth pre-pass moves by (0.1, 0.05) in NDC a frame under a still camera: after
// the object pass its pixels point 0.05 of the picture to the left and 0.025 of it towards the
// first row (the scene has the lower-left origin: its first row is the bottom), where it was; the
// camera pass left zero everywhere, and the rest stays so. A square that stands still is no
// velocity draw.
void expect_object_motion(bool render_passes) {
    const Scratch shots;
    const ScopedEnv scale("KS_VK_SCALE", "2"), dump("KS_FSR_MVDUMP", "3"),
        folder("KS_SHOT_DIR", shots.path().string()), log("KS_FSR_MVLOG", "1");
    restart_upscaling_renderer();
    Scene scene(render_passes ? upscaling_renderer_with_render_passes() : upscaling_renderer());
    HdrScene frame(scene, width, height);
    const std::vector<float> camera = perspective_camera();
    // Each object's constants stay where they are, as a game's do; the host finds last frame's
    // copy by the address.
    float* const blocks[] = {scene.store(std::vector<float>(4)),
                             scene.store(std::vector<float>(4))};
    const auto draw_frame = [&](std::int64_t number, float x, float y) {
        gfx::nvn_set_presented_frames(number - 1);
        frame.begin(camera);
        scene->command("SetRenderTargets", 0, nullptr, nullptr, frame.depth, nullptr);
        scene.bind_state("DepthStencil", {{"DepthTestEnable", {true}},
                                          {"DepthWriteEnable", {true}},
                                          {"DepthFunc", {2}}});  // less
        scene.use({moved_vertices, colored_fragments});
        for (int i = 0; i < 2; ++i) {  // the moving square, then one that stays
            const std::array<float, 4> object = {i == 0 ? x : 0.5f, i == 0 ? y : 0, 0.5f, 0};
            std::ranges::copy(object, blocks[i]);
            scene->command("BindUniformBuffer", vertex, 11, blocks[i], sizeof object);
            const std::vector<Vertex> square = {{{-0.5f, -0.5f, 0, 1}, {}},
                                                {{0, -0.5f, 0, 1}, {}},
                                                {{-0.5f, 0, 0, 1}, {}},
                                                {{0, 0, 0, 1}, {}}};
            scene.bind_vertices(scene.store(square), square.size());
            scene->command("DrawArrays", triangle_strip, 0, 4);
        }
        scene.bind_state("DepthStencil",
                         {{"DepthTestEnable", {false}}, {"DepthWriteEnable", {false}}});
        scene.use({passing_vertices, colored_fragments});
        scene.render_to(frame.colour, frame.depth);
        scene.draw(Scene::everywhere, red);
        frame.tone_map();
        scene.read(frame.picture, {0, 0, 0, 1, 1, 1}, 4);  // submits the frame
        return scene.output();
    };
    EXPECT_THAT(draw_frame(1, -0.1f, -0.05f),
                HasSubstr(render_passes ? "nvn_vk: render passes: VkRenderPass / VkFramebuffer"
                                        : "nvn_vk: render passes: dynamic rendering"));
    draw_frame(2, 0, 0);
    const std::string printed = draw_frame(3, 0.1f, 0.05f);
    gfx::nvn_set_presented_frames(0);
    EXPECT_THAT(printed, HasSubstr("nvn_vk_fsr: TEST: motion vectors of frame 3 written (640x360, "
                                   "1 velocity draws)\n"));

    const Bytes before = must(read_file(shots.path() / "mv_3_0_640x360.bin"));
    const Bytes after = must(read_file(shots.path() / "mv_3_1_640x360.bin"));
    ASSERT_EQ(after.size(), std::size_t{width} * height * 4);
    int wrong = 0, inside = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double ndc_x = 2 * (x + 0.5) / width - 1, ndc_y = 2 * (y + 0.5) / height - 1;
            const double margin = 2.0 / height;
            const auto within = [&](double v, double low, double high) {
                return v > low + margin && v < high - margin;
            };
            const auto beside = [&](double v, double low, double high) {
                return v < low - margin || v > high + margin;
            };
            const bool moved = within(ndc_x, -0.4, 0.1) && within(ndc_y, -0.45, 0.05);
            const bool away = beside(ndc_x, -0.4, 0.1) || beside(ndc_y, -0.45, 0.05);
            if (!moved && !away)
                continue;
            inside += moved;
            const double want[2] = {moved ? -0.05 : 0, moved ? -0.025 : 0};
            for (int c = 0; c < 2; ++c) {
                const float got = half_at(after, x, y, c);
                if ((std::abs(got - want[c]) > 1e-3 || half_at(before, x, y, c) != 0) &&
                    ++wrong <= 5)
                    ADD_FAILURE() << x << ", " << y << " [" << c << "]: " << got << ", not "
                                  << want[c];
            }
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(inside, 5000);
}

TEST(UpscaledScene, TheObjectPassGivesAMovingObjectsPixelsItsMotion) {
    expect_object_motion(false);
}

// Where the renderer draws with render-pass objects, so does the object pass.
TEST(UpscaledScene, TheObjectPassDrawsThroughARenderPassObjectWhereThoseAreUsed) {
    expect_object_motion(true);
}

// The game's dither pattern: red in 1 .. 254 in no simple order, green its complement.
Bytes dither_pattern() {
    Bytes texels(64 * 64 * 4);
    for (std::size_t i = 0; i < 64 * 64; ++i) {
        const auto r = std::uint8_t(1 + (i * 97 + i / 64 * 13) % 254);
        texels[i * 4] = r;
        texels[i * 4 + 1] = std::uint8_t(255 - r);
        texels[i * 4 + 2] = std::uint8_t(i);
        texels[i * 4 + 3] = 255;
    }
    return texels;
}

// Phase p of the pattern, from its definition: each texel takes red and green of the texel ranked
// 4096 p / 13 above it by red (ties in texel order).
Bytes dither_phase_of(const Bytes& texels, int p) {
    std::vector<int> order(64 * 64);
    std::iota(order.begin(), order.end(), 0);
    // By red, then by place: the order of a stable sort.
    std::ranges::sort(order, {}, [&](int i) { return std::pair(texels[std::size_t(i) * 4], i); });
    std::vector<int> rank(order.size());
    for (std::size_t k = 0; k < order.size(); ++k)
        rank[std::size_t(order[k])] = int(k);
    Bytes out = texels;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const auto from = std::size_t(order[(std::size_t(rank[i]) + 4096 * p / 13) % 4096]);
        out[i * 4] = texels[from * 4];
        out[i * 4 + 1] = texels[from * 4 + 1];
    }
    return out;
}

constexpr std::string_view dithered_fragments =
    ".stage fragment; IPA R4, attr0.x; IPA R5, attr0.y; TEX R0, R4, t14; EXIT";

// The depth pre-pass samples a 64 x 64 pattern at unit 14 into a 16:9 depth target: while the
// upscaler runs, the pattern is taken and every draw samples phase (8 x frame) mod 13 of it in its
// place, here phase 1 in frame 5. With KS_FSR_DITHER=0, or for a pattern of another kind, the
// draws sample the game's pattern.
TEST(UpscaledScene, TheDepthPrePassSamplesItsDitherPatternInPhases) {
    const Bytes pattern = dither_pattern();
    Bytes other = pattern;
    other[4 * 1000 + 1] = 7;  // green is not 255 - red
    const struct {
        const char* dither;
        const Bytes& texels;
        bool phased;
        const char* line;
    } rows[] = {
        {"1", pattern, true, "nvn_vk_fsr: dither pattern 0: 13 phases made\n"},
        {"0", pattern, false, nullptr},
        {"1", other, false,
         "nvn_vk_fsr: dither pattern 0 is not the game's kind (R 1 .. 254, G = 255 - R): left as "
         "it is\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(fmt::format("KS_FSR_DITHER={}, {}", row.dither, row.line ? row.line : ""));
        const ScopedEnv scale("KS_VK_SCALE", "2"), setting("KS_FSR_DITHER", row.dither);
        restart_upscaling_renderer();
        Scene scene(upscaling_renderer());
        HdrScene frame(scene, width, height);
        const NvnObject texture = scene.texture_of({.format = rgba8, .width = 64, .height = 64},
                                                   {row.texels.data(), row.texels.size()});
        gfx::nvn_set_presented_frames(4);
        frame.begin(perspective_camera());
        scene.draw(Scene::everywhere, red);
        frame.tone_map();  // the upscaler runs and tells the game its render size

        scene->command("SetRenderTargets", 0, nullptr, nullptr, frame.depth, nullptr);
        scene.use({passing_vertices, dithered_fragments});
        scene->command("BindTexture", fragment, 14, scene.handle_of(texture));
        scene->command("SetViewport", 0, 0, 64, 64);
        scene->command("SetScissor", 0, 0, 64, 64);
        scene.draw(Scene::everywhere);
        // The scene's colour shows what the same draw samples.
        scene.render_to(frame.colour, frame.depth);
        scene->command("SetViewport", 0, 0, 64, 64);
        scene->command("SetScissor", 0, 0, 64, 64);
        scene.draw(Scene::everywhere);
        const Bytes got = scene.read(frame.colour, {0, 0, 0, 64, 64, 1}, 64 * 64 * 8);
        gfx::nvn_set_presented_frames(0);
        const std::string printed = scene.output();
        EXPECT_GT(upscaler_render_width, 0);

        const Bytes wanted = row.phased ? dither_phase_of(row.texels, 1) : row.texels;
        // Rows from the top or from the bottom, as the window origin has them.
        const auto mismatches = [&](bool flipped) {
            int wrong = 0;
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x)
                    for (int c = 0; c < 4; ++c) {
                        const std::size_t at = std::size_t(flipped ? 63 - y : y) * 64 + x;
                        const float value = float(std::bit_cast<_Float16>(load<std::uint16_t>(
                            &got[(std::size_t(y) * 64 + x) * 8 + 2 * std::size_t(c)])));
                        wrong += std::abs(value * 255 - wanted[at * 4 + std::size_t(c)]) > 0.6f;
                    }
            return wrong;
        };
        EXPECT_EQ(std::min(mismatches(false), mismatches(true)), 0);
        EXPECT_THAT(printed, HasSubstr("nvn_vk_fsr: dither pattern 0: a 64 x 64 texture (format "
                                       "0x25) read at unit 14 by the depth pre-pass\n"));
        if (row.line)
            EXPECT_THAT(printed, HasSubstr(row.line));
        else
            EXPECT_THAT(printed, testing::Not(HasSubstr("phases made")));
    }
}

// KS_FSR_MVLOG counts the draws of the pre-pass (no colour targets, a 16:9 depth target at least
// 640 wide) whose vertices a dispatch computed, whether or not they carry object constants; the
// line of frame 300 says how many.
TEST(UpscaledScene, TheMotionLogCountsPrePassDrawsOfComputedVertices) {
    const ScopedEnv scale("KS_VK_SCALE", "2"), log("KS_FSR_MVLOG", "1");
    restart_upscaling_renderer();
    Scene scene(upscaling_renderer());
    HdrScene frame(scene, width, height);
    const NvnObject small_depth =
        scene->texture({.format = HdrScene::depth32f, .width = 320, .height = 180});
    const std::vector<Vertex> corners = Scene::corners(Scene::everywhere, green);
    Vertex* computed = scene.store(std::vector<Vertex>(4));
    scene.use({R"(.stage compute; .group 16
        S2R R0, CTAID.X; S2R R1, TID.X; ISCADD R0, R0, R1, 4
        ISCADD R2, R0, sb0, 2; ISCADD R3, R0, sb1, 2; LDG R4, [R2]; STG [R3], R4; EXIT)"});
    scene->command("BindStorageBuffer", compute, 0, scene.store(corners), 4 * sizeof(Vertex));
    scene->command("BindStorageBuffer", compute, 1, computed, 4 * sizeof(Vertex));
    scene->command("DispatchCompute", 4 * sizeof(Vertex) / (16 * sizeof(float)), 1, 1);

    gfx::nvn_set_presented_frames(299);
    frame.begin(perspective_camera());
    scene.use({passing_vertices, colored_fragments});
    const auto draw = [&](const Vertex* vertices) {
        scene.bind_vertices(vertices, 4);
        scene->command("DrawArrays", triangle_strip, 0, 4);
    };
    scene->command("SetRenderTargets", 0, nullptr, nullptr, frame.depth, nullptr);
    draw(computed);              // counted
    draw(scene.store(corners));  // of the CPU's vertices
    scene->command("SetRenderTargets", 0, nullptr, nullptr, small_depth, nullptr);
    draw(computed);  // too small a target
    scene.render_to(frame.colour, frame.depth);
    draw(computed);  // with a colour target
    frame.tone_map();
    (void)scene.read(frame.picture, {0, 0, 0, 1, 1, 1}, 4);
    gfx::Device& device = scene->device();
    device.render_thread.nvn_job_run_and_wait(gfx::JobKind::other,
                                              [&] { device.renderer().present_texture({}); });
    gfx::nvn_set_presented_frames(0);
    EXPECT_THAT(scene.output(),
                testing::ContainsRegex("nvn_vk_fsr: motion blocks, frame 300: .*; 1 draws with a "
                                       "vertex stream from a compute buffer, 0 whose vertex stage "
                                       "reads a storage buffer;"));
}

}  // namespace
}  // namespace ks::test
