/*
 * Draws an overlay through OverlayPass over a patterned image on the GPU and compares the bytes
 * read back with the overlay's own CPU composition. A test sets up a TestSource, gives it to
 * make_pass and calls present, which uploads the pattern, records the draw, copies the result to
 * memory and waits; the pixels or the pass's counters are then checked. Time moves only where a
 * test changes the source's `now`, so two sources prepared alike can be compared. use() picks the
 * device, allocator and stream, and forget() has to come before those are destroyed.
 */
#include "gfx/vulkan/present/overlay_pass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "display/overlay/overlay_state.h"
#include "tests/runtime/gfx/vulkan/memory/on_gpu/gpu_fixture.h"
#include "tests/support/places.h"

namespace ks::gfx::vk {
namespace {

using namespace std::chrono_literals;
using display::Overlay;
using display::OverlayMode;
using Pixels = std::vector<std::uint8_t>;

// The overlay's functions over one overlay of the test's own, at a clock the test sets.
class TestSource : public OverlaySource {
public:
    explicit TestSource(display::OverlaySettings settings) : overlay(settings) {}

    void set_gpu_compose(bool on) override { overlay.set_gpu_compose(on); }
    bool compose(int width, int height, display::OverlayPicture& picture) override {
        // The test's `now` takes the place of a running clock here and in draw_list, so both ways
        // of composing can be asked for the same moment.
        return overlay.compose(width, height, picture, now);
    }
    OverlayMode mode() override { return overlay.mode(); }
    void copy_picture(std::uint8_t* destination) override { overlay.copy_picture(destination); }
    bool copy_layer(int layer, std::uint8_t* destination) override {
        return overlay.copy_layer(layer, destination);
    }
    display::OverlayTexture texture(int index) override { return overlay.texture(index); }
    int draw_list(int width, int height, display::SpriteDraw* draws, int capacity,
                  bool& background) override {
        return overlay.build_gpu_draw_list(width, height, draws, capacity, background, now);
    }

    Overlay overlay;
    // One hour past the clock's zero, so it differs from a default time_point; two new sources
    // start at the same moment.
    Overlay::Clock::time_point now = Overlay::Clock::time_point{} + 1h;
};

// At file level because the lambdas given to set_panel capture nothing; both sources of a
// comparison read this one flag.
bool panel_open = false;
void draw_panel(display::Canvas& canvas) {
    // Alphas of 120, 235, 255 and 200 bring several degrees of translucency into the blend.
    canvas.fill({0, 0, canvas.width(), canvas.height()}, {0, 0, 0, 120});
    canvas.fill({40, 30, 160, 100}, {30, 34, 44, 235});
    canvas.outline({40, 30, 160, 100}, 2, {120, 170, 240, 255});
    canvas.text(52, 40, "Settings", 22, {240, 240, 240, 255});
    canvas.text(52, 80, "Anisotropic filtering: 16x", 12, {200, 200, 210, 200});
}

constexpr int frame_width = 320, frame_height = 180;

// The frame under the overlay: every pixel different, in the target's byte order (B, G, R, A).
std::uint8_t frame_byte(int x, int y, int channel) {
    // At x 40, y 10 blue is 290 & 255 = 34, green 90 and red 140. Green follows y alone while blue
    // and red mix both coordinates, so shifted rows or swapped channels change the bytes.
    const int values[4] = {(x * 7 + y) & 0xFF, (y * 5 + 40) & 0xFF, (x * 3 + y * 2) & 0xFF, 255};
    return std::uint8_t(values[channel]);
}

class OverlayPassTest : public test::GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        auto compiler = ShaderCompiler::load(ks::test::build_folder() / "bin/libks_glslang.so");
        ASSERT_TRUE(compiler) << compiler.error();
        compiler_ = *std::move(compiler);
        use(device(), allocator(), stream());
    }
    void TearDown() override {
        // The pass and the target go first, while the compiler, the device and the stream they
        // were made with still exist.
        forget();
        compiler_.reset();
        GpuTest::TearDown();
    }

