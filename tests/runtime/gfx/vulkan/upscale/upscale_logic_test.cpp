/*
 * Checks the parts of upscaling that are tables and arithmetic, without creating a Vulkan device:
 * a test calls a function with small inputs and compares the answer with numbers worked out
 * beforehand. The camera tests share one synthetic camera block, whose view, projection and
 * position lie at the offsets the rules read. The camera history, the constant ring and the fixed
 * output keep state between calls, so the order of the calls in their tests is part of what is
 * checked. The device and copy-back tests pass made-up format features, which lets a row take away
 * a single capability.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "gfx/vulkan/upscale/camera.h"
#include "gfx/vulkan/upscale/constant_ring.h"
#include "gfx/vulkan/upscale/constants.h"
#include "gfx/vulkan/upscale/fsr_tables.h"
#include "gfx/vulkan/upscale/fsr_upscaler.h"
#include "gfx/vulkan/upscale/include_expander.h"
#include "gfx/vulkan/upscale/modes.h"
#include "gfx/vulkan/upscale/output_size.h"

namespace ks::gfx::vk {
namespace {

// In these rows the modes from 1 to 15 run in blocks of five, one block for each family, with
// quality (mode - 1) % 5 + 1. Mode 8 gives 7 % 5 + 1 = 3 and mode 13 gives 12 % 5 + 1 = 3, so both
// have ratio 1.7.
TEST(UpscalerModes, EveryFamilySharesOneQualityTable) {
    struct Case {
        int mode;
        UpscalerFamily family;
        int quality;
        float ratio;
        // What dlss_quality_value must return, or -1 for a mode that is not DLSS. The values do
        // not follow the order of the qualities: 1 to 5 map to 5, 2, 1, 0 and 3.
        int dlss;
    };
    // Mode 16 lies just past the last block and has to read as off, like mode 0, with quality 0
    // and ratio 1.
    constexpr Case cases[] = {
        {0, UpscalerFamily::off, 0, 1.0f, -1},   {1, UpscalerFamily::fsr3, 1, 1.0f, -1},
        {2, UpscalerFamily::fsr3, 2, 1.5f, -1},  {5, UpscalerFamily::fsr3, 5, 3.0f, -1},
        {6, UpscalerFamily::dlss, 1, 1.0f, 5},   {7, UpscalerFamily::dlss, 2, 1.5f, 2},
        {8, UpscalerFamily::dlss, 3, 1.7f, 1},   {9, UpscalerFamily::dlss, 4, 2.0f, 0},
        {10, UpscalerFamily::dlss, 5, 3.0f, 3},  {11, UpscalerFamily::fsr4, 1, 1.0f, -1},
        {13, UpscalerFamily::fsr4, 3, 1.7f, -1}, {16, UpscalerFamily::off, 0, 1.0f, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(upscaler_family(c.mode), c.family) << c.mode;
        EXPECT_EQ(upscaler_quality(c.mode), c.quality) << c.mode;
        // The ratio is looked up from the quality the mode gave, not from the mode, so quality 0
        // needs an entry of 1 as well.
        EXPECT_FLOAT_EQ(upscale_ratio(upscaler_quality(c.mode)), c.ratio) << c.mode;
        EXPECT_EQ(dlss_quality_value(c.mode), c.dlss) << c.mode;
    }
}

// The scene's scale is the picture's scale divided by the ratio, but no lower than 1, or than the
// picture's own scale where that is under 1.
TEST(UpscalerModes, TheSceneNeverGoesBelowTheGamesSizeUnlessThePictureDoes) {
    EXPECT_FLOAT_EQ(scene_scale(1.0f, 1.5f), 1.0f);
    EXPECT_FLOAT_EQ(scene_scale(1.5f, 1.5f), 1.0f);
    EXPECT_FLOAT_EQ(scene_scale(3.0f, 3.0f), 1.0f);
    // Here the division decides: 2 / 1.7 is about 1.18, which is above the floor of 1.
    EXPECT_FLOAT_EQ(scene_scale(2.0f, 1.7f), 2.0f / 1.7f);
    // The quotient would be 0.25, but the floor is the picture's own 0.5, so upscaling does not
    // shrink the scene further.
    EXPECT_FLOAT_EQ(scene_scale(0.5f, 2.0f), 0.5f);
}

TEST(IncludeExpander, InsertsEmbeddedFilesAndNothingElse) {
    // The sources hold the awkward cases: an indented include with a folder in its path, an
    // include of a file that is not embedded, a second #version line, and two headers that include
    // each other. Without a guard against repeats the last pair would expand without end.
    const EmbeddedSource sources[] = {
        {"pass.glsl",
         "// first\n#version 450\n#extension GL_GOOGLE_include_directive : require\n"
         "  #include \"gpu/common.h\"\n#include \"ffx_cpu.h\"\nvoid main() {}\n#version 460\n"},
        {"common.h", "#include \"inner.h\"\nfloat common_value;\n"},
        {"inner.h", "float inner_value;\n#include \"common.h\"\n"},
    };
    const std::string text = expand_source(sources, "pass.glsl");
    // The options go in after the first #version line, since GLSL wants that directive before any
    // code. The inner header's text precedes common_value because its include stands first there,
    // and the include of ffx_cpu.h leaves nothing behind.
    const std::string expected = std::string("// first\n#version 450\n") +
                                 std::string(fsr_option_block()) +
                                 "float inner_value;\nfloat common_value;\nvoid main() {}\n"
                                 "#version 460\n";
    EXPECT_EQ(text, expected);
    EXPECT_EQ(text.find("#include"), std::string::npos);
    EXPECT_EQ(text.find("GL_GOOGLE_include_directive"), std::string::npos);
    // An unknown top-level name gives an empty text, so a caller has to check for that before
    // compiling.
    EXPECT_EQ(expand_source(sources, "absent.glsl"), "");
    // A header on its own is no top level for the options' sake only when included.
    EXPECT_THAT(std::string(fsr_option_block()),
                testing::HasSubstr("#define FFX_FSR3UPSCALER_OPTION_HDR_COLOR_INPUT 1\n"));
}

TEST(FsrTables, ImagesTakeTheirSizesFromTheRun) {
    // The three sizes are the render size, the output size and the natural size. shading_change is
    // half the render width, 1280 / 2 = 640, while the Lanczos table is 128 wide whatever the run.
    const FsrSizes sizes{{1280, 720}, {1920, 1080}, {1920, 1080}};
    EXPECT_EQ(fsr_image_extent(fsr_image::shading_change, sizes).width, 640u);
    EXPECT_EQ(fsr_image_extent(fsr_image::output, sizes).height, 1080u);
    EXPECT_EQ(fsr_image_extent(fsr_image::lanczos, sizes).width, 128u);
    EXPECT_EQ(fsr_image_extent(fsr_image::natural, sizes).width, 1u);  // natural is the output
    // A full mip chain for a width of 640 halves nine times before it reaches 1, which makes ten
    // levels with the first.
    EXPECT_EQ(fsr_image_levels(fsr_image::luma_pyramid, sizes), 10u);  // 640 x 360
    EXPECT_EQ(fsr_image_format(fsr_image::output, VK_FORMAT_R8G8B8A8_UNORM),
              VK_FORMAT_R8G8B8A8_UNORM);
    // Once the natural size differs from the output, the natural image gets its real extent
    // instead of the one-pixel stand-by above.
    const FsrSizes smaller{{1280, 720}, {2560, 1440}, {1920, 1080}};
    EXPECT_EQ(fsr_image_extent(fsr_image::natural, smaller).width, 1920u);
}

// Images that carry over between frames come in pairs, and the parity says which of the two is
// `now` and which is `other`. At parity 1 accumulation_now is image 1 and accumulation_other image
// 0.
TEST(FsrTables, ResourcesFollowTheParity) {
    EXPECT_EQ(fsr_resource_image(fsr_resource::accumulation_now, 1).image, 1);
    EXPECT_EQ(fsr_resource_image(fsr_resource::accumulation_other, 1).image, 0);
    EXPECT_EQ(fsr_resource_image(fsr_resource::upscaled_other, 0).image, 8);
    EXPECT_EQ(fsr_resource_image(fsr_resource::history_now, 0).image, 11);
    EXPECT_EQ(fsr_resource_image(fsr_resource::luma_other, 1).image, 2);
    // The pyramid's levels are consecutive resource numbers, so adding 5 to the first names mip
    // level 5. `whole` is false because such a binding views one level and not the chain.
    const ResourceImage level = fsr_resource_image(fsr_resource::pyramid_level0 + 5, 0);
    EXPECT_EQ(level.image, fsr_image::luma_pyramid);
    EXPECT_EQ(level.level, 5u);
    EXPECT_FALSE(level.whole);
    // The scene's colour comes from outside the upscaler's own images, which -1 expresses. Code
    // that indexes images with the result must handle it first.
    EXPECT_EQ(fsr_resource_image(fsr_resource::scene_colour, 0).image, -1);
    // Every binding of every pass names a resource the run can bind.
    for (const FsrPassRow& pass : fsr_passes)
        for (const PassBinding& binding : pass.bindings) {
            // The scene's two inputs are the exceptions to the rule that a binding which is not a
            // uniform block has an image of its own.
            const bool scene = binding.resource == fsr_resource::scene_colour ||
                               binding.resource == fsr_resource::scene_depth;
            EXPECT_TRUE(binding.kind == BindingKind::uniform || scene ||
                        fsr_resource_image(binding.resource, 0).image >= 0)
                << pass.label << " " << binding.binding;
            // Resource numbers from fsr_constants upwards are uniform blocks and those below are
            // images. A new image resource therefore has to be numbered before fsr_constants.
            EXPECT_EQ(binding.kind == BindingKind::uniform,
                      binding.resource >= fsr_resource::fsr_constants)
                << pass.label << " " << binding.binding;
        }
}

// Builds a row-major camera block: the view in floats 0 to 15, a projection in 16 to 31 and again
// in 32 to 47, and the position in the fourth column of the three rows that start at 48.
CameraBlock camera_looking(float yaw_degrees, std::array<float, 3> position, float jitter_x = 0) {
    CameraBlock camera;
    const float yaw = yaw_degrees * std::numbers::pi_v<float> / 180;
    // View: rotation about y, so the third row is the backward direction.
    const float view[16] = {std::cos(yaw), 0, -std::sin(yaw), 0, 0, 1, 0, 0,
                            std::sin(yaw), 0, std::cos(yaw),  0, 0, 0, 0, 1};
    std::copy(std::begin(view), std::end(view), camera.f.begin());
    // A perspective projection to depths 0 to 1 (near 0.5, far 100, 90 degrees) with the jitter
    // in row 0.
    const float n = 0.5f, f = 100;
    // With near 0.5 and far 100, row 2 is about -1.00503 and -0.50251, which puts z = -0.5 at
    // depth 0 and z = -100 at depth 1. The jitter is negated because row 3 makes w = -z: after the
    // division the picture moves by +jitter_x.
    const float projection[16] = {1, 0,           -jitter_x,       0, 0, 1,  0, 0, 0,
                                  0, f / (n - f), n * f / (n - f), 0, 0, -1, 0};
    std::copy(std::begin(projection), std::end(projection), camera.f.begin() + 16);
    std::copy(std::begin(projection), std::end(projection), camera.f.begin() + 32);
    camera.f[51] = position[0];
    camera.f[55] = position[1];
    camera.f[59] = position[2];
    return camera;
}

TEST(CameraRules, TurnsAndJumpsResetTheHistory) {
    const VkExtent2D render{1280, 720};
    struct Case {
        const char* what;
        float yaw;
        std::array<float, 3> position;
        std::int64_t frame;
        bool reset;
    };
    // The rows lie on both sides of each limit: somewhere from 20 to 30 degrees for a turn and
    // from 4 to 6 units for a move. The last row has a still camera, but frame 2 follows frame 0,
    // so the kept history is too old.
    const Case cases[] = {
        {"turned 20 degrees", 20, {0, 0, 0}, 1, false},
        {"turned 30 degrees", 30, {0, 0, 0}, 1, true},
        {"moved 4 units", 0, {4, 0, 0}, 1, false},
        {"moved 6 units", 0, {6, 0, 0}, 1, true},
        {"a frame without a run between", 0, {0, 0, 0}, 2, true},
    };
    for (const Case& c : cases) {
        CameraHistory history;
        // The first step has nothing to compare with and must reset. Each row takes a new history
        // so that no row sees another's camera.
        EXPECT_TRUE(history.step(camera_looking(0, {0, 0, 0}), render, 0, 0, false).reset);
        const CameraStep step =
            history.step(camera_looking(c.yaw, c.position), render, c.frame, 1.0 / 60, false);
        EXPECT_EQ(step.reset, c.reset) << c.what;
    }
    CameraHistory history;
    history.step(camera_looking(0, {0, 0, 0}), render, 0, 0, false);
    // Camera, frame and time would all allow the history to be kept, so the last argument alone
    // forces this reset.
    EXPECT_TRUE(history.step(camera_looking(0, {0, 0, 0}), render, 1, 0.5, true).reset)
        << "new resources";
}

TEST(CameraRules, JitterIsReadFromTheProjectionUnlessItIsOffCentre) {
    const VkExtent2D render{1280, 720};
    // P[0][2] / P[3][2]: the jitter written into row 0 over the -1 of row 3.
    const Jitter small = projection_jitter(camera_looking(0, {}, 0.5f / 1280), render);
    // This is a quarter of a pixel, since NDC spans two units over 1280 pixels.
    EXPECT_FLOAT_EQ(small.x, 0.5f / 1280);
    // A shift of 2 / 1280 is a whole pixel, which is taken as a projection built off centre and
    // not as jitter. Both axes then read as 0.
    const Jitter off_centre = projection_jitter(camera_looking(0, {}, 2.0f / 1280), render);
    EXPECT_EQ(off_centre.x, 0);
    EXPECT_EQ(off_centre.y, 0);
}

TEST(CameraRules, TheReprojectionOfAStillCameraIsTheIdentity) {
    const VkExtent2D render{640, 360};
    CameraHistory history;
    history.step(camera_looking(0, {}), render, 0, 0, false);
    const CameraStep step = history.step(camera_looking(0, {}), render, 1, 1.0 / 30, false);
    // The identity is expected of a step that continues the history, so a reset here would make
    // the comparison meaningless.
    ASSERT_FALSE(step.reset);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(step.reprojection[i], identity_matrix()[i], 1e-9) << i;
    EXPECT_FLOAT_EQ(step.delta_seconds, 1.0f / 30);
    EXPECT_NEAR(step.depth.near, 0.5f, 1e-4);
    EXPECT_NEAR(step.depth.far, 100.0f, 1e-2);
    // P[1][1] is 1, the cotangent of half of 90 degrees, so the tangent is 1 too.
    EXPECT_NEAR(step.depth.tan_half_vertical, 1.0f, 1e-6);
    // Goes the other way, from the depth conversion back to the planes. The far plane hangs on the
    // small difference between 1.00503 and 1, where float rounding weighs more, hence the wider
    // tolerance.
    const NearFar planes = near_far_of(device_to_view_depth(step.depth, render));
    EXPECT_NEAR(planes.near, 0.5f, 1e-4);
    EXPECT_NEAR(planes.far, 100.0f, 0.05);
}

TEST(FsrConstantsTest, SizesGivePhasesFactorsAndMips) {
    const VkExtent2D render{1280, 720}, output{1920, 1080};
    // Eight phases times the square of the upscale ratio: 8 * 1.5 * 1.5 = 18.
    EXPECT_EQ(jitter_phase_count(render, output), 18);
    CameraStep step;
    step.reset = true;
    const FsrConstants c = fsr_constants(step, render, output, {}, true);
    EXPECT_NEAR(c.downscale_factor[0], 0.667f, 1e-3);
    EXPECT_NEAR(c.downscale_factor[1], 0.667f, 1e-3);
    // A reset starts the frame index at 0, and otherwise it is one more than in the constants of
    // the previous run, which are the fourth argument.
    EXPECT_EQ(c.frame_index, 0);
    step.reset = false;
    EXPECT_EQ(fsr_constants(step, render, output, {.frame_index = 4}, true).frame_index, 5);
    // The count is the whole part of log2 of the longer side: 10 for 1280 and 0 for 1. For 8192 it
    // would be 13, but the count stops at 12.
    EXPECT_EQ(pyramid_mip_count({1280, 720}), 10u);
    EXPECT_EQ(pyramid_mip_count({1, 1}), 0u);
    EXPECT_EQ(pyramid_mip_count({8192, 8192}), 12u);
    // One workgroup covers 64 x 64 pixels, rounded up: 1280 / 64 = 20 and 720 / 64 = 11.25, so 12.
    EXPECT_EQ(pyramid_constants(render).workgroups, 20u * 12u);
    EXPECT_FLOAT_EQ(sharpen_constants(1.0f, output).strength, 1.0f);
    EXPECT_FLOAT_EQ(sharpen_constants(0.5f, output).strength, 0.5f);
}

// The jitter in pixels is how far the projection moves the picture along its columns and down its
// rows; where a row lies follows from the window origin, as the motion passes map it.
TEST(FsrConstantsTest, TheJitterFollowsThePicturesRowsForBothOrigins) {
    const VkExtent2D render{1280, 720}, output{1920, 1080};
    const float jx = 0.6f / 1280, jy = 0.8f / 720;  // NDC: 0.3 and 0.4 pixels
    CameraBlock camera = camera_looking(0, {0, 0, 0});
    camera.f[16 + 2] = jx;  // P[0][2] and P[1][2], over P[3][2] = -1
    camera.f[16 + 6] = jy;
    CameraStep step;
    step.jitter = projection_jitter(camera, render);
    // The jitter is the projection's entry divided by P[3][2] = -1, so its sign is the opposite of
    // what was written into the block.
    ASSERT_NEAR(step.jitter.y, -jy, 1e-9);
    // A point straight ahead lands at NDC (jitter x, jitter y); without the jitter at the centre.
    const auto column = [&](float x) { return (x + 1) * 0.5f * float(render.width); };
    const auto row = [&](float y, bool upper_left) {
        // With an upper-left origin NDC y = 1 is row 0, and with a lower-left origin y = -1 is, so
        // the same jitter moves the picture in opposite row directions.
        return (upper_left ? 1 - y : 1 + y) * 0.5f * float(render.height);
    };
    for (const bool upper_left : {true, false}) {
        const FsrConstants c = fsr_constants(step, render, output, {}, upper_left);
        // The expected column offset is -0.3 pixels for both origins. The row offset is +0.4 for
        // the upper-left origin and -0.4 for the lower-left one.
        EXPECT_NEAR(c.jitter_offset[0], column(step.jitter.x) - column(0), 1e-4) << upper_left;
        EXPECT_NEAR(c.jitter_offset[1], row(step.jitter.y, upper_left) - row(0, upper_left), 1e-4)
            << (upper_left ? "upper-left origin" : "lower-left origin");
    }
}

TEST(FsrConstantsTest, TheLanczosTableRunsFromOneToZero) {
    const auto table = lanczos_table();
    // 32767 is 1.0 in a signed normalized 16-bit texel.
    EXPECT_EQ(table[0], 32767);
    EXPECT_EQ(table[127], 0);
    EXPECT_LT(*std::min_element(table.begin(), table.end()), 0);  // the negative lobe
}

TEST(ConstantRingTest, BlocksStartOnTheAlignmentAndWrapBeforeTheEnd) {
    ConstantRingCursor ring(64);  // the device's alignment is raised to 256
    EXPECT_EQ(ring.alignment(), 256u);
    EXPECT_EQ(ring.place(148), 0u);
    // 148 bytes take up a whole step of 256, so the next block starts there and not at 148.
    EXPECT_EQ(ring.place(24), 256u);
    VkDeviceSize last = 0;
    // The loop starts at 512, so its last block lies at 512 + 253 * 256 = 65280. The next step
    // would be 65536, and the cursor goes back to 0 instead.
    for (int i = 0; i < 254; ++i)
        last = ring.place(80);
    EXPECT_EQ(last, 65280u);  // the last place whose binding still fits
    EXPECT_EQ(ring.place(16), 0u);
    // An alignment above 256 is kept as it is, so the blocks lie 1024 apart.
    ConstantRingCursor wide(1024);
    EXPECT_EQ(wide.place(148), 0u);
    EXPECT_EQ(wide.place(148), 1024u);
}

TEST(FixedOutputTest, KeepsItsSizeWhileTheGameLowersItsOwn) {
    // One object takes this whole sequence, and what it answers depends on the size it chose
    // before.
    FixedOutput fixed;
    EXPECT_EQ(fixed.choose({2560, 1440}, 1, 0, true).width, 2560u);
    EXPECT_EQ(fixed.choose({1920, 1080}, 1, 1, true).width, 2560u);
    // Without blits a result of another size could not be brought back into the scene, so the kept
    // size is given up.
    EXPECT_EQ(fixed.choose({1920, 1080}, 1, 1, false).width, 1920u) << "no blits";
    EXPECT_EQ(fixed.choose({3840, 2160}, 1, 2, true).width, 3840u);
    EXPECT_EQ(fixed.choose({3840, 1600}, 1, 3, true).height, 1600u) << "another aspect";
    // 1920 x 800 has the same 2.4 aspect as the 3840 x 1600 before it, so it is the changed
    // picture scale alone that lets the size drop.
    EXPECT_EQ(fixed.choose({1920, 800}, 2, 4, true).width, 1920u) << "another picture scale";
    EXPECT_EQ(FixedOutput(0).choose({1920, 1080}, 1, 0, true).width, 1920u);
    FixedOutput test(1050);
    EXPECT_EQ(test.choose({1000, 500}, 1, 0, true).width, 500u);
    EXPECT_EQ(test.choose({1000, 500}, 1, 120, true).width, 1000u);
    // The window is wider than the game's picture but lower, 700 against 720, and the game's size
    // is kept. The same happens when no window size is known.
    EXPECT_EQ(natural_output_size({1280, 720}, VkExtent2D{1920, 700}).width, 1280u);
    EXPECT_EQ(natural_output_size({1280, 720}, std::nullopt).width, 1280u);
}

constexpr VkFormatFeatureFlags sampled_storage =
    VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT;

// A device is refused at the first thing FSR 3.1's images need that it lacks, and says which.
TEST(FsrDeviceTest, TheFirstFormatWithoutStorageImagesIsNamed) {
    struct Row {
        const char* name;
        // VK_FORMAT_UNDEFINED stands for a device that lacks nothing, as no image has that format.
        VkFormat lacking = VK_FORMAT_UNDEFINED;
        VkFormatFeatureFlags lacked = 0;
        std::optional<std::string> refusal;
    };
    // The refusals print the VkFormat number: 9 is VK_FORMAT_R8_UNORM and 76 is
    // VK_FORMAT_R16_SFLOAT. A missing sampling bit gives the same text as a missing storage bit,
    // because both are asked for together.
    const Row rows[] = {
        {.name = "everything"},
        {.name = "R8_UNORM without storage",
         .lacking = VK_FORMAT_R8_UNORM,
         .lacked = VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT,
         .refusal = "no storage images of format 9"},
        {.name = "R16_SFLOAT without sampling",
         .lacking = VK_FORMAT_R16_SFLOAT,
         .lacked = VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT,
         .refusal = "no storage images of format 76"},
        {.name = "the Lanczos table's format is not asked",
         .lacking = VK_FORMAT_R16_SNORM,
         .lacked = sampled_storage},
        {.name = "R32_UINT without atomics",
         .lacking = VK_FORMAT_R32_UINT,
         .lacked = VK_FORMAT_FEATURE_STORAGE_IMAGE_ATOMIC_BIT,
         .refusal = "no image atomics on R32_UINT"},
    };
    for (const Row& row : rows) {
        const auto features = [&](VkFormat format) {
            const VkFormatFeatureFlags all =
                sampled_storage | VK_FORMAT_FEATURE_STORAGE_IMAGE_ATOMIC_BIT;
            // Takes the row's bits from one format and leaves the others complete, so a refusal
            // can have one cause.
            return format == row.lacking ? all & ~row.lacked : all;
        };
        EXPECT_EQ(fsr_refusal(true, true, features), row.refusal) << row.name;
    }
    // With every format feature present, the two flags are the only possible reason to refuse: the
    // first is push descriptors, the second storage writes without a format.
    const auto everything = [](VkFormat) { return ~VkFormatFeatureFlags{0}; };
    EXPECT_EQ(fsr_refusal(false, true, everything), "the device has no VK_KHR_push_descriptor");
    EXPECT_EQ(fsr_refusal(true, false, everything),
              "the device has no shaderStorageImageWriteWithoutFormat");
}

// The result goes back into the scene by a copy, a nearest blit at equal sizes (no filtering
// asked) or a linear blit down; without what Vulkan's blit needs nothing is copied back.
TEST(FsrCopyBackTest, EqualSizesAskNoFiltering) {
    constexpr VkFormatFeatureFlags dst = VK_FORMAT_FEATURE_BLIT_DST_BIT,
                                   src = VK_FORMAT_FEATURE_BLIT_SRC_BIT,
                                   linear = VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT;
    struct Row {
        const char* name;
        bool same_size, same_format;
        // What the format of the scene's image supports as the target of the blit, and what the
        // format of the result supports as its source.
        VkFormatFeatureFlags scene, result;
        CopyBack how;
    };
    // A plain copy needs no blit features, so the first row passes with none. It cannot scale,
    // though, so equal formats at different sizes still take the linear blit. The filter bit
    // counts on the source, where Vulkan requires it, and the last row gives the scene the source
    // bit instead of the target bit.
    const Row rows[] = {
        {"equal sizes and formats", true, true, 0, 0, CopyBack::copy},
        {"equal sizes, RGBA16F", true, false, dst, src, CopyBack::nearest_blit},
        {"equal sizes, no blit into the scene", true, false, 0, src, CopyBack::none},
        {"larger, filtered", false, false, dst, src | linear, CopyBack::linear_blit},
        {"larger, in the scene's format", false, true, dst, src | linear, CopyBack::linear_blit},
        {"larger, not filtered", false, false, dst, src, CopyBack::none},
        {"larger, no blit into the scene", false, false, src, src | linear, CopyBack::none},
    };
    for (const Row& row : rows)
        EXPECT_EQ(copy_back(row.same_size, row.same_format, row.scene, row.result), row.how)
            << row.name;
}

}  // namespace
}  // namespace ks::gfx::vk
