#include "tests/support/desktop/desktop.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <thread>

#include "base/text.h"

namespace ks::test {
namespace {

using namespace std::chrono_literals;

void wait_until(const std::string& what, const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("waited in vain for " + what);
        std::this_thread::sleep_for(20ms);
    }
}

}  // namespace

// The server takes a free display, writes its number down, and ends with its last client.
Desktop::Desktop(int width, int height) {
    const Path number = folder_.write("display", "");
    const std::string script =
        fmt::format("exec Xvfb -displayfd 3 -terminate -nolisten tcp -screen 0 {}x{}x24 3>\"$0\"",
                    width, height);
    server_ = std::async(std::launch::async,
                         [=] { return run_captured({"sh", {"-c", script, number}}, 10min); });
    wait_until("Xvfb", [&] { return folder_.read("display").ends_with('\n'); });
    name_ = fmt::format(":{}", trim(folder_.read("display")));
    display_ = XOpenDisplay(name_.c_str());
    if (!display_)
        throw std::runtime_error("cannot open the display " + name_);
}

Desktop::~Desktop() { XCloseDisplay(display_); }

void Desktop::find_window(std::string_view title) {
    const Command search{
        .program = "xdotool",
        .arguments = {"search", "--onlyvisible", "--name", fmt::format("^{}", title)},
        .environment = {{"DISPLAY", name_}}};
    wait_until(fmt::format("the window {}", title), [&] {
        window_ = parse_integer<unsigned long>(trim(run_captured(search).text)).value_or(0);
        return window_ != 0;
    });
    xdotool({"windowfocus", "--sync", std::to_string(window_)});
}

std::uint32_t Desktop::pixel(int x, int y) const {
    XImage* image = XGetImage(display_, window_, x, y, 1, 1, AllPlanes, ZPixmap);
    const std::uint32_t color = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return color;
}

void Desktop::wait_for_pixel(int x, int y, std::uint32_t color) const {
    wait_until(fmt::format("{:06x} at ({}, {})", color, x, y),
               [&] { return pixel(x, y) == color; });
}

void Desktop::wait_for_change(int x, int y, std::uint32_t color) const {
    wait_until(fmt::format("other than {:06x} at ({}, {})", color, x, y),
               [&] { return pixel(x, y) != color; });
}

void Desktop::save_picture(const Path& path) const {
    output_of(
        {"import", {"-window", std::to_string(window_), path.string()}, {{"DISPLAY", name_}}});
}

void Desktop::xdotool(const std::vector<std::string>& arguments) const {
    output_of({"xdotool", arguments, {{"DISPLAY", name_}}});
}

void Desktop::close_window() const {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window_;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = XInternAtom(display_, "WM_DELETE_WINDOW", False);
    XSendEvent(display_, window_, False, NoEventMask, &event);
    XSync(display_, False);
}

}  // namespace ks::test
