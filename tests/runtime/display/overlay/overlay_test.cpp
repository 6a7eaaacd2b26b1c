/*
 * Drives the overlay with a fake panel and with times passed in by hand, so nothing depends on the
 * real clock. The overlay picks one mode, compose() fills in the place, size and version of its
 * picture, and copy_picture() then hands out the bytes. The splash can instead be handed out in
 * parts for the GPU, and a test composes those parts and compares them with the CPU picture. Frame
 * times, splash layout and textures are also tested by themselves.
 */
#include "display/overlay/overlay_state.h"

#include <gtest/gtest.h>

#include <vector>

#include "display/overlay/sprites.h"

namespace ks::display {
namespace {

using namespace std::chrono_literals;
using Clock = Overlay::Clock;

// The panel as the overlay sees it, driven by the test.
struct FakePanel {
    // The hooks are lambdas without captures, so the panel's state is static and shared by the
    // tests of this program.
    static inline bool open = false;
    static inline unsigned flags = 0;
    static inline bool gpu = false;
    static inline Colour colour{200, 40, 40, 160};

    static OverlayPanel hooks() {
        return {.is_open = [] { return open; },
                .draw = [](Canvas& canvas) { canvas.fill({10, 10, 50, 30}, colour); },
                .take_flags =
                    [] {
                        // Taking the flags clears them, so a flag raised once is handed out once.
                        const unsigned taken = flags;
                        flags = 0;
                        return taken;
                    },
                .set_gpu_compose = [](bool on) { gpu = on; }};
    }
};

class OverlayTest : public testing::Test {
protected:
    // Resets what an earlier test may have left in the shared panel. The colour is not among it:
    // the test that changes it sets it back to its first value.
    void SetUp() override {
        FakePanel::open = false;
        FakePanel::flags = 0;
        FakePanel::gpu = false;
    }
    Clock::time_point start = Clock::time_point{} + 1h;
};

// copy_picture() is given no length, so the buffer must be sized from the picture that the latest
// compose() filled in.
std::vector<std::uint8_t> picture_of(const Overlay& overlay, const OverlayPicture& picture) {
    std::vector<std::uint8_t> bytes(std::size_t(picture.width) * std::size_t(picture.height) * 4);
    overlay.copy_picture(bytes.data());
    return bytes;
}

TEST_F(OverlayTest, ShowsThePanelOverTheSplashOverTheFrameTimes) {
    struct Case {
        bool frame_times, splash, panel;
        OverlayMode shown;
    };
    const Case cases[] = {
        {false, false, false, OverlayMode::none}, {true, false, false, OverlayMode::performance},
        {true, true, false, OverlayMode::splash}, {false, true, false, OverlayMode::splash},
        {true, true, true, OverlayMode::panel},   {false, false, true, OverlayMode::panel},
    };
    // Each row has an overlay of its own. The row with frame times alone has had no frame noted,
    // and yet compose() must report a picture.
    for (const Case& row : cases) {
        Overlay overlay({.frame_time_overlay = row.frame_times});
        overlay.set_panel(FakePanel::hooks());
        FakePanel::open = row.panel;
        if (row.splash)
            overlay.splash_set({.percent = 30, .done = 3, .estimated = 10}, start);
        EXPECT_EQ(overlay.mode(), row.shown) << row.frame_times << row.splash << row.panel;
        OverlayPicture picture;
        EXPECT_EQ(overlay.compose(1280, 720, picture, start), row.shown != OverlayMode::none);
    }
    // No panel set: never open.
    Overlay overlay({});
    EXPECT_EQ(overlay.mode(), OverlayMode::none);
    EXPECT_EQ(overlay.take_flags(), 0u);
}

TEST_F(OverlayTest, TheVersionChangesWithTheContentOnly) {
    Overlay overlay({});
    overlay.set_panel(FakePanel::hooks());
    FakePanel::open = true;
    OverlayPicture first, again, changed, resized;
    ASSERT_TRUE(overlay.compose(320, 200, first, start));
    // A second later the panel looks the same, so the version must stay. It has to change with the
    // colour and with the window's size.
    ASSERT_TRUE(overlay.compose(320, 200, again, start + 1s));
    EXPECT_EQ(again.version, first.version);
    FakePanel::colour = {40, 200, 40, 160};
    ASSERT_TRUE(overlay.compose(320, 200, changed, start + 2s));
    EXPECT_NE(changed.version, first.version);
    FakePanel::colour = {200, 40, 40, 160};
    ASSERT_TRUE(overlay.compose(330, 200, resized, start + 3s));
    EXPECT_NE(resized.version, changed.version);
    EXPECT_EQ(resized.width, 330);

    // The panel's picture is handed out premultiplied, over the whole window.
    const std::vector<std::uint8_t> bytes = picture_of(overlay, resized);
    // The pixel 20, 20 lies inside the panel's rectangle. Its red is 200 * 160 / 255 = 125.5,
    // rounded by the added 127 to 125, and the alpha stays 160. The pixel 0, 0 lies outside and
    // stays clear.
    const std::uint8_t* inside = &bytes[(20 * 330 + 20) * 4];
    EXPECT_EQ(inside[3], 160);
    EXPECT_EQ(inside[0], (200 * 160 + 127) / 255);
    EXPECT_EQ(bytes[3], 0);
}

TEST_F(OverlayTest, HandsThePanelsFlagsOnceAndTellsItTheComposition) {
    Overlay overlay({});
    overlay.set_gpu_compose(true);
    overlay.set_panel(FakePanel::hooks());
    EXPECT_TRUE(FakePanel::gpu);  // told at once, as it was chosen before the panel came
    // The two flags are separate bits that make 3 together. The second take finds 0.
    FakePanel::flags = overlay_sampler_settings | overlay_present_mode;
    EXPECT_EQ(overlay.take_flags(), 3u);
    EXPECT_EQ(overlay.take_flags(), 0u);
    overlay.set_gpu_compose(false);
    EXPECT_FALSE(FakePanel::gpu);
}

TEST_F(OverlayTest, FrameTimesSitInTheTopLeftCornerCutToTheWindow) {
    Overlay overlay({.frame_time_overlay = true});
    // The last of the 100 frames falls at about 1.65 s, before the 2 s at which the pictures are
    // composed.
    for (int i = 0; i < 100; ++i)
        overlay.note_frame(start + i * 16667us);
    struct Case {
        int width, height;
        OverlayPicture expected;  // version not compared
        bool shown;
    };
    // At 1440 lines margin and size are twice those at 720. A window of 200 by 60 keeps the margin
    // of 12 and cuts the picture to 188 by 48. In one 12 wide the margin leaves no column, so
    // nothing is shown.
    const Case cases[] = {
        {1280, 720, {12, 12, 264, 96, 0}, true},
        {2560, 1440, {24, 24, 528, 192, 0}, true},
        {200, 60, {12, 12, 188, 48, 0}, true},
        {12, 400, {}, false},
        {0, 0, {}, false},
    };
    for (const Case& row : cases) {
        OverlayPicture picture;
        ASSERT_EQ(overlay.compose(row.width, row.height, picture, start + 2s), row.shown)
            << row.width;
        if (!row.shown)
            continue;
        EXPECT_EQ(picture.x, row.expected.x) << row.width;
        EXPECT_EQ(picture.y, row.expected.y) << row.width;
        EXPECT_EQ(picture.width, row.expected.width) << row.width;
        EXPECT_EQ(picture.height, row.expected.height) << row.width;
        // A translucent backdrop with its figures over it.
        const std::vector<std::uint8_t> bytes = picture_of(overlay, picture);
        // The pixel 3, 3 counted from the picture's own corner, where the backdrop shows without
        // figures.
        const std::uint8_t* corner = &bytes[(std::size_t(picture.width) * 3 + 3) * 4];
        EXPECT_GT(corner[3], 100);
        EXPECT_LT(corner[3], 255);
    }
}

TEST(FrameTimes, FiguresOverTheLastSecondTakenTwiceASecond) {
    FrameTimes times;
    const Clock::time_point start = Clock::time_point{} + 1h;
    Clock::time_point now = start;
    // The first note only sets the starting point. The 123 notes up to the first figures therefore
    // span 122 gaps, and without the pause 121 times are kept.
    times.note_frame(now);
    for (int i = 0; i < 120; ++i)
        times.note_frame(now += 20ms);  // 50 a second
    times.note_frame(now += 5s);        // a pause, not a frame
    times.note_frame(now += 40ms);
    const FrameTimeFigures first = times.figures(now);
    // The last frame and 48 before it make up the second.
    EXPECT_NEAR(first.average_ms, (40.0 + 48 * 20) / 49, 0.01);
    EXPECT_NEAR(first.frames_per_second, 49, 0.01);
    EXPECT_DOUBLE_EQ(first.worst_ms, 40);
    // Index 0 is the newest time. The 20 ms before it shows that the pause left no entry between
    // them.
    EXPECT_DOUBLE_EQ(times.recent(0), 40);
    EXPECT_DOUBLE_EQ(times.recent(1), 20);
    EXPECT_EQ(times.count(), 121u);

    for (int i = 0; i < 10; ++i)
        times.note_frame(now += 10ms);
    EXPECT_DOUBLE_EQ(times.figures(now).worst_ms, 40);  // 100 ms later: the same figures
    // Half a second on, the figures are taken anew. The ten frames of 10 ms now count and pull the
    // average below the earlier 20.4 ms.
    EXPECT_LT(times.figures(now + 500ms).average_ms, first.average_ms);

    // More than 1100 times have been noted by the end of this loop, but the count stops at the
    // number kept.
    for (int i = 0; i < 1000; ++i)
        times.note_frame(now += 16ms);
    EXPECT_EQ(times.count(), FrameTimes::kept);
}

// The splash as the GPU gets it (a still picture, a text layer, sprites) composes to the very
// picture the CPU path hands out.
TEST_F(OverlayTest, TheSplashsPartsComposeToTheCpuPicture) {
    // Both overlays get the same progress and the same time. They differ only in who composes, so
    // a difference in the pixels comes from that.
    Overlay cpu({}), gpu({});
    gpu.set_gpu_compose(true);
    const SplashProgress progress{.percent = 42,
                                  .done = 420,
                                  .estimated = 1000,
                                  .seconds_left = 75,
                                  .title = "Preparing shaders"};
    cpu.splash_set(progress, start);
    gpu.splash_set(progress, start);
    const Clock::time_point now = start + 700ms;
    OverlayPicture cpu_picture, gpu_picture;
    ASSERT_TRUE(cpu.compose(640, 360, cpu_picture, now));
    ASSERT_TRUE(gpu.compose(640, 360, gpu_picture, now));
    EXPECT_EQ(cpu.mode(), OverlayMode::splash);
    ASSERT_EQ(gpu_picture.width, 640);

    std::vector<std::uint8_t> composed(640 * 360 * 4, 0), layer(640 * 360 * 4);
    // With GPU composition on, this is the still part alone. The text comes from layer 1, which
    // can be copied more than once, while layer 2 is refused.
    std::vector<std::uint8_t> still = picture_of(gpu, gpu_picture);
    ASSERT_TRUE(gpu.copy_layer(1, layer.data()));
    EXPECT_FALSE(gpu.copy_layer(2, layer.data() + 0));
    ASSERT_TRUE(gpu.copy_layer(1, layer.data()));
    SpriteDraw draws[most_sprite_draws];
    // Starts as true, so that the false expected below must have been set by the call.
    bool background = true;
    const int count = gpu.build_gpu_draw_list(640, 360, draws, most_sprite_draws, background, now);
    EXPECT_FALSE(background);
    EXPECT_EQ(count, 5);
    // The draws are laid over one another in list order on a clear picture. A picture number from
    // 0 up means a texture, -1 the still picture, and the remaining case the text layer. The
    // result must match the CPU picture byte for byte.
    for (int i = 0; i < count; ++i) {
        SpritePicture source;
        if (draws[i].picture >= 0) {
            const OverlayTexture texture = gpu.texture(draws[i].picture);
            source = {texture.pixels, texture.width, texture.height};
        } else {
            source = {draws[i].picture == -1 ? still.data() : layer.data(), 640, 360};
        }
        draw_sprite(composed, 640, 360, sprite_constants(draws[i], 640, 360), source);
    }
    EXPECT_EQ(composed, picture_of(cpu, cpu_picture));
    // The picture moves: a later frame differs, and so does its version.
    OverlayPicture later;
    // The progress has not changed in these 300 ms. The time alone moves the picture and must give
    // it a new version.
    ASSERT_TRUE(cpu.compose(640, 360, later, now + 300ms));
    EXPECT_NE(later.version, cpu_picture.version);
}

TEST_F(OverlayTest, TheSplashsBarFollowsItsProgress) {
    struct Case {
        float percent;
        int fill;  // of a 600-pixel bar
    };
    // Half of the 600 pixels is 300. Percentages beyond either end are held to the bar, so 140
    // fills it and -5 leaves it empty.
    const Case cases[] = {{0, 0}, {50, 300}, {100, 600}, {140, 600}, {-5, 0}};
    for (const Case& row : cases) {
        const SplashLayout layout = splash_layout(1000, 400, row.percent);
        EXPECT_EQ(layout.bar.width, 600) << row.percent;
        EXPECT_EQ(layout.fill_width, row.fill) << row.percent;
        SpriteDraw draws[8];
        const int count = splash_draws(layout, 1000, 400, 0.4, draws, 8);
        // Without a fill there is neither the fill nor its light.
        EXPECT_EQ(count, row.fill > 0 ? 5 : 3) << row.percent;
        if (row.fill > 0) {
            EXPECT_EQ(draws[1].width, float(row.fill));
            EXPECT_EQ(draws[2].effect[3], float(layout.bar.x));  // kept right of the start
            EXPECT_EQ(draws[2].effect[5], float(layout.bar.x + row.fill));  // and left of the end
        }
        // The text layer comes last, above the bar and its light.
        EXPECT_EQ(draws[count - 1].picture, -3);
        // The count stops at the room given, here 2, although the splash has at least 3 draws.
        EXPECT_EQ(splash_draws(layout, 1000, 400, 0.4, draws, 2), 2);
    }
    Overlay overlay({});
    overlay.splash_set({.percent = 10}, start);
    overlay.splash_clear();
    EXPECT_EQ(overlay.mode(), OverlayMode::none);
}

TEST(OverlayTextures, AreAPixelALightAndAnArc) {
    Overlay overlay({});
    const int sizes[][2] = {{1, 1}, {64, 1}, {64, 64}};
    // These are the numbers that the splash's draws use for their textures. A number outside 0 to
    // 2 yields null pixels.
    for (int i = 0; i < 3; ++i) {
        const OverlayTexture texture = overlay.texture(i);
        ASSERT_NE(texture.pixels, nullptr) << i;
        EXPECT_EQ(texture.width, sizes[i][0]) << i;
        EXPECT_EQ(texture.height, sizes[i][1]) << i;
        // Premultiplied: no channel above its alpha.
        for (int p = 0; p < texture.width * texture.height; ++p)
            for (int c = 0; c < 3; ++c)
                EXPECT_LE(texture.pixels[p * 4 + c], texture.pixels[p * 4 + 3]) << i;
    }
    EXPECT_EQ(overlay.texture(3).pixels, nullptr);
    EXPECT_EQ(overlay.texture(-1).pixels, nullptr);
}

}  // namespace
}  // namespace ks::display
