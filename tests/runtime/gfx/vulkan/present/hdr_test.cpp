/*
 * Checks the HDR output from its numbers to its pixels: the levels and shader constants worked out
 * from the settings, the choice of colour class from display, options and surface, the pass that
 * draws the composed picture into an HDR target, and the raw read-back of an image. The first
 * tests need no GPU; a fake display stands in for the window. The pass tests share a fixture that
 * uploads four texels, draws, copies the target back and returns floats, which are compared with
 * the same curves computed on the CPU.
 */
#include "gfx/vulkan/present/hdr.h"

#include <gmock/gmock.h>

#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>

#include "core/trace.h"
#include "gfx/vulkan/memory/buffer.h"
#include "gfx/vulkan/present/hdr_pass.h"
#include "gfx/vulkan/present/hdr_shot.h"
#include "gfx/vulkan/stages/shader_compiler.h"
#include "tests/runtime/gfx/vulkan/images/on_gpu/image_fixture.h"
#include "tests/support/places.h"
#include "tests/support/support.h"

namespace ks::gfx::vk {
namespace {

using options::Hdr;
using options::HdrFormat;

TEST(HdrNumbers, WhitePeakPushedValuesAndHeadroom) {
    // For HDR10 the constants are parts of 10000 nits: white 200 gives 0.02 and top 1000 gives
    // 0.1. For scRGB the unit is 80 nits: 100 gives 1.25 and 1000 gives 12.5. Headroom is top over
    // white in eighths: 1000 / 200 * 8 = 40, with bit 30 added for the sRGB curve. A peak of 0
    // becomes 1000, and a peak below the white is raised to it, which leaves a headroom of 0.
    const struct {
        float paper_white, peak, desktop_white;
        bool srgb;
        ColourClass colour;
        float white, top, scale, pushed_top;
        std::int32_t headroom;
    } cases[] = {
        {200, 0, 80, false, ColourClass::hdr10, 200, 1000, 0.02f, 0.1f, 40},
        {200, 0, 80, true, ColourClass::hdr10, 200, 1000, 0.02f, 0.1f, 40 | 1 << 30},
        {0, 0, 200, false, ColourClass::hdr10, 200, 1000, 0.02f, 0.1f, 40},    // the desktop's
        {200, 150, 80, false, ColourClass::hdr10, 200, 200, 0.02f, 0.02f, 0},  // no headroom
        {100, 0, 80, false, ColourClass::scrgb, 100, 1000, 1.25f, 12.5f, 80},
        {80, 10000, 80, false, ColourClass::hdr10, 80, 10000, 0.008f, 1.0f, 1000},
        {200, 0, 80, false, ColourClass::sdr, 200, 1000, 200 / 80.0f, 12.5f, 0},
    };
    for (const auto& c : cases) {
        const HdrSettings settings{
            .paper_white = c.paper_white, .peak = c.peak, .srgb_curve = c.srgb};
        const HdrLevels levels = hdr_levels(settings, c.desktop_white);
        EXPECT_EQ(levels.white, c.white);
        EXPECT_EQ(levels.top, c.top);
        const HdrConstants pushed = hdr_constants(c.colour, settings, levels);
        // The pushed values are compared for the HDR classes alone; for SDR the levels and the
        // headroom of 0 are what counts.
        if (c.colour != ColourClass::sdr) {
            EXPECT_FLOAT_EQ(pushed.scale, c.scale);
            EXPECT_FLOAT_EQ(pushed.top, c.pushed_top);
            EXPECT_EQ(pushed.pq, c.colour == ColourClass::hdr10 ? 1 : 0);
            EXPECT_EQ(pushed.srgb, c.srgb ? 1 : 0);
        }
        EXPECT_EQ(hdr_headroom(c.colour, settings, levels), c.headroom) << c.paper_white;
    }
    // Out of their ranges, the white and the peak are automatic.
    options::gfx_options options;
    // Both are turned into 0, the value that asks for an automatic level: the table above shows a
    // white of 0 taking the desktop's and a peak of 0 becoming 1000.
    options.hdr_paper_white = 50;
    options.hdr_peak = 20000;
    const HdrSettings read = HdrSettings::from_options(options);
    EXPECT_EQ(read.paper_white, 0);
    EXPECT_EQ(read.peak, 0);
}

// A window whose display turns HDR on and off, and a surface that offers what the test says.
class FakeDisplay final : public SurfaceSource {
public:
    std::vector<std::string> instance_extensions() const override { return {}; }
    // No surface is made in these tests: the formats are handed to the output directly, and it
    // asks the display just for its HDR state.
    VkSurfaceKHR create(VkInstance, const InstanceCalls&) override { return VK_NULL_HANDLE; }
    Extent client_size() const override { return {64, 48}; }
    std::optional<DisplayHdrState> hdr_state() const override {
        // An empty answer means that the desktop cannot tell, which is different from HDR being
        // off.
        if (!known)
            return std::nullopt;
        return DisplayHdrState{on.load(), white.load(), monitor};
    }

