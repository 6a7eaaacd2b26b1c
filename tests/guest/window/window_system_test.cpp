// A lifted program on the screen, through the real host and its renderers.
#include <gmock/gmock.h>
#include <functional>
#include <set>
#include <thread>

#include "base/env.h"
#include "base/process.h"
#include "sample/shader_asm/assembler.h"
#include "sample/shader_container/container_writer.h"
#include "tests/guest/support/guest_program.h"
#include "tests/support/desktop/desktop.h"

namespace ks::test {
namespace {

using namespace testing;

enum class Ending : char {
    after_one_frame = '1',
    when_closed = 'c',
    unknown_call = 'u',
    for_ever = 'f',
};

constexpr std::string_view stages[] = {
    ".stage vertex; ALD.128 R0, attr0; AST.128 position, R0; EXIT",
    ".stage fragment; MOV R0, c[3][0]; MOV R1, c[3][4]; MOV R2, c[3][8]; MOV R3, 1.0; EXIT"};

class GuestWindow : public Test {
protected:
    GuestRun run(Ending ending, std::map<std::string, std::string> environment = {},
                 std::function<void(const Scratch&)> prepare = {}, int seconds = 120) const {
        environment.emplace("SDL_VIDEO_DRIVER", "offscreen");
        environment.emplace("KS_RENDERER", "gl");
        GuestOptions options{.environment = environment,
                             .romfs = {{"ending", {char(ending)}}},
                             .seconds = seconds,
                             .prepare = std::move(prepare)};
        for (int index = 0; const std::string_view source : stages) {
            const shader_asm::Sections sections = must(shader_asm::assemble_sections(source));
            options.romfs[fmt::format("{}.data", index)] = ByteView(sections.data).text();
            options.romfs[fmt::format("{}.control", index++)] = ByteView(sections.control).text();
        }
        return program_.run(options);
    }

private:
    const GuestProgram program_{{"tests/guest/window/testdata/square.cpp"}};
};

// The scale's lines of a run, less those that any renderer prints at any scale: that the game's
// window texture is not 1280 x 720, and the fragment stages made ahead for another scale.
std::string scale_lines_of(const std::string& output) {
    std::string lines;
    for (std::size_t at = output.find("nvn_vk_scale: "); at != std::string::npos;
         at = output.find("nvn_vk_scale: ", at + 1)) {
        const std::string line = output.substr(at, output.find('\n', at) - at);
        if (!line.starts_with("nvn_vk_scale: screen size ") &&
            !line.starts_with("nvn_vk_scale: scaled translations made ahead"))
            lines += line + "\n";
    }
    return lines;
}

// Red, perhaps under a shade.
bool reddish(std::uint32_t pixel) {
    const std::uint32_t red = pixel >> 16 & 0xFF, green = pixel >> 8 & 0xFF, blue = pixel & 0xFF;
    return red >= 0x20 && red > 2 * std::max(green, blue);
}

// The square stands upright between two bars, from 280 to 1000; space turns it green.
GuestRun show_frames_take_keys_and_close(const std::function<GuestRun(Desktop&)>& start) {
    constexpr std::uint32_t black = 0, red = 0xFF0000, green = 0x00FF00, blue = 0x0000FF;
    Desktop desktop(1280, 720);
    auto running = std::async(std::launch::async, [&] { return start(desktop); });
    desktop.find_window("Kestrel");

    desktop.wait_for_pixel(285, 5, red);
    for (const auto [x, y, color] : {std::tuple(275, 5, black), std::tuple(995, 5, blue),
                                     std::tuple(285, 715, blue), std::tuple(1005, 715, black)})
        EXPECT_EQ(desktop.pixel(x, y), color) << x << ", " << y;

    desktop.xdotool({"keydown", "space"});
    desktop.wait_for_pixel(285, 5, green);
    desktop.xdotool({"keyup", "space"});
    desktop.wait_for_pixel(285, 5, red);

    desktop.close_window();
    GuestRun ended = running.get();
    EXPECT_EQ(ended.code, 0);
    EXPECT_EQ(ended.printed(), "game: asked to exit\n");
    return ended;
}

TEST_F(GuestWindow, ShowsFramesTakesKeysAndCloses) {
    const GuestRun ended = show_frames_take_keys_and_close([&](Desktop& desktop) {
        return run(Ending::when_closed, {{"SDL_VIDEO_DRIVER", "x11"}, {"DISPLAY", desktop.name()}});
    });
    EXPECT_THAT(ended.output,
                AllOf(HasSubstr("rejected 0, GL errors 0"), HasSubstr("shader workers (3)")));
}

// F1 opens the settings panel over the running game, which holds until it closes; what was changed
// meanwhile shows at once and is there at the next start. (Without a window manager the window
// cannot leave its place, so only the file tells of the window mode here.)
TEST_F(GuestWindow, TheSettingsPanelHoldsTheGameAndItsChangesStay) {
    constexpr std::uint32_t red = 0xFF0000, green = 0x00FF00, blue = 0x0000FF;
    const std::map<std::string, std::string> environment = {{"SDL_VIDEO_DRIVER", "x11"}};
    std::string kept;
    {
        Desktop desktop(1280, 720);
        auto running = std::async(std::launch::async, [&] {
            auto shown = environment;
            shown.emplace("DISPLAY", desktop.name());
            return run(Ending::when_closed, shown);
        });
        desktop.find_window("Kestrel");
        desktop.wait_for_pixel(285, 5, red);  // a 1280 × 720 window, the square between bars

        const std::uint32_t middle = desktop.pixel(640, 360);
        desktop.press_until("F1", "the panel", [&] { return desktop.pixel(640, 360) != middle; });
        // Borderless, stretched, 90 frames a second, paced by the display, scaled by 1.25.
        for (const char* key :
             {"Right", "Down", "Right", "Down", "Right", "Down", "Right", "Down", "Right"})
            desktop.press_until_changed(key);
        // The game is held, and its last frame is shown again with the new aspect under the
        // panel's shade.
        desktop.wait_for_change(5, 5, 0);
        EXPECT_TRUE(reddish(desktop.pixel(5, 5))) << std::hex << desktop.pixel(5, 5);

        // Stretched over the whole window.
        desktop.press_until("F1", "the panel closed", [&] { return desktop.pixel(5, 5) == red; });
        EXPECT_EQ(desktop.pixel(1275, 715), blue);
        desktop.xdotool({"keydown", "space"});
        desktop.wait_for_pixel(5, 5, green);  // the game goes on and reads the pad
        desktop.xdotool({"keyup", "space"});
        desktop.wait_for_pixel(5, 5, red);

        desktop.close_window();
        const GuestRun ended = running.get();
        EXPECT_EQ(ended.code, 0);
        EXPECT_THAT(ended.output, AllOf(HasSubstr("pcmenu: open; the game is held\n"),
                                        HasSubstr("pcmenu: window = borderless\n"),
                                        HasSubstr("pcmenu: aspect = stretch\n"),
                                        HasSubstr("pcmenu: resolution_scale = 1.25\n"),
                                        HasSubstr("pcmenu: closed; the game goes on\n")));
        kept = ended.folder.read("config/graphics.ini");
        EXPECT_THAT(kept, AllOf(HasSubstr("\nwindow = borderless"), HasSubstr("\naspect = stretch"),
                                HasSubstr("\nframe_rate = 90"), HasSubstr("\nvsync = display"),
                                HasSubstr("\nresolution_scale = 1.25")));
    }

    Desktop desktop(1280, 720);
    auto running = std::async(std::launch::async, [&] {
        auto shown = environment;
        shown.emplace("DISPLAY", desktop.name());
        return run(Ending::when_closed, shown,
                   [&](const Scratch& folder) { folder.write("config/graphics.ini", kept); });
    });
    desktop.find_window("Kestrel");
    desktop.wait_for_pixel(5, 5, red);
    EXPECT_EQ(desktop.pixel(1275, 715), blue);
    desktop.close_window();
    EXPECT_EQ(running.get().code, 0);
}

// While the panel holds the game, the game presents nothing: the renderer shows its last frame
// again with the panel over it, and what the panel changes shows at once (the aspect) or is taken
// up by the renderer (vertical sync and filtering). Closing the panel lets the game go on. On
// Vulkan with validation and synchronization validation, which must stay silent.
// KS_WINDOW_TEST_PICTURES names a folder for a picture of the panel over the game.
TEST_F(GuestWindow, BothRenderersShowTheSettingsPanelOverTheHeldGame) {
    constexpr std::uint32_t red = 0xFF0000, green = 0x00FF00, blue = 0x0000FF;
    const std::optional<std::string> pictures = env::non_empty("KS_WINDOW_TEST_PICTURES");
    for (const char* renderer : {"vk", "gl"}) {
        SCOPED_TRACE(renderer);
        Desktop desktop(1280, 720);
        auto running = std::async(std::launch::async, [&] {
            return run(Ending::when_closed,
                       {{"SDL_VIDEO_DRIVER", "x11"},
                        {"DISPLAY", desktop.name()},
                        {"KS_RENDERER", renderer},
                        {"KS_VK_VALIDATE", "1"},
                        {"VK_LAYER_ENABLES",
                         "VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT"},
                        {"KS_VK_MISSING", "warn"}});
        });
        desktop.find_window("Kestrel");
        desktop.wait_for_pixel(285, 5, red);
        const std::uint32_t middle = desktop.pixel(640, 360);

        // The panel reads the keys as they stand at its polls: each is held until what it does
        // shows.
        desktop.press_until("F1", "the panel, over the held frame",
                            [&] { return desktop.pixel(640, 360) != middle; });
        if (pictures)
            desktop.save_picture(Path(*pictures) / fmt::format("opened-{}.png", renderer));
        const std::uint32_t bar = desktop.pixel(5, 5);
        EXPECT_FALSE(reddish(bar)) << std::hex << bar;
        // Aspect: stretch, shown at once over the whole window, under the panel's shade.
        for (const char* key : {"Down", "Right"})
            desktop.press_until_changed(key);
        desktop.wait_for_change(5, 5, bar);
        EXPECT_TRUE(reddish(desktop.pixel(5, 5))) << std::hex << desktop.pixel(5, 5);
        // Vertical sync: off. Then up past the top to the filtering: 2x.
        for (const char* key : {"Down", "Down", "Right", "Right", "Right", "Up", "Up", "Up", "Up",
                                "Up", "Up", "Right"})
            desktop.press_until_changed(key);
        desktop.wait_until_still();
        if (pictures)
            desktop.save_picture(Path(*pictures) / fmt::format("settings-panel-{}.png", renderer));
        EXPECT_NE(desktop.pixel(640, 360), middle) << "the panel is still shown";

        desktop.press_until("F1", "the panel and its shade gone",
                            [&] { return desktop.pixel(5, 5) == red; });
        desktop.xdotool({"keydown", "space"});
        desktop.wait_for_pixel(5, 5, green);  // the game goes on
        desktop.xdotool({"keyup", "space"});
        desktop.wait_for_pixel(5, 5, red);
        EXPECT_EQ(desktop.pixel(1275, 715), blue);

        desktop.close_window();
        const GuestRun ended = running.get();
        EXPECT_EQ(ended.code, 0) << ended.output;
        EXPECT_THAT(ended.output, AllOf(HasSubstr("pcmenu: open; the game is held\n"),
                                        HasSubstr("pcmenu: aspect = stretch\n"),
                                        HasSubstr("pcmenu: vsync = off\n"),
                                        HasSubstr("pcmenu: anisotropic_filtering = 2\n"),
                                        HasSubstr("pcmenu: closed; the game goes on\n")));
        if (std::string_view(renderer) == "vk") {
            EXPECT_THAT(ended.output,
                        AllOf(HasSubstr("nvn_vk: graphics.ini vsync = off: present mode immediate "
                                        "asked for\n"),
                              HasSubstr(" samplers made again from now on (anisotropic_filtering "
                                        "2, texture_lod_bias 0.00)\n"),
                              HasSubstr(" 0 validation messages)\n")));
            EXPECT_THAT(ended.output, Not(HasSubstr("vk-validation: ")));
            // The held frame shown again keeps the window alive: no stall for the watchdog.
            EXPECT_THAT(ended.output, Not(HasSubstr("NO FRAME PRESENTED")));
        } else {
            EXPECT_THAT(ended.output, HasSubstr("GL errors 0"));
        }
    }
}

// Another program may destroy the window outright, with no question to the game: the game ends as
// at a close, on either renderer, and the host with it.
TEST_F(GuestWindow, AWindowDestroyedFromOutsideEndsTheGameAsAClose) {
    constexpr std::uint32_t red = 0xFF0000;
    for (const char* renderer : {"vk", "gl"}) {
        SCOPED_TRACE(renderer);
        Desktop desktop(1280, 720);
        auto running = std::async(std::launch::async, [&] {
            return run(Ending::when_closed, {{"SDL_VIDEO_DRIVER", "x11"},
                                             {"DISPLAY", desktop.name()},
                                             {"KS_RENDERER", renderer},
                                             {"KS_VK_VALIDATE", "1"}});
        });
        desktop.find_window("Kestrel");
        desktop.wait_for_pixel(285, 5, red);
        desktop.destroy_window();
        const GuestRun ended = running.get();
        EXPECT_EQ(ended.code, 0) << ended.output;
        EXPECT_EQ(ended.printed(), "game: asked to exit\n");
        EXPECT_THAT(ended.output, AllOf(Not(HasSubstr("HOST EXCEPTION")), Not(HasSubstr("X Error")),
                                        Not(HasSubstr("vk-validation: "))));
    }
}

TEST_F(GuestWindow, TheVulkanRendererDrawsTheSameFrames) {
    const GuestRun ended = show_frames_take_keys_and_close([&](Desktop& desktop) {
        return run(Ending::when_closed, {{"SDL_VIDEO_DRIVER", "x11"},
                                         {"DISPLAY", desktop.name()},
                                         {"KS_RENDERER", "vk"},
                                         {"KS_VK_VALIDATE", "1"}});
    });
    EXPECT_THAT(ended.output, Not(HasSubstr("vk-validation: ")));
    EXPECT_THAT(ended.output, Not(HasSubstr("NOT IMPLEMENTED")));
    EXPECT_THAT(ended.output, HasSubstr(" 0 validation messages)\n"));
}

// An upscaler mode in a build without FSR 3.1's SDK sources: the start says once that FSR is off,
// the game is told its own render size, and the frames are drawn at the game's size as without.
TEST_F(GuestWindow, WithoutTheSdksSourcesAnUpscalerModeSaysOnceThatFsrIsOff) {
    const Scratch config;
    const Path graphics = config.write("graphics.ini", "upscaler = fsr3_quality\n");
    const GuestRun ended = show_frames_take_keys_and_close([&](Desktop& desktop) {
        return run(Ending::when_closed, {{"SDL_VIDEO_DRIVER", "x11"},
                                         {"DISPLAY", desktop.name()},
                                         {"KS_RENDERER", "vk"},
                                         {"KS_VK_VALIDATE", "1"},
                                         {"KS_GRAPHICS_CONFIG", graphics}});
    });
    EXPECT_THAT(ended.output, HasSubstr(" 0 validation messages)\n"));
    const std::string_view line =
        "nvn_vk_fsr: FSR is off: the FidelityFX shader sources were not built in (";
    const std::size_t first = ended.output.find(line);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(ended.output.find("FSR is off", first + line.size()), std::string::npos);
    EXPECT_EQ(scale_lines_of(ended.output), "");
    EXPECT_THAT(ended.output, HasSubstr(" 0 at the resolution scale"));
}

// KS_FRAMEGEN=3 shows every game frame twice, the frame itself at the present deadline behind the
// copy in between: the desktop shows the same frames, and the swapchain twice as many pictures.
TEST_F(GuestWindow, FrameGenerationsTestModePresentsTwoPicturesAFrame) {
    const GuestRun ended = show_frames_take_keys_and_close([&](Desktop& desktop) {
        return run(Ending::when_closed, {{"SDL_VIDEO_DRIVER", "x11"},
                                         {"DISPLAY", desktop.name()},
                                         {"KS_RENDERER", "vk"},
                                         {"KS_VK_VALIDATE", "1"},
                                         {"KS_FRAMEGEN", "3"}});
    });
    EXPECT_THAT(ended.output, Not(HasSubstr("vk-validation: ")));
    EXPECT_THAT(ended.output, HasSubstr(" 0 validation messages)\n"));
    EXPECT_THAT(ended.output, HasSubstr("nvn_vk_fg: first generated picture (test), the real frame "
                                        "follows "));
    // The exit's counts.
    long long generated = 0, ahead = 0, frames = 0;
    const std::size_t counts = ended.output.rfind("nvn_vk_fg: ");
    ASSERT_NE(counts, std::string::npos);
    ASSERT_EQ(
        std::sscanf(ended.output.c_str() + counts,
                    "nvn_vk_fg: %lld generated pictures, %lld shown ahead", &generated, &ahead),
        2);
    const std::size_t shutdown = ended.output.find("nvn_vk: shutdown clean:");
    ASSERT_NE(shutdown, std::string::npos);
    ASSERT_EQ(std::sscanf(ended.output.c_str() + shutdown, "%*[^(](%lld frames presented", &frames),
              1);
    EXPECT_GE(generated, 1);
    // Every picture in between armed the deadline of its frame, and each frame followed its
    // picture; the pictures in between are not counted as frames presented.
    EXPECT_EQ(ahead, generated);
    EXPECT_GE(frames, generated);
}

// At the resolution scale the window's targets are made larger or smaller than the game's, and the
// picture on the desktop is the same: graphics.ini's scale, and KS_VK_SCALE over it.
TEST_F(GuestWindow, TheVulkanRendererDrawsTheSameFramesAtOtherResolutionScales) {
    struct Case {
        const char* ini;
        const char* override_scale;  // KS_VK_SCALE, or none
        const char* line;            // of the start, or none at the game's size
    };
    const Case cases[] = {
        {"resolution_scale = 2\n", nullptr, "the picture is drawn at 2.000 of the game's size"},
        {"resolution_scale = 2\n", "0.5", "the picture is drawn at 0.500 of the game's size"},
        {"resolution_scale = 2\n", "1", nullptr},
    };
    for (const Case& row : cases) {
        const Scratch config;
        const Path graphics = config.write("graphics.ini", row.ini);
        const GuestRun ended = show_frames_take_keys_and_close([&](Desktop& desktop) {
            std::map<std::string, std::string> environment{
                {"SDL_VIDEO_DRIVER", "x11"},
                {"DISPLAY", desktop.name()},
                {"KS_RENDERER", "vk"},
                {"KS_VK_VALIDATE", "1"},
                {"VK_LAYER_ENABLES", "VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT"},
                {"KS_GRAPHICS_CONFIG", graphics}};
            if (row.override_scale)
                environment.emplace("KS_VK_SCALE", row.override_scale);
            return run(Ending::when_closed, environment);
        });
        const std::string scale = row.override_scale ? row.override_scale : "(ini)";
        EXPECT_THAT(ended.output, Not(HasSubstr("vk-validation: "))) << scale;
        EXPECT_THAT(ended.output, HasSubstr(" 0 validation messages)\n")) << scale;
        EXPECT_THAT(ended.output, HasSubstr("nvn_vk_scale: screen size 64x64 (the game's window "
                                            "texture; was 1280x720)\n"))
            << scale;
        if (row.line) {
            EXPECT_THAT(ended.output, HasSubstr(row.line)) << scale;
            EXPECT_THAT(ended.output, Not(HasSubstr(" 0 at the resolution scale"))) << scale;
        } else {
            EXPECT_EQ(scale_lines_of(ended.output), "") << scale;
            EXPECT_THAT(ended.output, HasSubstr(" 0 at the resolution scale")) << scale;
        }
    }
}

// The Vulkan renderer's self-test clears the window to colours that change each frame, all with
// the same blue.
TEST_F(GuestWindow, TheVulkanSelfTestClearsTheWindowOnTheDesktop) {
    Desktop desktop(1280, 720);
    auto running = std::async(std::launch::async, [&] {
        return run(Ending::after_one_frame, {{"SDL_VIDEO_DRIVER", "x11"},
                                             {"DISPLAY", desktop.name()},
                                             {"KS_RENDERER", "vk"},
                                             {"KS_VK_VALIDATE", "1"},
                                             {"KS_VK_SELFTEST", "240"}});
    });
    desktop.find_window("Kestrel");
    std::set<std::uint32_t> seen;
    for (int look = 0; look < 400 && seen.size() < 3; ++look) {
        const std::uint32_t pixel = desktop.pixel(640, 360);
        if ((pixel & 0xFF) == 0x40)
            seen.insert(pixel);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GE(seen.size(), 3u) << "the window did not show the self-test's changing colours";
    const GuestRun ended = running.get();
    EXPECT_EQ(ended.code, 0) << ended.output;
    EXPECT_THAT(ended.output, HasSubstr("nvn_vk: self-test: 240 frames in "));
    EXPECT_THAT(ended.output, Not(HasSubstr("vk-validation: ")));
}

// graphics.ini's frame_time_overlay: the frame rate over a graph of recent frames in the top-left
// corner, laid over the game's picture by either renderer (on Vulkan with no validation message).
TEST_F(GuestWindow, BothRenderersShowTheFrameTimeOverlay) {
    const Scratch config;
    const Path graphics = config.write("graphics.ini", "frame_time_overlay = on\n");
    struct Case {
        const char* renderer;
        const char* composition;  // the line the host prints, or none
    };
    const Case cases[] = {{"vk", "pcmenu: the panel is composed on the GPU\n"}, {"gl", nullptr}};
    for (const Case& row : cases) {
        Desktop desktop(1280, 720);
        auto running = std::async(std::launch::async, [&] {
            return run(Ending::when_closed,
                       {{"SDL_VIDEO_DRIVER", "x11"},
                        {"DISPLAY", desktop.name()},
                        {"KS_RENDERER", row.renderer},
                        {"KS_VK_VALIDATE", "1"},
                        {"VK_LAYER_ENABLES",
                         "VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT"},
                        {"KS_VK_MISSING", "warn"},  // Vulkan skips the square: the overlay lies
                                                    // over its clears
                        {"KS_GRAPHICS_CONFIG", graphics}});
        });
        desktop.find_window("Kestrel");
        // The newest frame's bar at the graph's bottom right, bright over the dark backdrop.
        const auto bright = [](std::uint32_t pixel) {
            return std::max({pixel >> 16 & 0xFF, pixel >> 8 & 0xFF, pixel & 0xFF}) > 0x60;
        };
        bool shown = false;
        for (int look = 0; look < 600 && !shown; ++look) {
            shown = bright(desktop.pixel(265, 98));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(shown) << row.renderer << ": no frame-time graph in the window's corner";
        const std::uint32_t backdrop = desktop.pixel(14, 40), outside = desktop.pixel(14, 140);
        EXPECT_FALSE(bright(backdrop)) << row.renderer;
        EXPECT_NE(backdrop, outside) << row.renderer;  // the backdrop darkens what lies under it
        desktop.close_window();
        const GuestRun ended = running.get();
        EXPECT_EQ(ended.code, 0) << ended.output;
        if (row.composition)
            EXPECT_THAT(ended.output, HasSubstr(row.composition));
        EXPECT_THAT(ended.output, Not(HasSubstr("vk-validation: ")));
        if (std::string_view(row.renderer) == "gl")
            EXPECT_THAT(ended.output, HasSubstr("GL errors 0"));
    }
}

// A frame held on purpose on the render thread: the watchdog writes the freeze file beside the
// program, naming the render thread and where it is held.
TEST_F(GuestWindow, AStalledVulkanFrameIsReportedWithTheStalledThreadsStack) {
    Desktop desktop(1280, 720);
    const GuestRun ended = run(Ending::for_ever,
                               {{"SDL_VIDEO_DRIVER", "x11"},
                                {"DISPLAY", desktop.name()},
                                {"KS_RENDERER", "vk"},
                                {"KS_VK_MISSING", "warn"},
                                {"KS_VK_WATCHDOG", "1"},
                                {"KS_VK_WD_TEST", "5,3"}},
                               {}, 12);
    EXPECT_THAT(ended.output,
                AllOf(HasSubstr("nvn_vk_watchdog: TEST: the render thread is held 3 s at frame 5"),
                      HasSubstr("NO FRAME PRESENTED FOR 1.0 s"),
                      HasSubstr("nvn_vk_watchdog: frames reach the window again")));
    const std::string freeze = ended.folder.read("build/kestrel-game_freeze.txt");
    EXPECT_THAT(freeze, AllOf(HasSubstr("NO FRAME PRESENTED FOR 1.0 s"),
                              ContainsRegex("thread [0-9]+  render \\(host\\)"),
                              HasSubstr("hold_for_stall_test"),
                              ContainsRegex("  workers: [0-9]+ threads; foreground jobs "),
                              HasSubstr("end of the report")))
        << freeze;
}

// A game that does not handle the request to exit is ended by the host, with its reports.
TEST_F(GuestWindow, ClosingEndsAGameThatCannotBeAskedToExit) {
    Desktop desktop(1280, 720);
    auto running = std::async(std::launch::async, [&] {
        return run(Ending::for_ever, {{"SDL_VIDEO_DRIVER", "x11"}, {"DISPLAY", desktop.name()}});
    });
    desktop.find_window("Kestrel");
    desktop.wait_for_pixel(285, 5, 0xFF0000);
    desktop.close_window();
    const GuestRun ended = running.get();
    EXPECT_EQ(ended.code, 0);
    EXPECT_FALSE(ended.returned());
    EXPECT_THAT(ended.trace, Not(HasSubstr("stopped by the time limit")));
    EXPECT_THAT(ended.output, AllOf(ContainsRegex("\ndisplay: [1-9][0-9]* frames presented\n"),
                                    HasSubstr("GL errors 0")));
}

TEST_F(GuestWindow, ASecondRunCompilesNoShader) {
    const Scratch cache;
    const std::map<std::string, std::string> environment = {{"KS_SHADER_CACHE", cache.path()}};
    EXPECT_THAT(run(Ending::after_one_frame, environment).output,
                HasSubstr("(pairs.txt): 0 known at start, 1 added"));
    EXPECT_THAT(run(Ending::after_one_frame, environment).output,
                AllOf(HasSubstr("frame 1: 1 draws (0 skipped)"),
                      HasSubstr("shader cache: 0 stages compiled by the driver"),
                      HasSubstr("done (0 compiled and saved")));
}

// On Vulkan, the stages the first run made come from their records in the second: nothing is
// translated or compiled again.
TEST_F(GuestWindow, ASecondVulkanRunTranslatesAndCompilesNoShader) {
    Desktop desktop(640, 360);
    const Scratch cache;
    const std::map<std::string, std::string> environment = {
        {"SDL_VIDEO_DRIVER", "x11"},
        {"DISPLAY", desktop.name()},
        {"KS_RENDERER", "vk"},
        {"KS_VK_VALIDATE", "1"},
        {"KS_VK_MISSING", "warn"},
        {"KS_VK_CACHE", cache.path() / "vk"},
        {"KS_VK_CONTAINERS", cache.path() / "store"}};
    const GuestRun first = run(Ending::after_one_frame, environment);
    EXPECT_EQ(first.code, 0) << first.output;
    EXPECT_THAT(first.output, ContainsRegex("nvn_vk_stages: [1-9][0-9]* stages made in this run "
                                            "\\(0 could not be made\\): 0 from the records"));
    // The statistics once at exit: a run this short has no periodic report.
    const std::size_t statistics = first.output.find("nvn_vk_stages: ");
    EXPECT_EQ(first.output.find("nvn_vk_stages: ", statistics + 1), std::string::npos)
        << first.output;
    const GuestRun second = run(Ending::after_one_frame, environment);
    EXPECT_EQ(second.code, 0) << second.output;
    EXPECT_THAT(second.output, ContainsRegex("nvn_vk_stages: [1-9][0-9]* stages made in this run "
                                             "\\(0 could not be made\\): [1-9][0-9]* from the "
                                             "records of earlier runs, 0 translated now, 0 texts "
                                             "compiled now"));
    EXPECT_THAT(second.output, Not(HasSubstr("vk-validation: ")));
}

// A store of the square's stages and of `shades` more fragment stages, enough that the
// preparation outlasts the way to the first frame.
void write_store(const Path& store, int shades) {
    ASSERT_TRUE(make_folders(store));
    std::array<shader_asm::Sections, 2> sections;
    for (std::size_t i = 0; i < sections.size(); ++i)
        sections[i] = must(shader_asm::assemble_sections(stages[i]));
    ASSERT_TRUE(write_file(
        store / "square.bnsh",
        shader_container::write_bnsh("square", {{{{{sections[0], sections[1]}, {}, {}}}}})));
    std::vector<shader_container::Variation> variations;
    for (int i = 0; i < shades; ++i)
        variations.push_back({{{{sections[0], must(shader_asm::assemble_sections(fmt::format(
                                                  ".stage fragment; MOV R0, {}; MOV R1, 0.5; "
                                                  "MOV R2, 0.25; MOV R3, 1.0; EXIT",
                                                  (i + 1) / 2048.0)))},
                                {},
                                {}}}});
    ASSERT_TRUE(
        write_file(store / "shades.bnsh", shader_container::write_bnsh("shades", variations)));
}

// The first start with a store and no marker holds the game at its first frame behind the
// preparation screen until every stored container is prepared; the second goes straight to the
// game and makes nothing again.
TEST_F(GuestWindow, TheFirstVulkanStartPreparesTheStoreOnceBehindItsScreen) {
    Desktop desktop(640, 360);
    const Scratch cache;
    const Path store = cache.path() / "store";
    ASSERT_NO_FATAL_FAILURE(write_store(store, 1200));
    const std::map<std::string, std::string> environment = {
        {"SDL_VIDEO_DRIVER", "x11"}, {"DISPLAY", desktop.name()},
        {"KS_RENDERER", "vk"},       {"KS_VK_VALIDATE", "1"},
        {"KS_VK_MISSING", "warn"},   {"KS_VK_CACHE", cache.path() / "vk"},
        {"KS_VK_CONTAINERS", store}};
    const GuestRun first = run(Ending::after_one_frame, environment);
    EXPECT_EQ(first.code, 0) << first.output;
    EXPECT_THAT(first.output,
                HasSubstr("nvn_vk_prep: FIRST-RUN PREPARATION: no marker prepared_v24"));
    EXPECT_THAT(first.output, ContainsRegex("nvn_vk_prep: FIRST-RUN PREPARATION FINISHED in "
                                            "[0-9.]+ s on [0-9]+ workers \\(state 2\\): 1201 "
                                            "stage jobs"));
    EXPECT_THAT(first.output, HasSubstr("written with the pipeline cache: the next start skips the "
                                        "preparation"));
    EXPECT_THAT(first.output, Not(HasSubstr("vk-validation: ")));

    const GuestRun second = run(Ending::after_one_frame, environment);
    EXPECT_EQ(second.code, 0) << second.output;
    EXPECT_THAT(second.output,
                HasSubstr("nvn_vk_prep: first-run screen not shown: the marker of an earlier run "
                          "is there"));
    EXPECT_THAT(second.output, Not(HasSubstr("FIRST-RUN PREPARATION")));
    EXPECT_THAT(second.output, ContainsRegex("nvn_vk_stages: [1-9][0-9]* stages made in this run "
                                             "\\(0 could not be made\\): [1-9][0-9]* from the "
                                             "records of earlier runs, 0 translated now, 0 texts "
                                             "compiled now"));
    EXPECT_THAT(second.output, Not(HasSubstr("vk-validation: ")));
}

// Closing the window while the first-run screen holds the game stops the hold at once: no marker
// is written, and the game is asked to exit.
TEST_F(GuestWindow, ClosingTheWindowStopsTheFirstRunScreen) {
    Desktop desktop(1280, 720);
    const Scratch cache;
    const Path store = cache.path() / "store";
    ASSERT_NO_FATAL_FAILURE(write_store(store, 6000));
    const std::map<std::string, std::string> environment = {
        {"SDL_VIDEO_DRIVER", "x11"}, {"DISPLAY", desktop.name()},
        {"KS_RENDERER", "vk"},       {"KS_VK_VALIDATE", "1"},
        {"KS_VK_MISSING", "warn"},   {"KS_VK_CACHE", cache.path() / "vk"},
        {"KS_VK_CONTAINERS", store}};
    auto running =
        std::async(std::launch::async, [&] { return run(Ending::when_closed, environment); });
    desktop.find_window("Kestrel");
    desktop.wait_for_change(5, 5, 0);  // the splash's background, over the held black frame
    desktop.close_window();
    const GuestRun ended = running.get();
    EXPECT_EQ(ended.code, 0) << ended.output;
    EXPECT_THAT(ended.output, ContainsRegex("nvn_vk_prep: FIRST-RUN PREPARATION STOPPED after "
                                            "[0-9.]+ s \\(the window was closed\\)"));
    EXPECT_THAT(ended.output, Not(HasSubstr("FIRST-RUN PREPARATION FINISHED")));
    EXPECT_THAT(ended.output, Not(HasSubstr("the next start skips the preparation")));
    EXPECT_THAT(ended.output, Not(HasSubstr("vk-validation: ")));
}

// kestrel-game --prepare-shaders, as a player starts it: 2 without a container, then 0 once the
// store has the sample's stages, and a second run compiles nothing.
TEST(PrepareShadersMode, FillsTheCacheFromTheStoreAndSaysSoInItsExitCode) {
    const GuestProgram program({"tests/guest/window/testdata/square.cpp"});
    const Scratch folder;
    const Path run = folder.path() / "build/run";
    ASSERT_TRUE(make_folders(run));
    const auto prepare = [&](const Path& store) {
        return run_captured({.program = program.work_folder() / "build/kestrel-game",
                             .arguments = {"--prepare-shaders", store},
                             .environment = {{"KS_VK_CACHE", folder.path() / "cache/vk"}},
                             .folder = run},
                            std::chrono::seconds(60));
    };
    const Path store = folder.path() / "store";
    ASSERT_TRUE(make_folders(store));
    const RunOutput empty = prepare(store);
    EXPECT_EQ(empty.code, 2) << empty.text;
    EXPECT_THAT(empty.text, HasSubstr("prepare-shaders: no *.bnsh file in "));

    std::array<shader_asm::Sections, 2> sections;
    for (std::size_t i = 0; i < sections.size(); ++i)
        sections[i] = must(shader_asm::assemble_sections(stages[i]));
    ASSERT_TRUE(write_file(
        store / "square.bnsh",
        shader_container::write_bnsh("square", {{{{{sections[0], sections[1]}, {}, {}}}}})));
    const RunOutput first = prepare(store);
    EXPECT_EQ(first.code, 0) << first.text;
    EXPECT_THAT(first.text, HasSubstr("1 containers (0 not understood), 1 variations"));
    EXPECT_THAT(first.text, HasSubstr("(0 could not be translated); 2 translated and 2 "
                                      "compiled now"));
    const RunOutput second = prepare(store);
    EXPECT_EQ(second.code, 0) << second.text;
    EXPECT_THAT(second.text, HasSubstr("0 translated and 0 compiled now"));
}

TEST_F(GuestWindow, AnUnknownEntryPointStopsTheHost) {
    const GuestRun ended = run(Ending::unknown_call);
    EXPECT_EQ(ended.code, 6);
    EXPECT_THAT(ended.output,
                HasSubstr("nvn: stopping: nvnDeviceMakeCoffee has no implementation"));
}

TEST_F(GuestWindow, WhatTheDriverLacksIsNamed) {
    const GuestRun ended =
        run(Ending::after_one_frame, {{"MESA_EXTENSION_OVERRIDE", "-GL_ARB_bindless_texture"},
                                      {"MESA_GL_VERSION_OVERRIDE", "4.5COMPAT"}});
    EXPECT_EQ(ended.code, 5);
    EXPECT_THAT(ended.output, HasSubstr("\nnvn_gl: the driver lacks OpenGL 4.6\n"
                                        "nvn_gl: the driver lacks GL_ARB_bindless_texture\n"
                                        "nvn_gl: 2 required OpenGL features are missing\n"));
}

TEST_F(GuestWindow, TheRendererPassesItsSelfTest) {
    const GuestRun ended = run(Ending::after_one_frame, {{"KS_NVN_GLTEST", "1"}});
    EXPECT_EQ(ended.code, 0);
    EXPECT_THAT(ended.output, HasSubstr("NVN OpenGL self-test: 8 cases, 0 failure(s)\n"));
}

}  // namespace
}  // namespace ks::test
