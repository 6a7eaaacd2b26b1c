// What the window system and the player do to the launcher from outside its screens: its window
// destroyed by another program, its icon, its faces when it is started from its build folder.
#include <gmock/gmock.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <future>

#include "base/text.h"
#include "tests/support/desktop/desktop.h"

namespace ks::test {
namespace {

using namespace std::chrono_literals;

// The launcher as a player starts it by hand from the repository: out of the build folder, with
// none of the launcher's switches set.
Command launcher_by_hand(const Desktop& desktop) {
    Command command{repository() / "scripts/software-gpu",
                    {(build_folder() / "bin/kestrel-launcher").string()}};
    command.folder = repository();
    command.environment = {{"DISPLAY", desktop.name()},   {"SDL_VIDEO_DRIVER", "x11"},
                           {"SDL_AUDIO_DRIVER", "dummy"}, {"VANTORLAUNCHER", "1"},
                           {"KS_REPO", std::nullopt},     {"KS_DATA", std::nullopt},
                           {"KS_SHOT", std::nullopt},     {"KS_SCREEN", std::nullopt}};
    return command;
}

// The number of pixels of the icon that the window shows the window system, from its property.
std::size_t icon_pixels(const Desktop& desktop) {
    const RunOutput found = run_captured({.program = "xdotool",
                                          .arguments = {"search", "--name", "^Kestrel$"},
                                          .environment = {{"DISPLAY", desktop.name()}}});
    const auto window = parse_integer<unsigned long>(trim(found.text));
    if (!window)
        return 0;
    Display* display = XOpenDisplay(desktop.name().c_str());
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display, *window, XInternAtom(display, "_NET_WM_ICON", False), 0, 1 << 20,
                       False, XA_CARDINAL, &type, &format, &count, &after, &data);
    if (data != nullptr)
        XFree(data);
    XCloseDisplay(display);
    return count;  // the width, the height, then a pixel a value
}

TEST(LauncherOutside, StartedByHandItHasItsFacesAndItsIcon) {
    Desktop desktop{1600, 1000};
    auto running = std::async(std::launch::async,
                              [&] { return run_captured(launcher_by_hand(desktop), 2min); });
    desktop.find_window("Kestrel");
    desktop.wait_until_still();
    EXPECT_GT(icon_pixels(desktop), 2u) << "the window has no icon";
    desktop.close_window();
    const RunOutput ended = running.get();
    EXPECT_EQ(ended.code, 0) << ended.text;
    EXPECT_THAT(ended.text, testing::Not(testing::HasSubstr("font"))) << ended.text;
}

TEST(LauncherOutside, AWindowDestroyedFromOutsideIsAQuit) {
    Desktop desktop{1600, 1000};
    auto running = std::async(std::launch::async,
                              [&] { return run_captured(launcher_by_hand(desktop), 2min); });
    desktop.find_window("Kestrel");
    desktop.wait_until_still();
    desktop.destroy_window();
    const RunOutput ended = running.get();
    EXPECT_TRUE(ended.finished);
    EXPECT_EQ(ended.code, 0) << ended.text;
    EXPECT_THAT(ended.text, testing::Not(testing::HasSubstr("X Error"))) << ended.text;
}

}  // namespace
}  // namespace ks::test