    // Atomic because the output's own thread reads them while the test changes them.
    std::atomic<bool> on = false, known = true;
    std::atomic<float> white = 200;
    std::string monitor;
};

SurfaceFormats offering(bool hdr10, bool scrgb) {
    // SDR is there in every case. A format that is not offered stays at its default, and that is
    // how the output sees that it is missing.
    SurfaceFormats formats{.sdr = {VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR}};
    if (hdr10)
        formats.hdr10 = {VK_FORMAT_A2B10G10R10_UNORM_PACK32, VK_COLOR_SPACE_HDR10_ST2084_EXT};
    if (scrgb)
        formats.scrgb = {VK_FORMAT_R16G16B16A16_SFLOAT, VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT};
    return formats;
}

TEST(HdrOutput, FollowsTheDisplayAndTheOptionsWithinWhatTheSurfaceOffers) {
    // Declared before the outputs, so it outlives them: they keep asking it from their threads.
    FakeDisplay display;
    {
        HdrOutput automatic({}, offering(true, true), display);
        EXPECT_EQ(automatic.choose(), ColourClass::sdr);
        // 0 is off, 1 is on and -1 means that the display was never asked. The first answer is
        // there right after construction.
        EXPECT_EQ(automatic.display_hdr(), 0);
        display.on = true;
        // Asking by hand spares the test the wait for the thread's next turn.
        automatic.query();  // as its thread does every second
        EXPECT_EQ(automatic.choose(), ColourClass::hdr10);
        EXPECT_EQ(automatic.levels().white, 200);  // the desktop's SDR white
        // After a refusal the choice stays SDR although the display still has HDR on.
        automatic.refuse();
        EXPECT_EQ(automatic.choose(), ColourClass::sdr);
    }
    // The display is on when this output is built, so it chooses HDR without a further query.
    HdrOutput scrgb({.format = HdrFormat::scrgb}, offering(true, true), display);
    EXPECT_EQ(scrgb.choose(), ColourClass::scrgb);
    display.on = false;
    HdrOutput on({.mode = Hdr::on}, offering(true, false), display);
    EXPECT_EQ(on.choose(), ColourClass::hdr10);  // whatever the display says
    // A format that was asked for but is not offered falls back to SDR, not to the HDR10 that the
    // surface does have.
    HdrOutput not_offered({.mode = Hdr::on, .format = HdrFormat::scrgb}, offering(true, false),
                          display);
    EXPECT_EQ(not_offered.choose(), ColourClass::sdr);
    EXPECT_EQ(not_offered.display_hdr(), -1);  // never asked
    display.on = true;
    // Off wins even with the display on and both formats offered.
    HdrOutput off({.mode = Hdr::off}, offering(true, true), display);
    EXPECT_EQ(off.choose(), ColourClass::sdr);
}

// The monitor line names the window's display and says what its HDR is; a white level that moves
// by half a nit or less is no news.
TEST(HdrOutput, TheMonitorLineNamesTheDisplayAndItsChanges) {
    FakeDisplay display;
    HdrOutput output({}, offering(true, false), display);
    // Output goes through a buffer of its own, so it must be flushed before the capture ends;
    // otherwise the line would be missing here and turn up in a later capture.
    const auto lines_of_query = [&] {
        testing::internal::CaptureStdout();
        output.query();
        core::stdout_buffer_flush();
        return testing::internal::GetCapturedStdout();
    };
    EXPECT_EQ(lines_of_query(), "nvn_vk_hdr: monitor '?': Windows HDR is off\n");
    // The start is 16 characters but 17 bytes in UTF-8, so 47 of the 60 x remain. A cut by bytes
    // would leave 46.
    display.monitor = "Studio Display \u00e9" + std::string(60, 'x');  // cut at 63 characters
    display.on = true;
    EXPECT_EQ(lines_of_query(), "nvn_vk_hdr: monitor 'Studio Display \u00e9" +
                                    std::string(47, 'x') +
                                    "': Windows HDR is on, SDR content brightness 200 nits\n");
    display.monitor = "Desk";
    display.white = 200.4f;
    // The white moved by 0.4 and the name changed too; neither brings a new line. The new name
    // appears with the next change that does.
    EXPECT_EQ(lines_of_query(), "");
    display.white = 201.4f;
    EXPECT_EQ(lines_of_query(),
              "nvn_vk_hdr: monitor 'Desk': Windows HDR is on, SDR content brightness 201 nits\n");
    display.on = false;
    EXPECT_EQ(lines_of_query(), "nvn_vk_hdr: monitor 'Desk': Windows HDR is off\n");
    // Asking again with nothing changed prints nothing.
    EXPECT_EQ(lines_of_query(), "");
}

// A desktop that cannot tell leaves what it last told, and a state never told counts as off.
TEST(HdrOutput, KeepsTheLastStateWhileTheDesktopCannotTell) {
    FakeDisplay display;
    // The display cannot tell from the start, so the output has no earlier state to keep and takes
    // HDR as off.
    display.known = false;
    HdrOutput automatic({}, offering(true, true), display);
    EXPECT_EQ(automatic.choose(), ColourClass::sdr);
    EXPECT_EQ(automatic.display_hdr(), 0);
    display.known = true;
    display.on = true;
    automatic.query();
    EXPECT_EQ(automatic.display_hdr(), 1);
    display.known = false;
    // The display is really off now, but the output cannot learn it and stays with the 1 it was
    // last told.
    display.on = false;
    automatic.query();
    EXPECT_EQ(automatic.display_hdr(), 1);
    EXPECT_EQ(automatic.choose(), ColourClass::hdr10);
}

// Takes a 16-bit float apart: 5 bits of exponent, 10 of mantissa. With exponent 0 there is no
// hidden leading bit and the step is 2^-24; otherwise 1024 is added for that bit. 0x3C00 has
// exponent 15 and mantissa 0, so 1024 * 2^-10 = 1.0. It expects finite values, as exponent 31 gets
// no case of its own.
float half_to_float(std::uint16_t half) {
    const int exponent = (half >> 10) & 31, mantissa = half & 1023;
    const float value = exponent == 0 ? std::ldexp(float(mantissa), -24)
                                      : std::ldexp(float(mantissa | 1024), exponent - 25);
    return half & 0x8000 ? -value : value;
}

// The PQ curve of HDR10, from nits to a signal of 0 to 1. Input is clamped to 0 to 10000 nits; 200
// nits come out at about 0.58.
double pq(double nits) {
    const double p = std::pow(std::clamp(nits / 10000, 0.0, 1.0), 0.1593017578125);
    return std::pow((0.8359375 + 18.8515625 * p) / (1 + 18.6875 * p), 78.84375);
}

// What the pass reads: four texels of the composed picture and, optionally, of the scene texture
// (RGBA16F halves).
struct PassInput {
    std::array<std::uint8_t, 4> greys{0, 64, 128, 255};
    // Left empty, the pass runs without a scene texture, and the picture alone decides the result.
    std::optional<std::array<std::uint16_t, 4>> scene;
};

class HdrPassTest : public test::ImageTest {
protected:
    void SetUp() override {
        ImageTest::SetUp();
        compiler_ = *ShaderCompiler::load(ks::test::build_folder() / "bin/libks_glslang.so");
    }

