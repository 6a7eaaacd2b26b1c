// A real window of SDL's off-screen driver, whose graphics library keeps some memory for good: not
// for the sanitizer builds.
#include <gtest/gtest.h>

#include <thread>

#include "display/window.h"
#include "tests/support/support.h"

namespace ks::display {
namespace {

// The settings panel changes the mode of a window that is open.
TEST(Window, TakesAnotherModeWhileOpen) {
    const test::ScopedEnv offscreen("SDL_VIDEO_DRIVER", "offscreen");
    WindowInput input;
    auto window = Window::open({.title = "modes", .size = {320, 180}}, input);
    ASSERT_TRUE(window) << window.error();
    const auto becomes = [&](auto condition) {
        for (int tries = 0; tries < 200 && !condition((*window)->size()); ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return condition((*window)->size());
    };
    EXPECT_TRUE(becomes([](Size size) { return size.width == 320 && size.height == 180; }));
    (*window)->set_mode(options::WindowMode::borderless);
    EXPECT_TRUE(becomes([](Size size) { return size.width > 320; }))
        << (*window)->size().width << "x" << (*window)->size().height;
    (*window)->set_mode(options::WindowMode::windowed);
    EXPECT_TRUE(becomes([](Size size) { return size.width == 320 && size.height == 180; }))
        << (*window)->size().width << "x" << (*window)->size().height;
}

// SDL tells a window's HDR state on the window's thread only; any other thread gets what was read
// there when the window was made. The off-screen display has no HDR.
TEST(Window, ItsDisplaysHdrStateIsReadOnItsOwnThread) {
    const test::ScopedEnv offscreen("SDL_VIDEO_DRIVER", "offscreen");
    WindowInput input;
    auto window = Window::open({.title = "hdr", .size = {320, 180}}, input);
    ASSERT_TRUE(window) << window.error();
    const std::optional<DisplayHdr> hdr = (*window)->hdr();
    ASSERT_TRUE(hdr);
    EXPECT_FALSE(hdr->on);
    EXPECT_EQ(hdr->sdr_white_nits, 80);
    EXPECT_FALSE(hdr->monitor.empty());
}

}  // namespace
}  // namespace ks::display
