// A lifted program on the screen, through the real host and its renderers.
#include <gmock/gmock.h>
#include <functional>
#include <set>
#include <thread>

#include "sample/shader_asm/assembler.h"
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
    GuestRun run(Ending ending, std::map<std::string, std::string> environment = {}) const {
        environment.emplace("SDL_VIDEO_DRIVER", "offscreen");
        environment.emplace("KS_RENDERER", "gl");
        GuestOptions options{.environment = environment, .romfs = {{"ending", {char(ending)}}}};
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
