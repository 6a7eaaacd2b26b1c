#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iostream>
#include <vector>

#include "core/trace.h"
#include "gfx/vulkan/upscale/fsr4.h"
#include "gfx/vulkan/upscale/fsr_upscaler.h"
#include "tests/runtime/gfx/vulkan/memory/on_gpu/gpu_fixture.h"
#include "tests/runtime/gfx/vulkan/upscale/passes/bilinear_passes.h"
#include "tests/runtime/gfx/vulkan/upscale/stand_in/stand_in.h"
#include "tests/runtime/gfx/vulkan/upscale/stand_in/stand_in_names.h"
#include "tests/support/places.h"

namespace ks::gfx::vk {
namespace {

// Both axes scale by 2, which has to agree with the `picture_scale` of 2 in `scene`.
constexpr VkExtent2D render{64, 36}, picture{128, 72};
// Used twice: as the clear value of the depth image and as the z of the CPU reprojection in
// `expect_camera_motion`. The two must stay equal or the expected vectors no longer fit. With the
// projection below it is a surface about 0.995 in front of the camera.
constexpr float scene_depth = 0.5f;

float half_to_float(std::uint16_t bits) { return float(std::bit_cast<_Float16>(bits)); }

// A view-projection of rows: a depth-0-to-1 perspective, the camera moved by (`x`, `y`).
CameraBlock camera_at(float x, float y = 0) {
    // The block is filled as matrices of 16 floats in rows: view from 0, projection from 16,
    // view-projection from 32. Elements 51 and 55 end the first two rows of the fourth group and
    // carry the position.
    CameraBlock camera;
    const float n = 0.5f, f = 100;
    // The camera looks down -z and w is the distance d, so depth is f/(f-n) * (1 - n/d): 0 at d =
    // 0.5 and 1 at d = 100.
    const float projection[16] = {1, 0, 0,  0, 0, 1, 0, 0, 0, 0, f / (n - f), n * f / (n - f),
                                  0, 0, -1, 0};
    for (int i = 0; i < 4; ++i)
        camera.f[5 * i] = 1;  // view: the identity, looking down -z
    std::copy(std::begin(projection), std::end(projection), camera.f.begin() + 16);
    std::copy(std::begin(projection), std::end(projection), camera.f.begin() + 32);
    // Multiplying by a translation on the right changes nothing but the last column, so one
    // element per row is adjusted. For x = 0.05 element 35 becomes -0.05; the w row stays as it
    // was because its first two entries are 0.
    for (int r = 0; r < 4; ++r)  // times a translation by -x, -y
        camera.f[32 + 4 * r + 3] -= projection[4 * r] * x + projection[4 * r + 1] * y;
    // The position is stored apart from the matrices; the vendor test reads it back as
    // `script.position[0]`.
    camera.f[51] = x;
    camera.f[55] = y;
    return camera;
}

// The scene, the compiler and the current upscaler. The tests replace `upscaler` freely, while the
// images and the compiler last for the whole test.
class FsrRun : public test::GpuTest {
protected:
    void SetUp() override {
        // The base goes first: the device, allocator and stream used below come from it.
        GpuTest::SetUp();
        compiler = *ShaderCompiler::load(ks::test::build_folder() / "bin/libks_glslang.so");
        // Transfer source is among the usages because the sharpening test reads this image back;
        // the depth image is never read and does without it.
        colour = std::make_unique<Image>(
            device(), allocator(),
            ImageInfo{.format = VK_FORMAT_R32G32B32A32_SFLOAT,
                      .extent = {render.width, render.height, 1},
                      .usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                               VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                      .texel_bytes = 16});
        depth = std::make_unique<Image>(
            device(), allocator(),
            ImageInfo{.format = VK_FORMAT_D32_SFLOAT,
                      .extent = {render.width, render.height, 1},
                      .usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT});
        fill_scene();
    }
    void TearDown() override {
        // Submitted frames may still use the images and the upscaler's resources, so the GPU has
        // to be idle before anything is destroyed. The upscaler goes before the two images it was
        // run on.
        stream().wait_all();
        upscaler.reset();
        colour.reset();
        depth.reset();
        stream().wait_all();
        GpuTest::TearDown();
    }

