#include "gfx/vulkan/upscale/scene_detection.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace ks::gfx::vk {
namespace {

constexpr VkFormat r11g11b10 = VK_FORMAT_B10G11R11_UFLOAT_PACK32;
constexpr VkFormat rgba16f = VK_FORMAT_R16G16B16A16_SFLOAT;
constexpr VkFormat rgba8 = VK_FORMAT_R8G8B8A8_UNORM;

// Identities of the frame's textures.
const int scene_id = 0, depth_id = 0, picture_id = 0, window_id = 0;

SceneTexture texture(const int& id, VkExtent2D size, VkFormat format, bool depth = false) {
    return {.texture = &id,
            .live = true,
            .size = size,
            .format = format,
            .depth_aspect = depth,
            .scaled = true};
}

// A perspective projection with a jitter in its third column.
std::array<std::byte, 256> camera_bytes(float jitter_y = 0.001f, float w_row_z = -1) {
    std::array<float, 64> f{};
    f[16] = f[21] = 1;
    f[22] = jitter_y;
    f[26] = -1.0f;
    f[27] = -0.2f;
    f[30] = w_row_z;
    std::array<std::byte, 256> bytes;
    std::memcpy(bytes.data(), f.data(), sizeof f);
    return bytes;
}

struct Frame {
    SceneDetection& detection;
    std::int64_t number;
    std::array<std::byte, 256> camera = camera_bytes();
    VkExtent2D render{1280, 720};
    VkFormat format = r11g11b10;