    // The device the pass runs on, with a target image on it.
    void use(const Device& device, Allocator& allocator, CommandStream& stream) {
        // Only addresses are kept: the caller's three objects must live until forget() has run.
        device_ = &device;
        allocator_ = &allocator;
        stream_ = &stream;
        ImageInfo info;
        info.format = VK_FORMAT_B8G8R8A8_UNORM;
        info.extent = {frame_width, frame_height, 1};
        // The assignment destroys the target made by an earlier use(), so that one's device must
        // still exist here.
        target_ = std::make_unique<Image>(device, allocator, info);
    }
    void forget() {
        // The GPU must be done with the pass and the target before they are destroyed. The three
        // pointers stay set afterwards, but there is no target until use() is called again.
        stream_->wait_all();
        pass_.reset();
        target_.reset();
        stream_->wait_all();
    }

    void make_pass(TestSource& source, bool cpu) {
        pass_ = std::make_unique<OverlayPass>(*device_, *allocator_, *stream_, compiler_.get(),
                                              source, OverlayPassSettings{.cpu = cpu});
    }

    // One frame: the frame's pixels into the target, the overlay over them, and the result.
    Pixels present() {
        const std::size_t size = std::size_t(frame_width) * frame_height * 4;
        // Both buffers are locals that the recorded copies refer to, so they have to live until
        // the wait near the end.
        Buffer frame =
            Buffer::create(*device_, *allocator_, size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
        // Rows are packed without gaps: channel 2 of pixel 1,1 is byte (320 + 1) * 4 + 2 = 1286.
        for (int y = 0; y < frame_height; ++y)
            for (int x = 0; x < frame_width; ++x)
                for (int c = 0; c < 4; ++c)
                    reinterpret_cast<std::uint8_t*>(
                        frame.mapped())[(std::size_t(y) * frame_width + std::size_t(x)) * 4 +
                                        std::size_t(c)] = frame_byte(x, y, c);
        Buffer shot = Buffer::create(*device_, *allocator_, size, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
        // Vulkan allows these copies only outside a render pass.
        VkCommandBuffer cmd = stream_->outside_pass();
        target_->change_layout(cmd, ImageLayout::transfer_destination);
        // Row length and image height are left at zero, which Vulkan takes as tightly packed rows,
        // the layout written above. The same region serves the copy back.
        const VkBufferImageCopy region{.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                                       .imageExtent = {frame_width, frame_height, 1}};
        device_->calls().vkCmdCopyBufferToImage(cmd, frame.handle(), target_->handle(),
                                                VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
        // The pass gets the bare handle, so it draws on the image without going through target_
        // and the layout kept there.
        pass_->draw(cmd, target_->handle(), VK_FORMAT_B8G8R8A8_UNORM, {frame_width, frame_height},
                    true);
        // The overlay leaves the image where the present expects it: the barrier says so.
        target_->barrier(cmd, ImageLayout::transfer_destination);
        target_->change_layout(cmd, ImageLayout::transfer_source);
        device_->calls().vkCmdCopyImageToBuffer(cmd, target_->handle(),
                                                VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, shot.handle(),
                                                1, &region);
        // Makes the copied bytes visible to the CPU; together with the wait this must come before
        // `shot` is read.
        stream_->barrier_to_host();
        stream_->wait_all();
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(shot.mapped());
        // Copied out, since `shot` and its mapping end with this function.
        return Pixels(bytes, bytes + size);
    }

    // `expected` in R, G, B order at the picture's place, the frame elsewhere; `shown` is B, G, R.
    void expect_shown(const Pixels& shown, const display::OverlayPicture& place,
                      const Pixels& expected, int tolerance, const char* name) {
        int wrong = 0, largest = 0;
        for (int y = 0; y < frame_height; ++y)
            for (int x = 0; x < frame_width; ++x) {
                // The far edges are excluded: a picture at x 0 with width 320 covers 0 to 319.
                const bool inside = x >= place.x && x < place.x + place.width && y >= place.y &&
                                    y < place.y + place.height;
                // Three channels only: alpha is not compared.
                for (int c = 0; c < 3; ++c) {
                    const int got =
                        shown[(std::size_t(y) * frame_width + std::size_t(x)) * 4 + std::size_t(c)];
                    // 2 - c turns the order round: blue is channel 0 in `shown` and channel 2 in
                    // `expected`.
                    const int want =
                        inside ? expected[(std::size_t(y - place.y) * std::size_t(place.width) +
                                           std::size_t(x - place.x)) *
                                              4 +
                                          std::size_t(2 - c)]
                               : frame_byte(x, y, c);
                    const int difference = std::abs(got - want);
                    largest = std::max(largest, difference);
                    // `wrong` goes up for each channel beyond the tolerance, but only the first
                    // five are printed, so a wholly wrong picture does not flood the log. The
                    // total is reported at the end.
                    if (difference > tolerance && ++wrong <= 5)
                        ADD_FAILURE() << name << ": pixel " << x << "," << y << " channel " << c
                                      << ": " << got << ", expected " << want;
                }
            }
        EXPECT_EQ(wrong, 0) << name << " (largest difference " << largest << ")";
    }

    void expect_gpu_composes_as_the_cpu();

    std::unique_ptr<ShaderCompiler> compiler_;
    // Borrowed from the fixture or from a test's own device, never owned here.
    const Device* device_ = nullptr;
    Allocator* allocator_ = nullptr;
    CommandStream* stream_ = nullptr;
    std::unique_ptr<Image> target_;
    std::unique_ptr<OverlayPass> pass_;
};

// What the CPU path composes, laid over the frame as the GPU lays a premultiplied picture.
Pixels over_frame(const Pixels& picture, const display::OverlayPicture& place) {
    // The alpha bytes stay zero; expect_shown does not read them.
    Pixels out(picture.size());
    for (int y = 0; y < place.height; ++y)
        for (int x = 0; x < place.width; ++x) {
            const std::size_t i = (std::size_t(y) * std::size_t(place.width) + std::size_t(x)) * 4;
            const float alpha = float(picture[i + 3]) / 255;
            for (int c = 0; c < 3; ++c) {
                // Picture coordinates are moved by the place's corner to find the frame's pixel,
                // and 2 - c fetches red first from the B, G, R order.
                const float below = float(frame_byte(place.x + x, place.y + y, 2 - c)) / 255;
                // The picture's colour already contains its alpha, so only the frame is scaled.
                // Black at alpha 120 over a frame value of 200 gives 200 * 135 / 255 = 105.9,
                // rounded to 106.
                out[i + std::size_t(c)] = std::uint8_t(std::lround(
                    (float(picture[i + std::size_t(c)]) / 255 + below * (1 - alpha)) * 255));
            }
        }
    return out;
}

// The GPU's composition of each overlay against the CPU's composition of the same overlay at the
// same moment.
void OverlayPassTest::expect_gpu_composes_as_the_cpu() {
    struct Case {
        const char* name;
        OverlayMode mode;
    };
    const Case cases[] = {{"frame times", OverlayMode::performance},
                          {"splash", OverlayMode::splash},
                          {"panel", OverlayMode::panel}};
    for (const Case& row : cases) {
        // Run once on each source, so that both overlays get the same calls with the same times
        // and hold the same state.
        auto setup = [&](TestSource& source) {
            for (int i = 0; i < 90; ++i)
                source.overlay.note_frame(source.now + i * (i % 9 == 0 ? 33ms : 16ms));
            source.now += 2s;
            // The splash is set as of 700 ms ago, so both ways compose it at that point of its
            // movement.
            if (row.mode == OverlayMode::splash)
                source.overlay.splash_set({.percent = 63,
                                           .done = 630,
                                           .estimated = 1000,
                                           .seconds_left = 12,
                                           .title = "Preparing shaders"},
                                          source.now - 700ms);
            // Set for each row, not just the panel's, so that no row inherits the flag from the
            // one before.
            panel_open = row.mode == OverlayMode::panel;
            source.overlay.set_panel({.is_open = [] { return panel_open; }, .draw = draw_panel});
        };
        // Only `gpu` is given to a pass. `cpu` is composed directly, untouched by anything the
        // pass asks of its source.
        TestSource gpu({.frame_time_overlay = true}), cpu({.frame_time_overlay = true});
        setup(gpu);
        setup(cpu);
        make_pass(gpu, false);
        const Pixels shown = present();
        // No choice yet counts as a failure too. Had the pass taken the CPU way, the comparison
        // would no longer test the GPU's composition.
        ASSERT_TRUE(pass_->gpu().value_or(false)) << row.name;
        EXPECT_EQ(pass_->counters().gpu_frames, 1u) << row.name;
        // The frame-time overlay is on in every row, so this also checks that a splash or an open
        // panel is shown in preference to it.
        ASSERT_EQ(gpu.mode(), row.mode) << row.name;

        display::OverlayPicture place;
        // Must precede copy_picture: it fills in the size from which the destination is allocated.
        ASSERT_TRUE(cpu.compose(frame_width, frame_height, place)) << row.name;
        Pixels picture(std::size_t(place.width) * std::size_t(place.height) * 4);
        cpu.copy_picture(picture.data());
        // The splash covers the frame; the others lie over it.
        const Pixels expected =
            row.mode == OverlayMode::splash ? picture : over_frame(picture, place);
        // Linear filtering of the splash's stretched light rounds a level apart at most.
        expect_shown(shown, place, expected, row.mode == OverlayMode::splash ? 1 : 0, row.name);
        // The pass refers to `gpu`, which ends with this iteration, so it is dropped here once the
        // GPU is idle.
        stream_->wait_all();
        pass_.reset();
    }
}

TEST_F(OverlayPassTest, ComposesOnTheGpuWhatTheCpuComposes) {
    // Makes sure that the fixture's device takes the other way from the test below; otherwise both
    // would cover the same one.
    ASSERT_FALSE(device().caps().render_passes);
    expect_gpu_composes_as_the_cpu();
}

// The same through a render-pass object, as on drivers that lack dynamic rendering.
TEST_F(OverlayPassTest, ComposesTheSameThroughARenderPass) {
    DeviceSettings settings = test::validated_settings();
    settings.render_passes = 1;
    // Declared outside the inner block so that it outlives the allocator and the stream made on
    // it.
    const std::unique_ptr<Device> device = Device::create(settings, surface(), log());
    ASSERT_TRUE(device->caps().render_passes);
    {
        Allocator allocator(*device, MemorySettings{});
        CommandStream stream(*device, FrameSettings{});
        use(*device, allocator, stream);
        expect_gpu_composes_as_the_cpu();
        // Runs even when an ASSERT in the comparison fails, since that returns only from the
        // helper. The pass and target must be gone before the allocator and stream end.
        forget();
    }
    // The pointers still name objects that are gone, and TearDown waits on stream_, so they go
    // back to the fixture's.
    use(this->device(), this->allocator(), this->stream());
}

TEST_F(OverlayPassTest, WritesAPictureOnlyWhenItsContentChanges) {
    TestSource source({});
    panel_open = true;
    source.overlay.set_panel({.is_open = [] { return panel_open; }, .draw = draw_panel});
    make_pass(source, false);
    present();
    // Same source, same content: this frame is drawn again from the picture already written.
    present();
    EXPECT_EQ(pass_->counters().pictures, 1u);
    EXPECT_EQ(pass_->counters().gpu_frames, 2u);
    // The splash moves: a sprite list each frame, a new picture only when its figures change.
    panel_open = false;
    source.overlay.splash_set({.percent = 10, .done = 1, .estimated = 10}, source.now);
    source.now += 100ms;
    present();
    source.now += 100ms;
    // Taken 200 ms after the splash was set, `later` 600 ms after.
    const Pixels first = present();
    source.now += 400ms;
    const Pixels later = present();
    // One for the panel and one for the splash; three splash frames with unchanged figures share
    // theirs.
    EXPECT_EQ(pass_->counters().pictures, 2u);
    EXPECT_NE(first, later);  // the light has moved along the bar
    EXPECT_EQ(pass_->counters().second_buffer, 0u) << "the panel and the splash keep to one buffer";
    source.overlay.splash_clear();
    const std::uint64_t frames = pass_->counters().gpu_frames;
    present();
    EXPECT_EQ(pass_->counters().gpu_frames, frames);  // nothing shown, nothing drawn
}

// The frame-time overlay, new at every frame, writes its pictures into the two buffers in turn.
TEST_F(OverlayPassTest, TheFrameTimesAlternateBetweenTwoPictureBuffers) {
    TestSource source({.frame_time_overlay = true});
    make_pass(source, false);
    for (int frame = 0; frame < 4; ++frame) {
        // Frames are noted 10 ms apart in the first round and 40 ms in the fourth, so the figures
        // change each time and no earlier picture fits.
        for (int i = 0; i < 30; ++i)
            source.overlay.note_frame(source.now + i * (frame + 1) * 10ms);
        source.now += 1s;
        present();
    }
    EXPECT_EQ(pass_->counters().pictures, 4u);
    // Of the four pictures in turn, two land in the second buffer.
    EXPECT_EQ(pass_->counters().second_buffer, 2u);
}

// An HDR picture has wider texels than the overlay's: it is left as it is, and no choice is made.
TEST_F(OverlayPassTest, LeavesAPictureOfWiderTexelsAlone) {
    TestSource source({.frame_time_overlay = true});
    make_pass(source, false);
    ImageInfo info;
    info.format = VK_FORMAT_R16G16B16A16_SFLOAT;
    // Four channels of 16 bits make 8 bytes, against 4 in the target that present() uses; hence
    // the image and the draw of its own.
    info.texel_bytes = 8;
    info.extent = {frame_width, frame_height, 1};
    Image wide(device(), allocator(), info);
    VkCommandBuffer cmd = stream().outside_pass();
    wide.change_layout(cmd, ImageLayout::transfer_destination);
    pass_->draw(cmd, wide.handle(), VK_FORMAT_R16G16B16A16_SFLOAT, {frame_width, frame_height},
                true);
    // `wide` is a local and must not end while recorded commands still use it.
    stream().wait_all();
    EXPECT_EQ(pass_->counters().unsuited_frames, 1u);
    EXPECT_EQ(pass_->counters().cpu_frames + pass_->counters().gpu_frames, 0u);
    // Empty is not the same as false, which the pass reports once it has taken the CPU way.
    EXPECT_FALSE(pass_->gpu().has_value());
}

// KS_PCMENU_CPU: no pipeline, the CPU's picture copied in as it is (premultiplied: over black).
TEST_F(OverlayPassTest, CopiesTheCpuPictureWhenToldTo) {
    TestSource source({.frame_time_overlay = true});
    for (int i = 0; i < 30; ++i)
        source.overlay.note_frame(source.now + i * 16ms);
    source.now += 1s;
    make_pass(source, true);
    const Pixels shown = present();
    // An empty optional does not equal false, so this also checks that a choice was made.
    EXPECT_EQ(pass_->gpu(), false);
    EXPECT_EQ(pass_->counters().cpu_frames, 1u);
    // A second source with the same 30 frames and the same clock gives the picture to expect.
    TestSource cpu({.frame_time_overlay = true});
    for (int i = 0; i < 30; ++i)
        cpu.overlay.note_frame(cpu.now + i * 16ms);
    cpu.now += 1s;
    display::OverlayPicture place;
    ASSERT_TRUE(cpu.compose(frame_width, frame_height, place));
    Pixels picture(std::size_t(place.width) * std::size_t(place.height) * 4);
    cpu.copy_picture(picture.data());
    // Passed without over_frame: the copy replaces the frame's pixels inside the place, with no
    // blending and so no rounding to tolerate.
    expect_shown(shown, place, picture, 0, "copied");
}

}  // namespace
}  // namespace ks::gfx::vk