    std::unique_ptr<FsrUpscaler> make(FsrPassSource passes, float sharpness = 0) {
        // The upscaler gets the addresses of the fixture's `exported_` fields, so what it
        // publishes can be checked after a run. A sharpness of 0 makes `output` the result, a
        // positive one `sharpened`.
        return std::make_unique<FsrUpscaler>(
            device(), allocator(), stream(), *compiler, std::move(passes),
            FsrSettings{.sharpness = sharpness, .mode = 2},
            UpscalerExports{&exported_w, &exported_h, &exported_phases, {}});
    }

    // A colour that changes across the image in both directions, and one depth everywhere.
    void fill_scene() {
        // Red and green are smooth ramps, while blue jumps between neighbours: 0, 0.7, 0.3 for the
        // first three texels of row 0. A sample that is off by a fraction of a texel therefore
        // shows clearly in blue.
        std::vector<float> texels;
        for (std::uint32_t y = 0; y < render.height; ++y)
            for (std::uint32_t x = 0; x < render.width; ++x)
                texels.insert(texels.end(), {float(x) / render.width, float(y) / render.height,
                                             float((x * 7 + y * 3) % 11) / 10, 1.0f});
        // Kept as the reference that `bilinear` samples.
        scene_texels = texels;
        Buffer upload = Buffer::create(device(), allocator(), texels.size() * 4,
                                       VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
        std::memcpy(upload.mapped(), texels.data(), texels.size() * 4);
        VkCommandBuffer cmd = stream().outside_pass();
        colour->change_layout(cmd, ImageLayout::transfer_destination);
        const VkBufferImageCopy region{.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                                       .imageExtent = {render.width, render.height, 1}};
        device().calls().vkCmdCopyBufferToImage(cmd, upload.handle(), colour->handle(),
                                                VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
        depth->change_layout(cmd, ImageLayout::transfer_destination);
        const VkClearDepthStencilValue value{scene_depth, 0};
        const VkImageSubresourceRange range{VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, 1};
        device().calls().vkCmdClearDepthStencilImage(
            cmd, depth->handle(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &value, 1, &range);
        // The upload buffer is local and is destroyed on return, so the copy must have finished by
        // then.
        stream().wait_all();
    }

    // The texels of an image in the general layout.
    std::vector<std::byte> read(Image& image, std::uint32_t texel_bytes) {
        const VkExtent3D extent = image.info().extent;
        // The cast comes first so that the whole product is computed in 64 bits. `texel_bytes`
        // must be the true texel size of the image's format, since the copy writes that much
        // whatever is passed.
        const VkDeviceSize size = VkDeviceSize(extent.width) * extent.height * texel_bytes;
        Buffer buffer =
            Buffer::create(device(), allocator(), size, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
        VkCommandBuffer cmd = stream().outside_pass();
        // The image gets its earlier layout back after the copy, so reading it between two runs
        // does not disturb the next one. An image whose layout is still undefined cannot be read
        // this way.
        const ImageLayout was = image.layout();
        image.change_layout(cmd, ImageLayout::transfer_source);
        const VkBufferImageCopy region{.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                                       .imageExtent = extent};
        device().calls().vkCmdCopyImageToBuffer(
            cmd, image.handle(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer.handle(), 1, &region);
        image.change_layout(cmd, was);
        // The barrier makes the copied bytes visible to the host and the wait makes sure they have
        // been written; the mapped memory may be read only after both.
        stream().barrier_to_host();
        stream().wait_all();
        std::vector<std::byte> bytes(size);
        std::memcpy(bytes.data(), buffer.mapped(), size);
        return bytes;
    }

    // What a linear, clamp-to-edge sample of the scene gives at `uv`.
    std::array<float, 4> bilinear(float u, float v) const {
        // Texel centres lie at half positions, hence the 0.5. Picture column 1 has u = 1.5/128, so
        // x = 0.25: three quarters of texel 0 and one quarter of texel 1.
        const float x = u * render.width - 0.5f, y = v * render.height - 0.5f;
        // Floor, not truncation, because x is negative at the edge: picture column 0 gives x =
        // -0.25, so x0 = -1 and fx = 0.75. The clamp then turns texel -1 into texel 0 and both
        // samples are the edge texel.
        const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
        const float fx = x - x0, fy = y - y0;
        auto at = [&](int tx, int ty, int c) {
            tx = std::clamp(tx, 0, int(render.width) - 1);
            ty = std::clamp(ty, 0, int(render.height) - 1);
            return scene_texels[(ty * render.width + tx) * 4 + c];
        };
        std::array<float, 4> out{};
        for (int c = 0; c < 4; ++c)
            out[c] = (at(x0, y0, c) * (1 - fx) + at(x0 + 1, y0, c) * fx) * (1 - fy) +
                     (at(x0, y0 + 1, c) * (1 - fx) + at(x0 + 1, y0 + 1, c) * fx) * fy;
        return out;
    }

    // Time follows the frame number at 60 frames a second, so frame 1 is at 1/60 s, the same step
    // the tests hand to their own `CameraHistory`.
    FsrScene scene(std::int64_t frame, float camera_x, float camera_y = 0, bool upper_left = true) {
        return {.colour = *colour,
                .depth = *depth,
                .scaled_size = picture,
                .picture_scale = 2,
                .camera = camera_at(camera_x, camera_y),
                .game_frame = frame,
                .seconds = frame / 60.0,
                .upper_left = upper_left};
    }

    // Two frames with the bilinear passes, the scene drawn again for the second; what they printed.
    std::string run_two(const FsrScene& first, const FsrScene& second) {
        // A new upscaler for each call, so the first run has no history and the second has exactly
        // one frame of it.
        upscaler = make(test::bilinear_passes);
        testing::internal::CaptureStdout();
        upscaler->run(first);
        // A run writes its picture back into the scene's colour; without drawing the scene again
        // the second frame would start from the first one's result.
        fill_scene();
        upscaler->run(second);
        stream().wait_all();
        // The runtime's messages sit in its own buffer; they must be flushed before the capture
        // ends or they would be missing from the text.
        core::stdout_buffer_flush();
        const std::string printed = testing::internal::GetCapturedStdout();
        if (messages())
            std::cout << printed;
        return printed;
    }

    // The motion vectors of the last run against the reprojection of the camera's step computed
    // here: in the picture's UV units, its rows from the top or, with the lower-left origin, from
    // the bottom. The first pixel's vector, for the callers to see that it moved.
    std::array<double, 2> expect_camera_motion(const CameraStep& step, bool upper_left) {
        // Four bytes a texel: two half floats, x then y.
        const std::vector<std::byte> motion = read(*upscaler->image(fsr_image::motion_vectors), 4);
        const auto* halves = reinterpret_cast<const std::uint16_t*>(motion.data());
        std::array<double, 2> first{};
        for (std::uint32_t y = 0; y < render.height; ++y)
            for (std::uint32_t x = 0; x < render.width; ++x) {
                // The pixel's centre in normalised device coordinates: column 0 of 64 gives 2 *
                // 0.5 / 64 - 1 = -0.984.
                const double ndc_x = 2 * (x + 0.5) / render.width - 1;
                const double down = 1 - 2 * (y + 0.5) / render.height;
                // Row 0 is the top (0.972) with the upper-left origin and the bottom (-0.972) with
                // the lower-left one.
                const double ndc_y = upper_left ? down : -down;
                const double in[4] = {ndc_x, ndc_y, scene_depth, 1};
                // The pixel's place in the frame before, still homogeneous; it has to be divided
                // by its w before it is compared.
                double q[4] = {};
                for (int r = 0; r < 4; ++r)
                    for (int c = 0; c < 4; ++c)
                        q[r] += step.reprojection[4 * r + c] * in[c];
                // A vector points from where the pixel is now to where it was. Device coordinates
                // span 2 and UV spans 1, hence the half. A camera step of 0.05 to the right at
                // distance 0.995 gives about +0.025, or 1.6 of the 64 columns.
                const double mx = (q[0] / q[3] - ndc_x) * 0.5;
                // V grows downwards from the top with the upper-left origin, against device y, and
                // along with it otherwise, so the difference changes sign. A camera step of 0.04
                // upwards gives about -0.02 for the first and +0.02 for the second.
                const double my = (ndc_y - q[1] / q[3]) * 0.5 * (upper_left ? 1 : -1);
                EXPECT_NEAR(half_to_float(halves[(y * render.width + x) * 2]), mx, 1e-3)
                    << x << "," << y;
                EXPECT_NEAR(half_to_float(halves[(y * render.width + x) * 2 + 1]), my, 1e-3)
                    << x << "," << y;
                if (x == 0 && y == 0)
                    first = {mx, my};
                // Stops at the first mismatch instead of reporting thousands of pixels. The check
                // sees any earlier failure of the test too, in which case just the first pixel is
                // compared; its vector is already stored by then.
                if (testing::Test::HasFailure())
                    return first;
            }
        return first;
    }

    // Declared before `upscaler`, so it is destroyed after the object that was built with it.
    std::unique_ptr<ShaderCompiler> compiler;
    std::unique_ptr<Image> colour, depth;
    std::unique_ptr<FsrUpscaler> upscaler;
    std::vector<float> scene_texels;
    // Start values that a successful run must overwrite: the tests expect 64 and 32 here, and 36
    // for the height.
    std::int32_t exported_w = -1, exported_phases = -1;
    std::uint32_t exported_h = 0;
};

TEST_F(FsrRun, TakesTheSceneToThePictureScaleWithCameraMotion) {
    const std::string printed = run_two(scene(0, 0), scene(1, 0.05f));
    // An assertion, not an expectation: the result and the images dereferenced below exist only
    // once the upscaler is ready.
    ASSERT_EQ(upscaler->state(), 1) << printed;
    EXPECT_NE(printed.find("nvn_vk_fsr: FSR 3.1.4 ready (9 compute pipelines"), std::string::npos);
    EXPECT_NE(printed.find("resources for 64x36, output 128x72 (in the scene's format): 25 of 25"),
              std::string::npos)
        << printed;
    EXPECT_EQ(upscaler->counters().resets, 1);  // the first run only
    EXPECT_EQ(exported_w, 64);
    EXPECT_EQ(exported_h, 36u);
    EXPECT_EQ(exported_phases, 32);  // trunc(8 x 2^2 + 0.5)

    // The picture: the scene sampled bilinearly at the picture's size.
    ASSERT_EQ(upscaler->result_number(), fsr_image::output);
    Image& result = *upscaler->result();
    ASSERT_EQ(result.info().extent.width, picture.width);
    // 16 bytes a texel, as the output takes the scene's format of four 32-bit floats.
    const std::vector<std::byte> pixels = read(result, 16);
    const auto* values = reinterpret_cast<const float*>(pixels.data());
    for (std::uint32_t y = 0; y < picture.height; ++y)
        for (std::uint32_t x = 0; x < picture.width; ++x) {
            const auto want = bilinear((x + 0.5f) / picture.width, (y + 0.5f) / picture.height);
            for (int c = 0; c < 4; ++c)
                ASSERT_NEAR(values[(y * picture.width + x) * 4 + c], want[c], 2e-3)
                    << x << "," << y << " channel " << c;
        }

    // The motion vectors: the camera moved right, so every pixel was further right before.
    CameraHistory history;
    // A second history, fed the same cameras, frame numbers and times as the two runs. The result
    // of this first step is dropped; it merely supplies the previous camera for the next one.
    history.step(camera_at(0), render, 0, 0, true);
    const CameraStep step = history.step(camera_at(0.05f), render, 1, 1 / 60.0, false);
    ASSERT_FALSE(step.reset);
    EXPECT_GT(expect_camera_motion(step, true)[0], 0.001) << "the camera moved";
    const std::vector<std::byte> motion = read(*upscaler->image(fsr_image::motion_vectors), 4);
    const auto* halves = reinterpret_cast<const std::uint16_t*>(motion.data());

    // The vectors reached the accumulate pass through the first: kept at the output size.
    const std::vector<std::byte> kept = read(*upscaler->image(fsr_image::upscaled_colour), 8);
    const auto* kept_halves = reinterpret_cast<const std::uint16_t*>(kept.data());
    EXPECT_NEAR(half_to_float(kept_halves[0]), half_to_float(halves[0]), 1e-6);
    EXPECT_EQ(half_to_float(kept_halves[3]), 1.0f);
}

// A camera that moves up: with the upper-left origin the picture's content moves down its rows, so
// each pixel was higher (a smaller row) a frame before; with the lower-left one, whose first row
// is the bottom, it was at a larger row.
TEST_F(FsrRun, TheCameraPassFollowsTheWindowOrigin) {
    for (const bool upper_left : {true, false}) {
        SCOPED_TRACE(upper_left ? "upper-left origin" : "lower-left origin");
        const std::string printed =
            run_two(scene(0, 0, 0, upper_left), scene(1, 0.02f, 0.04f, upper_left));
        ASSERT_EQ(upscaler->state(), 1) << printed;
        CameraHistory history;
        history.step(camera_at(0), render, 0, 0, true);
        const CameraStep step = history.step(camera_at(0.02f, 0.04f), render, 1, 1 / 60.0, false);
        const std::array<double, 2> first = expect_camera_motion(step, upper_left);
        EXPECT_GT(first[0], 0.001);
        if (upper_left)
            EXPECT_LT(first[1], -0.001) << "was higher: a smaller row";
        else
            EXPECT_GT(first[1], 0.001) << "was higher: a larger row from the bottom";
        // Each origin gets its own upscaler; the old one is released here, with the GPU idle,
        // before `run_two` builds the next.
        stream().wait_all();
        upscaler.reset();
    }
}

// FSR 4 from the stand-in runtime, which paints its output: the run hands it the scene, takes its
// picture, and prepares frame generation first. A vendor that fails leaves the frame to the passes.
TEST_F(FsrRun, AVendorTakesThePlaceOfThePassesAndFailsBackInTheSameFrame) {
    TempFolder folder = *TempFolder::create("ks-fsr-vendor-");
    ASSERT_TRUE(copy_file_over(KS_STAND_IN, folder / "stand_in_loader.so"));
    ASSERT_TRUE(write_file(folder / "stand_in_upscaler.so", {}));
    ASSERT_TRUE(write_file(folder / "stand_in_generator.so", {}));
    // Opens the same copied file that the folder offers to the runtime. A library loaded twice
    // from one file has one set of globals, so the settings written to `script` reach the runtime
    // and its records can be read here. `script` points into this library, which must stay loaded
    // as long as it is used.
    const platform::Library loader =
        *platform::Library::open((folder / "stand_in_loader.so").string());
    StandInScript& script = *loader.symbol<StandInScript>("stand_in");
    script.version_count = 1;
    script.ids[0] = 40;
    script.names[0] = "4.0.0";
    script.paint = true;
    const float painted[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    std::copy(std::begin(painted), std::end(painted), script.colour);

    AmdRuntime runtime(test::stand_in_amd, {folder.path()});
    VendorDevice vendor_device = VendorDevice::of(device(), stream());
    // Overrides what was found for the real device, so the vendor path is taken on other GPUs as
    // well.
    vendor_device.vendor_id = amd_vendor;
    vendor_device.made_for_fsr4 = true;
    // A scene colour in a format AMD's interface names, one colour throughout.
    Image half_colour(
        device(), allocator(),
        ImageInfo{.format = VK_FORMAT_R16G16B16A16_SFLOAT,
                  .extent = {render.width, render.height, 1},
                  .usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                           VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                  .texel_bytes = 8});
    // Differs from the painted colour in red, green and blue, so the result tells whether the
    // vendor or the passes drew it.
    const float scene_colour[4] = {0.125f, 0.375f, 0.625f, 1.0f};
    const auto fill = [&] {
        VkCommandBuffer cmd = stream().outside_pass();
        half_colour.change_layout(cmd, ImageLayout::transfer_destination);
        VkClearColorValue value{};
        std::copy(std::begin(scene_colour), std::end(scene_colour), value.float32);
        const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        device().calls().vkCmdClearColorImage(
            cmd, half_colour.handle(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &value, 1, &range);
    };
    // Fills the colour again before each frame, as a run may have written to it, and takes the
    // rest of the scene from `scene`.
    const auto half_scene = [&](std::int64_t frame, float camera_x) {
        fill();
        FsrScene s = scene(frame, camera_x);
        return FsrScene{.colour = half_colour,
                        .depth = s.depth,
                        .scaled_size = s.scaled_size,
                        .picture_scale = s.picture_scale,
                        .camera = s.camera,
                        .game_frame = frame,
                        .seconds = s.seconds};
    };
    // Every texel of the result, as floats.
    const auto result_texels = [&] {
        const std::vector<std::byte> pixels = read(*upscaler->result(), 8);
        const auto* halves = reinterpret_cast<const std::uint16_t*>(pixels.data());
        std::vector<float> values(pixels.size() / 2);
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = half_to_float(halves[i]);
        return values;
    };
    {
        // The upscaler is given pointers to these two and is itself a fixture member that outlives
        // this block, so it is reset at the block's end, before they are destroyed.
        Fsr4Upscaler fsr4(runtime, vendor_device);
        FrameGeneration generation(runtime, vendor_device);
        upscaler = make(test::bilinear_passes);
        upscaler->use_vendor(&fsr4);
        upscaler->use_frame_generation(&generation, [] {
            return WindowPicture{.size = picture, .format = VK_FORMAT_B8G8R8A8_UNORM};
        });
        testing::internal::CaptureStdout();
        upscaler->run(half_scene(0, 0));
        upscaler->run(half_scene(1, 0.05f));
        stream().wait_all();
        core::stdout_buffer_flush();
        std::string printed = testing::internal::GetCapturedStdout();
        if (messages())
            std::cout << printed;
        ASSERT_NE(printed.find("nvn_vk_fsr4: FSR 4.0.0 ready"), std::string::npos) << printed;
        ASSERT_EQ(printed.find("is off"), std::string::npos) << printed;
        EXPECT_EQ(upscaler->counters().vendor_frames, 2);
        EXPECT_EQ(script.render[0], render.width);
        EXPECT_EQ(script.upscale[0], picture.width);
        EXPECT_EQ(script.upscale[1], picture.height);
        // The vectors are in UV units and the vendor wants pixels: 0.025 * 64 is 1.6 pixels.
        EXPECT_EQ(script.motion_scale[0], float(render.width)) << "the vectors in UV units";
        EXPECT_FALSE(script.reset) << "the second frame keeps its history";
        EXPECT_EQ(script.prepares, 2);
        EXPECT_EQ(script.position[0], 0.05f) << "the camera of the second frame";
        EXPECT_EQ(generation.prepared_frame(), 1);
        const std::vector<float> values = result_texels();
        for (std::size_t i = 0; i < values.size(); ++i)
            ASSERT_EQ(values[i], painted[i % 4]) << "texel " << i / 4 << " channel " << i % 4;

        script.dispatch_result = 3;
        testing::internal::CaptureStdout();
        upscaler->run(half_scene(2, 0.05f));
        stream().wait_all();
        core::stdout_buffer_flush();
        printed = testing::internal::GetCapturedStdout();
        if (messages())
            std::cout << printed;
        EXPECT_NE(printed.find("nvn_vk_fsr4: FSR 4 is off, FSR 3.1 takes its place: an FSR 4 "
                               "frame failed (AMD's result 3)\n"),
                  std::string::npos)
            << printed;
        EXPECT_NE(printed.find("nvn_vk_fg: FSR frame generation is off: AMD's prepare pass failed "
                               "(AMD's result 3)\n"),
                  std::string::npos);
        // Still 2: the failed frame is not counted as a vendor frame.
        EXPECT_EQ(upscaler->counters().vendor_frames, 2);
        // The passes' bilinear upscale of one colour is that colour.
        const std::vector<float> passes = result_texels();
        for (std::size_t i = 0; i < passes.size(); ++i)
            ASSERT_NEAR(passes[i], scene_colour[i % 4], 1e-3)
                << "texel " << i / 4 << " channel " << i % 4;
        upscaler.reset();
        stream().wait_all();
    }
}

TEST_F(FsrRun, SharpensAndCopiesBackIntoTheScene) {
    upscaler = make(test::bilinear_passes, 1.0f);
    testing::internal::CaptureStdout();
    upscaler->run(scene(0, 0));
    stream().wait_all();
    core::stdout_buffer_flush();
    const std::string printed = testing::internal::GetCapturedStdout();
    if (messages())
        std::cout << printed;
    EXPECT_EQ(upscaler->result_number(), fsr_image::sharpened);
    // A run leaves the scene's colour ready to be sampled by what is drawn next.
    EXPECT_EQ(colour->layout(), ImageLayout::shader_read);
    // The scene holds the picture scaled back: smooth areas keep their colour.
    const std::vector<std::byte> back = read(*colour, 16);
    const auto* values = reinterpret_cast<const float*>(back.data());
    // A texel away from the edges. Red is a straight ramp there (20/64 = 0.3125) and survives
    // scaling up and down, while blue jumps between neighbours and would not, so it is not
    // compared.
    const std::uint32_t x = 20, y = 10;
    EXPECT_NEAR(values[(y * render.width + x) * 4], scene_texels[(y * render.width + x) * 4], 0.02);
    EXPECT_NEAR(values[(y * render.width + x) * 4 + 3], 1.0f, 1e-3);
}

// The passes' pipelines go through the renderer's pipeline cache; each run places the pass-timing
// mark and a checkpoint marker before and after each pass; the sharpness may change between runs
// and the next run follows it.
TEST_F(FsrRun, RunsUseTheRenderersCacheMarksAndTheSharpnessOfTheMoment) {
    // Static because the replacement below must be a plain function pointer: a lambda that
    // captured these would not convert to one.
    static PFN_vkCreateComputePipelines create = nullptr;
    static std::vector<VkPipelineCache> caches;
    auto& calls = const_cast<DeviceCalls&>(device().calls());
    // Saved before the entry is replaced, as the replacement calls through it. The table is
    // changed in place for all users of this device, so the entry is put back after the first run.
    create = calls.vkCreateComputePipelines;
    calls.vkCreateComputePipelines = [](VkDevice device, VkPipelineCache cache, std::uint32_t count,
                                        const VkComputePipelineCreateInfo* infos,
                                        const VkAllocationCallbacks* allocator,
                                        VkPipeline* pipelines) {
        caches.push_back(cache);
        return create(device, cache, count, infos, allocator, pipelines);
    };
    const VkPipelineCacheCreateInfo info{.sType = VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO};
    VkPipelineCache cache = VK_NULL_HANDLE;
    ASSERT_EQ(calls.vkCreatePipelineCache(device().handle(), &info, nullptr, &cache), VK_SUCCESS);
    CheckpointRing ring;
    int marks = 0;
    upscaler = make(test::bilinear_passes);
    // The hooks refer to local objects, which have to stay alive during the runs that use them.
    upscaler->use_hooks({.cache = cache, .pass_mark = [&] { ++marks; }, .checkpoints = &ring});
    upscaler->run(scene(0, 0));
    stream().wait_all();
    calls.vkCreateComputePipelines = create;
    // One entry for each creation call, so this checks the number of calls and the cache passed to
    // them together.
    EXPECT_EQ(caches, std::vector<VkPipelineCache>(fsr_pass_count, cache));
    // Once for the run, not once for each pass.
    EXPECT_EQ(marks, 1);
    EXPECT_EQ(upscaler->result_number(), fsr_image::output);
    const std::uint32_t texel_bytes =
        upscaler->output_format() == VK_FORMAT_R32G32B32A32_SFLOAT ? 16 : 8;
    const std::vector<std::byte> plain = read(*upscaler->result(), texel_bytes);
    // The camera pass and the seven of the upscaler, each between two markers.
    EXPECT_EQ(ring.counter(), 2u * 8u);
    const std::optional<CheckpointRecord> first = ring.at(1);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->kind, CheckpointKind::upscaler_pass);
    EXPECT_EQ(first->stages[0], 0u);
    EXPECT_EQ(ring.at(16)->kind, CheckpointKind::end);
    EXPECT_EQ(ring.at(16)->stages[0], 7u);

    upscaler->set_sharpness(1.0f);
    upscaler->run(scene(1, 0));
    stream().wait_all();
    EXPECT_EQ(upscaler->result_number(), fsr_image::sharpened);
    // The newest record closes the last pass that ran, which is now the sharpening.
    EXPECT_EQ(ring.at(ring.counter())->stages[0], std::uint64_t(sharpen_pass));
    EXPECT_NE(read(*upscaler->result(), texel_bytes), plain) << "sharpened at once";
    upscaler->set_sharpness(0);
    upscaler->run(scene(2, 0));
    stream().wait_all();
    EXPECT_EQ(upscaler->result_number(), fsr_image::output);
    calls.vkDestroyPipelineCache(device().handle(), cache, nullptr);
}

// A scene so small that the luma pyramid has fewer levels than the passes bind: the missing ones
// bind its last level instead of views of levels the image lacks.
TEST_F(FsrRun, ASmallSceneBindsThePyramidsLastLevel) {
    const auto image = [&](VkFormat format, VkImageUsageFlags usage) {
        return std::make_unique<Image>(
            device(), allocator(),
            ImageInfo{.format = format, .extent = {12, 8, 1}, .usage = usage});
    };
    auto small_colour = image(VK_FORMAT_R32G32B32A32_SFLOAT,
                              VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT);
    auto small_depth =
        image(VK_FORMAT_D32_SFLOAT, VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT);
    VkCommandBuffer cmd = stream().outside_pass();
    // The images only change layout and are never filled, so the test checks sizes and bindings
    // but no pixel values.
    small_colour->change_layout(cmd, ImageLayout::shader_read);
    small_depth->change_layout(cmd, ImageLayout::shader_read);
    upscaler = make(test::bilinear_passes);
    testing::internal::CaptureStdout();
    upscaler->run({.colour = *small_colour,
                   .depth = *small_depth,
                   .scaled_size = VkExtent2D{24, 16},
                   .picture_scale = 2,
                   .camera = camera_at(0)});
    stream().wait_all();
    core::stdout_buffer_flush();
    const std::string printed = testing::internal::GetCapturedStdout();
    if (messages())
        std::cout << printed;
    // The pyramid starts at half the scene, 6 x 4, then 3 x 2 and 1 x 1: three levels.
    EXPECT_EQ(upscaler->image(fsr_image::luma_pyramid)->info().levels, 3u);  // 6 x 4
    EXPECT_EQ(upscaler->result()->info().extent.width, 24u);
    // The two small images are local, so the upscaler that ran on them goes first.
    upscaler.reset();
    stream().wait_all();
}

TEST_F(FsrRun, WithoutTheSourcesSaysOnceThatFsrIsOff) {
    upscaler = make(embedded_fsr_passes);
    int offs = 0;
    upscaler->on_off([&] { ++offs; });
    // A value left over from an earlier run, as it were; the 0 expected below then proves that
    // turning off wrote it.
    exported_w = 99;
    testing::internal::CaptureStdout();
    // Three frames, so a message or callback repeated on each one would show.
    for (int frame = 0; frame < 3; ++frame)
        upscaler->run(scene(frame, 0));
    core::stdout_buffer_flush();
    const std::string printed = testing::internal::GetCapturedStdout();
    // Searching backwards from position 0 matches only at the very start, so this asks whether the
    // text begins with the message.
    EXPECT_EQ(printed.rfind("nvn_vk_fsr: FSR is off: the FidelityFX shader sources were not built "
                            "in (27 of their 27 files missing",
                            0),
              0u)
        << printed;
    // The first "FSR is off" starts at index 12; searching from 20 skips it and finds nothing but
    // a repetition.
    EXPECT_EQ(printed.find("FSR is off", 20), std::string::npos) << "once";
    EXPECT_EQ(upscaler->state(), -1);
    EXPECT_EQ(offs, 1);
    EXPECT_EQ(exported_w, 0);
    EXPECT_EQ(upscaler->result(), nullptr);
}

TEST_F(FsrRun, APassThatDoesNotCompileTurnsFsrOff) {
    upscaler = make([] {
        FsrPassTexts texts = test::bilinear_passes();
        // One broken text among otherwise valid ones: the message has to name the pass at this
        // index, and one failure is enough to turn the whole upscaler off.
        texts[3] = "#version 450\nnot a shader\n";
        return Result<FsrPassTexts>(texts);
    });
    testing::internal::CaptureStdout();
    upscaler->run(scene(0, 0));
    core::stdout_buffer_flush();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("FSR pass ffx_fsr3upscaler_shading_change_pass.glsl"), std::string::npos)
        << printed;
    EXPECT_NE(printed.find("nvn_vk_fsr: FSR is off: a pass did not compile"), std::string::npos);
    EXPECT_EQ(upscaler->state(), -1);
}

}  // namespace
}  // namespace ks::gfx::vk