    SceneDecision scene_pass() {
        return detection.draw({.game_frame = number,
                               .colour = texture(scene_id, render, format),
                               .depth = texture(depth_id, render, VK_FORMAT_D32_SFLOAT, true),
                               .camera = camera},
                              true);
    }
    SceneDecision tone_map(KnownShader effect = KnownShader::tone_map) {
        SceneTexture target = texture(picture_id, {1920, 1080}, rgba8);
        return detection.draw({.game_frame = number,
                               .colour = target,
                               .effect = effect,
                               .sampled = {texture(scene_id, render, format)}},
                              true);
    }
};

TEST(SceneDetectionTest, AnHdrScenePassWithDepthOfItsSizeAndAPerspectiveCamera) {
    struct Row {
        const char* name;
        VkExtent2D size;
        VkFormat format;
        float w_row_z;
        bool scene, camera;
    };
    const Row rows[] = {
        {"1280 x 720 in B10G11R11", {1280, 720}, r11g11b10, -1, true, true},
        {"1280 x 720 in RGBA16F", {1280, 720}, rgba16f, -1, true, true},
        {"639 x 360", {639, 360}, r11g11b10, -1, false, false},
        {"in RGBA8", {1280, 720}, rgba8, -1, false, false},
        {"an orthographic camera", {1280, 720}, r11g11b10, 0, true, false},
    };
    for (const Row& row : rows) {
        SceneDetection detection;
        Frame frame{detection, 5, camera_bytes(0.001f, row.w_row_z), row.size, row.format};
        frame.scene_pass();
        EXPECT_EQ(detection.scene_depth(5) != nullptr, row.scene) << row.name;
        EXPECT_EQ(detection.camera(5).has_value(), row.camera) << row.name;
        // Without a camera of this frame the tone map runs no upscaler.
        EXPECT_EQ(frame.tone_map().upscale_scene != nullptr, row.camera) << row.name;
        EXPECT_FALSE(detection.camera(6)) << row.name;
    }
}

TEST(SceneDetectionTest, TheToneMapRunsTheUpscalerOnceAFrameOnTheSceneItSamples) {
    SceneDetection detection;
    Frame frame{detection, 1};
    frame.scene_pass();
    // A later unjittered pass of the scene leaves the jittered camera in place.
    frame.camera = camera_bytes(0);
    frame.scene_pass();
    EXPECT_NE(detection.camera(1)->f[22], 0);

    const SceneDecision first = frame.tone_map();
    EXPECT_EQ(first.upscale_scene, &scene_id);
    EXPECT_EQ(first.kind, KnownShader::tone_map);
    detection.upscaler_ran(1, &scene_id, true);
    EXPECT_EQ(frame.tone_map().upscale_scene, nullptr);
    EXPECT_EQ(detection.counters().runs, 1u);

    // The next frame's bloom downsample runs it; an unknown program never does; nor does any
    // draw while the upscaler is off.
    Frame next{detection, 2};
    next.scene_pass();
    EXPECT_EQ(next.tone_map(KnownShader::none).upscale_scene, nullptr);
    EXPECT_EQ(detection
                  .draw({.game_frame = 2,
                         .effect = KnownShader::tone_map,
                         .sampled = {texture(scene_id, {1280, 720}, r11g11b10)}},
                        false)
                  .upscale_scene,
              nullptr);
    EXPECT_EQ(next.tone_map(KnownShader::bloom_downsample).kind, KnownShader::bloom_downsample);

    // A scene depth the game finalized is not taken for a texture made later at its address.
    Frame third{detection, 3};
    third.scene_pass();
    detection.forget(&depth_id);
    EXPECT_EQ(third.tone_map().upscale_scene, nullptr);
}

TEST(SceneDetectionTest, ToneMapTargetsAreListedUpToSixtyFourAndTheNextIsReportedOnce) {
    SceneDetection detection;
    detection.upscaler_ran(0, &scene_id, true);
    std::array<int, 66> targets{};
    int lines = 0;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const SceneDecision decision =
            detection.draw({.game_frame = 0,
                            .colour = texture(targets[i], {1280, 720}, rgba8),
                            .effect = KnownShader::tone_map,
                            .sampled = {texture(scene_id, {1280, 720}, r11g11b10)}},
                           true);
        EXPECT_EQ(decision.tone_map_target != nullptr, i < 64) << i;
        lines += !decision.line.empty();
        if (i == 63)
            EXPECT_EQ(decision.line,
                      "nvn_vk_scale: tonemap target 1280x720 at the picture's "
                      "scale (64 listed)\n");
        if (i == 64)
            EXPECT_EQ(decision.line,
                      "nvn_vk_scale: a 65th tonemap target stays at the scene's scale\n");
    }
    EXPECT_EQ(lines, 65);
    EXPECT_EQ(detection.counters().refused_targets, 2u);
    // A finalized target leaves the list; a target at the game's size or already at the picture
    // scale is not listed.
    detection.forget(&targets[0]);
    EXPECT_FALSE(detection.listed(&targets[0]));
    SceneTexture unscaled = texture(targets[0], {1280, 720}, rgba8);
    unscaled.scaled = false;
    SceneTexture at_picture = texture(targets[65], {1920, 1080}, rgba8);
    at_picture.at_picture_scale = true;
    for (const SceneTexture& target : {unscaled, at_picture})
        EXPECT_EQ(detection
                      .draw({.game_frame = 0,
                             .colour = target,
                             .effect = KnownShader::tone_map,
                             .sampled = {texture(scene_id, {1280, 720}, r11g11b10)}},
                            true)
                      .tone_map_target,
                  nullptr)
            << target.size.width;
}

// In a frame without a run, the tone map that reads the last run's scene into a listed target
// gets the scene blitted up; none in the run's own frame, for another effect, another texture,
// an unlisted target, or a run that kept the scene's size.
TEST(SceneDetectionTest, AToneMapOfAFrameWithoutARunHasTheLastSceneBlittedUp) {
    const int other_id = 0;
    struct Row {
        const char* name;
        std::int64_t frame = 2;
        KnownShader effect = KnownShader::tone_map;
        const int* sampled = &scene_id;
        bool listed = true, enlarges = true, blit = false;
    };
    const Row rows[] = {
        {.name = "a later frame", .blit = true},
        {.name = "the run's frame", .frame = 1},
        {.name = "a bloom downsample", .effect = KnownShader::bloom_downsample},
        {.name = "another texture", .sampled = &other_id},
        {.name = "a target not listed", .listed = false},
        {.name = "a run at the scene's size", .enlarges = false},
    };
    for (const Row& row : rows) {
        SceneDetection detection;
        detection.upscaler_ran(1, &scene_id, row.enlarges);
        const SceneDraw draw{.game_frame = row.frame,
                             .colour = texture(picture_id, {1280, 720}, rgba8),
                             .effect = row.effect,
                             .sampled = {texture(*row.sampled, {1280, 720}, r11g11b10)}};
        if (row.listed)
            detection.list_target({.game_frame = 1,
                                   .colour = draw.colour,
                                   .effect = KnownShader::tone_map,
                                   .sampled = {texture(scene_id, {1280, 720}, r11g11b10)}});
        EXPECT_EQ(detection.blit_without_run(draw), row.blit) << row.name;
    }
}