    // Runs on the fixture's device. The longer form takes the device as an argument so that a test
    // can repeat the same drawing on one of its own.
    std::vector<float> run(VkFormat format, ColourClass colour, const HdrConstants& constants,
                           const PassInput& input = {}) {
        return run_on(device(), allocator(), stream(), format, colour, constants, input);
    }

    // The picture's greys through the pass; the target's values as floats.
    std::vector<float> run_on(const Device& device, Allocator& allocator, CommandStream& stream,
                              VkFormat format, ColourClass colour, HdrConstants constants,
                              const PassInput& input) {
        HdrPass pass(device,
                     compiler_->module(device, CompileStage::vertex, hdr_vertex_glsl, "hdr"),
                     compiler_->module(device, CompileStage::fragment, hdr_fragment_glsl, "hdr"));
        // Asked before anything is recorded, so a target format that the pass cannot draw to shows
        // up as a failure of its own and not just as wrong values.
        EXPECT_TRUE(pass.ready(format));
        Image picture(device, allocator,
                      {.extent = {4, 1, 1},
                       .usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT});
        Image target(
            device, allocator,
            {.format = format,
             .extent = {4, 1, 1},
             .usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
             .texel_bytes = format == VK_FORMAT_R16G16B16A16_SFLOAT ? 8u : 4u});
        Image scene(device, allocator,
                    {.format = VK_FORMAT_R16G16B16A16_SFLOAT,
                     .extent = {4, 1, 1},
                     .usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
                     .texel_bytes = 8});
        // 16 bytes for the picture's four RGBA8 texels, then 32 for the scene's four texels of 8
        // bytes, which start at offset 16.
        Buffer upload = Buffer::create(device, allocator, 48, VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
        for (int x = 0; x < 4; ++x) {
            const std::uint8_t texel[4] = {input.greys[x], input.greys[x], input.greys[x], 255};
            std::memcpy(upload.mapped() + x * 4, texel, 4);
            if (input.scene) {
                // The same value in red, green and blue, with an alpha of 1.0 (0x3C00 as a half).
                const std::uint16_t halves[4] = {(*input.scene)[x], (*input.scene)[x],
                                                 (*input.scene)[x], 0x3C00};
                std::memcpy(upload.mapped() + 16 + x * 8, halves, 8);
            }
        }
        const std::size_t out_size = target.info().texel_bytes * 4;
        Buffer out = Buffer::create(device, allocator, out_size, VK_BUFFER_USAGE_TRANSFER_DST_BIT);

        const DeviceCalls& vk = device.calls();
        const VkCommandBuffer cmd = stream.outside_pass();
        picture.change_layout(cmd, ImageLayout::transfer_destination);
        // One region serves the upload of the picture and the copy out of the target: both are 4
        // by 1 and tightly packed from offset 0.
        const VkBufferImageCopy region{.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                                       .imageExtent = {4, 1, 1}};
        vk.vkCmdCopyBufferToImage(cmd, upload.handle(), picture.handle(),
                                  VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
        // A null view tells the pass that there is no scene texture.
        VkImageView scene_view = VK_NULL_HANDLE;
        if (input.scene) {
            scene.change_layout(cmd, ImageLayout::transfer_destination);
            VkBufferImageCopy at = region;
            at.bufferOffset = 16;
            vk.vkCmdCopyBufferToImage(cmd, upload.handle(), scene.handle(),
                                      VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &at);
            scene.change_layout(cmd, ImageLayout::shader_read);
            scene_view = scene.view({.levels = 1});
            // The rectangle covers the whole 4 by 1 scene. The constants were passed by value, so
            // the caller's copy keeps its own rectangle.
            constants.rect[2] = 4;
            constants.rect[3] = 1;
        }
        // The last argument is the layout the target is left in. It has to match the one that the
        // copy to the buffer names next.
        pass.record(cmd, picture, scene_view, target.handle(),
                    target.view({.levels = 1, .mode = ViewKey::attachment}), {4, 1}, constants,
                    VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
        vk.vkCmdCopyImageToBuffer(cmd, target.handle(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                  out.handle(), 1, &region);
        // The barrier makes the copied bytes visible to the CPU and the wait lets the GPU finish.
        // The mapped memory must not be read before both.
        stream.barrier_to_host();
        stream.wait_all();
        std::vector<float> values;
        for (int x = 0; x < 4; ++x) {
            if (colour == ColourClass::hdr10) {
                std::uint32_t word;
                std::memcpy(&word, out.mapped() + x * 4, 4);
                // Red sits in the lowest ten bits, then green, then blue. The two alpha bits on
                // top are left out, so each texel gives three values in both formats.
                for (int c = 0; c < 3; ++c)
                    values.push_back(((word >> (10 * c)) & 1023) / 1023.0f);
            } else {
                std::uint16_t halves[4];
                std::memcpy(halves, out.mapped() + x * 8, 8);
                for (int c = 0; c < 3; ++c)
                    values.push_back(half_to_float(halves[c]));
            }
        }
        return values;
    }

    std::unique_ptr<ShaderCompiler> compiler_;
};

TEST_F(HdrPassTest, HdrTenIsPqOfTheGamesWhiteAtItsBrightness) {
    const HdrSettings settings{.paper_white = 200};
    // The desktop white of 80 has no effect here, since the settings name a paper white of their
    // own.
    const HdrConstants constants =
        hdr_constants(ColourClass::hdr10, settings, hdr_levels(settings, 80));
    const std::vector<float> values =
        run(VK_FORMAT_A2B10G10R10_UNORM_PACK32, ColourClass::hdr10, constants);
    const int greys[4] = {0, 64, 128, 255};
    // The expected value follows the pass: the grey to the power 2.2, times 200 nits, then PQ. The
    // tolerance is one and a half steps of a 10-bit channel.
    for (int x = 0; x < 4; ++x)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(values[x * 3 + c], pq(200 * std::pow(greys[x] / 255.0, 2.2)), 1.5 / 1023)
                << "grey " << greys[x];
}

TEST_F(HdrPassTest, ScRgbIsLinearInItsUnitOfEightyNitsWithTheSrgbCurve) {
    // 160 nits are two units of 80, so a full white of 255 must come out as 2.0.
    const HdrSettings settings{.paper_white = 160, .srgb_curve = true};
    const HdrConstants constants =
        hdr_constants(ColourClass::scrgb, settings, hdr_levels(settings, 80));
    const std::vector<float> values =
        run(VK_FORMAT_R16G16B16A16_SFLOAT, ColourClass::scrgb, constants);
    const int greys[4] = {0, 64, 128, 255};
    for (int x = 0; x < 4; ++x) {
        const double c = greys[x] / 255.0;
        const double linear = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        // Red stands for all three channels, as the input is grey. The tolerance is 0.2 % plus a
        // small fixed part, because for black the relative part is zero.
        EXPECT_NEAR(values[x * 3], 2 * linear, 2 * linear / 500 + 1e-4) << "grey " << greys[x];
    }
}

// Where the scene texture holds more than white and the picture still shows it, the excess comes
// back before the curve: 4.0 under a white picture adds 3.0. Where the picture differs (a HUD over
// the scene) nothing is added. scRGB at 80 nits is linear in the scene's own unit.
TEST_F(HdrPassTest, TheScenesHighlightsComeBackWhereThePictureStillShowsTheScene) {
    constexpr std::uint16_t one = 0x3C00, two = 0x4000, four = 0x4400;
    // White at 80 nits makes the scale 1, and the peak of 10000 puts the top at 125 units, so the
    // brightest texel, about 21, is not held back.
    const HdrSettings settings{.paper_white = 80, .peak = 10000};
    const HdrConstants constants =
        hdr_constants(ColourClass::scrgb, settings, hdr_levels(settings, 80));
    const std::vector<float> values =
        run(VK_FORMAT_R16G16B16A16_SFLOAT, ColourClass::scrgb, constants,
            {.greys = {255, 255, 64, 255}, .scene = std::array{four, one, four, two}});
    // Texel 0: 1 plus an excess of 3 gives 4, and 4^2.2 is about 21.1. Texel 1: a scene value of
    // 1.0 has no excess. Texel 2: the picture's 64 does not match the scene's 4.0, so it keeps its
    // own value. Texel 3: 2^2.2 is about 4.6.
    const double expected[4] = {std::pow(4.0, 2.2), 1, std::pow(64 / 255.0, 2.2),
                                std::pow(2.0, 2.2)};
    for (int x = 0; x < 4; ++x)
        EXPECT_NEAR(values[x * 3], expected[x], expected[x] / 200) << "texel " << x;

    // A scene texture has to be single-sampled and of a format that can hold more than 1.0. Both
    // float formats pass; 8-bit UNORM ends at 1.0 and has no excess to give back.
    ImageInfo scene{.format = VK_FORMAT_R16G16B16A16_SFLOAT};
    EXPECT_TRUE(hdr_scene_usable(scene, 80, 1280));
    EXPECT_FALSE(hdr_scene_usable(scene, 0, 1280));  // no headroom told to the shaders
    EXPECT_FALSE(hdr_scene_usable(scene, 80, 0));
    scene.samples = VK_SAMPLE_COUNT_4_BIT;
    EXPECT_FALSE(hdr_scene_usable(scene, 80, 1280));
    EXPECT_TRUE(hdr_scene_usable({.format = VK_FORMAT_B10G11R11_UFLOAT_PACK32}, 80, 1280));
    EXPECT_FALSE(hdr_scene_usable({.format = VK_FORMAT_R8G8B8A8_UNORM}, 80, 1280));
}

// Drivers without dynamic rendering draw the pass in a render-pass object: the same values.
TEST_F(HdrPassTest, ARenderPassObjectGivesTheSameValues) {
    const HdrSettings settings{.paper_white = 200};
    const HdrConstants constants =
        hdr_constants(ColourClass::hdr10, settings, hdr_levels(settings, 80));
    const std::vector<float> dynamic =
        run(VK_FORMAT_A2B10G10R10_UNORM_PACK32, ColourClass::hdr10, constants);
    DeviceSettings device_settings = test::validated_settings();
    device_settings.render_passes = 1;
    const std::unique_ptr<Device> device = Device::create(device_settings, surface(), log());
    // Makes sure that the device really took the render-pass path; without it the comparison could
    // pass without testing that path.
    ASSERT_TRUE(device->caps().render_passes);
    // The allocator and the stream come after the device, so they are destroyed before it.
    Allocator allocator(*device, MemorySettings{});
    CommandStream stream(*device, FrameSettings{});
    // Compared exactly: the values come from 10-bit words, so equal floats mean equal stored
    // channels.
    EXPECT_EQ(run_on(*device, allocator, stream, VK_FORMAT_A2B10G10R10_UNORM_PACK32,
                     ColourClass::hdr10, constants, {}),
              dynamic);
}

// The raw read-back: the image's bytes as they are, named after the frame, size and format.
TEST_F(HdrPassTest, TheHdrShotWritesTheImagesBytesAtTheNextPresent) {
    const ks::test::Scratch scratch;
    const Path folder = scratch.path();
    HdrShot shot(device(), allocator(), {.frame = 7, .folder = folder});
    EXPECT_FALSE(shot.wanted(6));
    ASSERT_TRUE(shot.wanted(7));
    Image image(device(), allocator(),
                {.format = VK_FORMAT_R16G16B16A16_SFLOAT,
                 .extent = {3, 2, 1},
                 .usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                 .texel_bytes = 8});
    const VkCommandBuffer cmd = stream().outside_pass();
    image.change_layout(cmd, ImageLayout::transfer_destination);
    // All four values are exact as halves and differ from one another, so a swapped channel or a
    // rounding would show in the file.
    const VkClearColorValue colour{.float32 = {2.0f, 0.5f, 0.0f, 1.0f}};
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    device().calls().vkCmdClearColorImage(cmd, image.handle(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                          &colour, 1, &range);
    image.change_layout(cmd, ImageLayout::transfer_source);
    // This records a copy into the command buffer. The bytes exist once the GPU has run it, so the
    // wait below has to come before the file is written.
    shot.take(cmd, stream(), image.handle(), {3, 2}, VK_FORMAT_R16G16B16A16_SFLOAT, 7);
    EXPECT_TRUE(shot.pending());
    EXPECT_FALSE(shot.wanted(7));  // one read-back at a time
    stream().wait_all();
    const std::optional<Path> written = shot.write_pending();
    ASSERT_TRUE(written);
    // The name holds frame 7, the size 3x2 and 97, the VkFormat number of the RGBA16F format.
    EXPECT_EQ(*written, folder / "hdr_7_3x2_97.raw");
    std::ifstream file(*written, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), {}};
    // 3 by 2 texels of 8 bytes make 48: the file has neither a header nor padding between rows.
    ASSERT_EQ(bytes.size(), 3u * 2 * 8);
    for (std::size_t texel = 0; texel < 6; ++texel) {
        std::uint16_t halves[4];
        std::memcpy(halves, bytes.data() + texel * 8, 8);
        EXPECT_EQ(halves[0], 0x4000);  // 2.0
        EXPECT_EQ(halves[1], 0x3800);  // 0.5
        EXPECT_EQ(halves[2], 0x0000);
        EXPECT_EQ(halves[3], 0x3C00);
    }
    // Writing used up the pending read-back, so a second call finds nothing and returns no path.
    EXPECT_FALSE(shot.write_pending());
}

}  // namespace
}  // namespace ks::gfx::vk