// Only a tone map into a target at the picture's scale takes the upscaled picture for the scene;
// every other reader of the scene sees the copy the run wrote back into it.
TEST(SceneDetectionTest, OnlyAToneMapIntoATargetAtThePicturesScaleReadsTheResult) {
    const int other_id = 0;
    struct Row {
        const char* name;
        KnownShader effect = KnownShader::tone_map;
        const int* target = &picture_id;
        bool at_picture_scale = false, live = true, enlarges = true, reads = false;
    };
    const Row rows[] = {
        {.name = "a listed target", .reads = true},
        {.name = "a target made at the picture's scale",
         .target = &other_id,
         .at_picture_scale = true,
         .reads = true},
        {.name = "a target at the scene's scale", .target = &other_id},
        {.name = "a bloom downsample", .effect = KnownShader::bloom_downsample},
        {.name = "a draw of no known effect", .effect = KnownShader::none},
        {.name = "a finalized target", .live = false},
        {.name = "a run at the scene's size", .enlarges = false},
    };
    for (const Row& row : rows) {
        SceneDetection detection;
        detection.upscaler_ran(1, &scene_id, true);
        detection.list_target({.game_frame = 1,
                               .colour = texture(picture_id, {1280, 720}, rgba8),
                               .effect = KnownShader::tone_map,
                               .sampled = {texture(scene_id, {1280, 720}, r11g11b10)}});
        detection.upscaler_ran(1, &scene_id, row.enlarges);
        SceneTexture target = texture(*row.target, {1280, 720}, rgba8);
        target.at_picture_scale = row.at_picture_scale;
        target.live = row.live;
        EXPECT_EQ(detection.reads_result_into(row.effect, target), row.reads) << row.name;
    }
    EXPECT_FALSE(SceneDetection{}.reads_result_into(KnownShader::tone_map,
                                                    texture(picture_id, {1280, 720}, rgba8)))
        << "before any run";
}

TEST(SceneDetectionTest, ThePictureWithoutTheHudIsCopiedAtTheSecondDrawIntoTheWindow) {
    SceneDetection detection;
    SceneTexture window = texture(window_id, {1920, 1080}, rgba8);
    window.window = true;
    const std::pair<VkExtent2D, VkFormat> matching{{1920, 1080}, rgba8};
    // No upscaler run in this frame: never.
    EXPECT_FALSE(detection.hud_check(3, window, matching));
    EXPECT_FALSE(detection.hud_check(3, window, matching));
    EXPECT_EQ(detection.hud_draw(), -1);  // nothing counted, nothing logged
    detection.upscaler_ran(4, &scene_id, true);
    // The draws are numbered from 0 in each frame, as the HUD log prints them.
    for (const int draw : {0, 1, 2}) {
        EXPECT_EQ(detection.hud_check(4, window, matching), draw == 1);
        EXPECT_EQ(detection.hud_draw(), draw);
    }
    EXPECT_EQ(detection.hudless_frame(), 4);
    // A draw into another target that is neither the window nor kept at the game's size.
    EXPECT_FALSE(detection.hud_check(4, texture(scene_id, {1920, 1080}, rgba8), matching));
    EXPECT_EQ(detection.hud_draw(), -1);
    // Another size of the HUD-less image: no copy.
    detection.upscaler_ran(5, &scene_id, true);
    EXPECT_FALSE(detection.hud_check(5, window, std::pair{VkExtent2D{1280, 720}, rgba8}));
    EXPECT_FALSE(detection.hud_check(5, window, std::pair{VkExtent2D{1280, 720}, rgba8}));
    EXPECT_EQ(detection.hudless_frame(), 4);
}

}  // namespace
}  // namespace ks::gfx::vk
