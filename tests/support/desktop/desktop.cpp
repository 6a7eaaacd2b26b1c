/*
 * Starts an Xvfb server for one test and acts as its user, reading pixels through Xlib and sending
 * keys through xdotool. The constructor must have the display's name before anything connects, and
 * find_window must have set window_ before pixels are read or keys are pressed. Programs may
 * replace their window at any time, so a failed read looks for the title again and the polling
 * callers simply try once more.
 */
#include "tests/support/desktop/desktop.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <thread>

#include "base/text.h"

namespace ks::test {
namespace {

using namespace std::chrono_literals;

// Polls every 20 ms for up to 60 seconds. The condition is tested before the time, so one that is
// already true returns at once, and a slow condition is not cut short.
void wait_until(const std::string& what, const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("waited in vain for " + what);
        std::this_thread::sleep_for(20ms);
    }
}

// A request about a window that is gone fails, and the caller sees the failure; the default handler
// would end the test's process.
int ignore_error(Display*, XErrorEvent*) { return 0; }

}  // namespace

// The server takes a free display, writes its number down, and ends with its last client.
Desktop::Desktop(int width, int height) {
    const Path number = folder_.write("display", "");
    // sh passes the argument after the script as $0, so descriptor 3 opens on the file whatever
    // its path holds. With exec the server replaces the shell and is itself the process being
    // waited for.
    const std::string script =
        fmt::format("exec Xvfb -displayfd 3 -terminate -nolisten tcp -screen 0 {}x{}x24 3>\"$0\"",
                    width, height);
    // The lambda copies what it uses, because the run goes on after this constructor has returned.
    server_ = std::async(std::launch::async,
                         [=] { return run_captured({"sh", {"-c", script, number}}, 10min); });
    // The newline comes last, so waiting for it keeps a half-written number from being taken.
    wait_until("Xvfb", [&] { return folder_.read("display").ends_with('\n'); });
    name_ = fmt::format(":{}", trim(folder_.read("display")));
    display_ = XOpenDisplay(name_.c_str());
    if (!display_)
        throw std::runtime_error("cannot open the display " + name_);
    // Xlib has one error handler for the whole process, so this holds for every connection in the
    // test.
    XSetErrorHandler(ignore_error);
}

// The server ends once its last client has gone. The destructor of server_ then waits for the run,
// as futures from std::async do, so programs on this display should have ended by now.
Desktop::~Desktop() { XCloseDisplay(display_); }

unsigned long Desktop::search(std::string_view title) const {
    const Command search{
        .program = "xdotool",
        .arguments = {"search", "--onlyvisible", "--name", fmt::format("^{}", title)},
        .environment = {{"DISPLAY", name_}}};
    // xdotool fails when it finds nothing, which is a normal answer here, so the result is not
    // checked. Text that is no number gives 0. The title is part of a regular expression, in which
    // characters such as a bracket have a meaning.
    return parse_integer<unsigned long>(trim(run_captured(search).text)).value_or(0);
}

void Desktop::find_window(std::string_view title) {
    title_ = title;
    wait_until(fmt::format("the window {}", title), [&] {
        window_ = search(title);
        return window_ != 0;
    });
    // Keys sent by xdotool go to the window with the focus, and no window manager is there to give
    // it.
    xdotool({"windowfocus", "--sync", std::to_string(window_)});
}

// Keeps the old number when nothing is found; the next read then fails again and repeats the
// search. window_ is mutable so that the const reads can renew it.
void Desktop::find_again() const {
    if (const unsigned long window = search(title_); window != 0)
        window_ = window;
}

// A window that is gone has no colour: 0xFFFFFFFF, which no pixel has.
std::uint32_t Desktop::pixel(int x, int y) const {
    // The request also fails for a point outside the window, so that gives the same answer as a
    // window that is gone.
    XImage* image = XGetImage(display_, window_, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) {
        find_again();
        return 0xFFFFFFFF;
    }
    // Clearing the top byte keeps a real pixel from ever equalling 0xFFFFFFFF.
    const std::uint32_t color = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return color;
}

void Desktop::wait_for_pixel(int x, int y, std::uint32_t color) const {
    wait_until(fmt::format("{:06x} at ({}, {})", color, x, y),
               [&] { return pixel(x, y) == color; });
}

// A window that has gone counts as a change too, since its pixel reads as 0xFFFFFFFF.
void Desktop::wait_for_change(int x, int y, std::uint32_t color) const {
    wait_until(fmt::format("other than {:06x} at ({}, {})", color, x, y),
               [&] { return pixel(x, y) != color; });
}

// As a portable pixmap, which ffmpeg writes again in the type the name asks for.
void Desktop::save_picture(const Path& path) const {
    XWindowAttributes attributes{};
    // The size in the header and the pixels come from separate requests, so the window must keep
    // its size between them.
    XGetWindowAttributes(display_, window_, &attributes);
    std::string pixmap = fmt::format("P6\n{} {}\n255\n", attributes.width, attributes.height);
    for (const std::uint32_t rgb : picture())
        pixmap += {char(rgb >> 16), char(rgb >> 8 & 0xFF), char(rgb & 0xFF)};
    const Path raw = folder_.write("picture.ppm", pixmap);
    output_of({"ffmpeg", {"-loglevel", "error", "-y", "-i", raw.string(), path.string()}});
}

void Desktop::xdotool(const std::vector<std::string>& arguments) const {
    output_of({"xdotool", arguments, {{"DISPLAY", name_}}});
}

// Empty when the window cannot be read. Callers that compare pictures see that as a different
// picture.
std::vector<std::uint32_t> Desktop::picture() const {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display_, window_, &attributes) == 0) {
        find_again();
        return {};
    }
    XImage* image = XGetImage(display_, window_, 0, 0, unsigned(attributes.width),
                              unsigned(attributes.height), AllPlanes, ZPixmap);
    std::vector<std::uint32_t> pixels;
    if (!image) {
        find_again();
        return pixels;
    }
    pixels.reserve(std::size_t(attributes.width) * std::size_t(attributes.height));
    for (int y = 0; y < attributes.height; ++y) {
        if (image->bits_per_pixel == 32) {  // as the 24-bit screen keeps them, read row by row
            // A row may end in padding, so its start is found from bytes_per_line and not from the
            // width. The server runs on this machine, so its 32-bit pixels have the byte order of
            // this process.
            const auto* row = reinterpret_cast<const std::uint32_t*>(
                image->data + std::ptrdiff_t(y) * image->bytes_per_line);
            for (int x = 0; x < attributes.width; ++x)
                pixels.push_back(row[x] & 0xFFFFFF);
        } else {
            for (int x = 0; x < attributes.width; ++x)
                pixels.push_back(std::uint32_t(XGetPixel(image, x, y)) & 0xFFFFFF);
        }
    }
    XDestroyImage(image);
    return pixels;
}

bool Desktop::has_window(std::string_view title) const { return search(title) != 0; }

// Presses at least once, even if the effect is already there. With the default times, 20 attempts
// of 300 ms held and 3000 ms of patience come to about 66 seconds before it throws.
void Desktop::press_until(const std::string& key, const std::string& what,
                          const std::function<bool()>& done, Press how) const {
    const auto within = [&](std::chrono::milliseconds time) {
        const auto deadline = std::chrono::steady_clock::now() + time;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    };
    for (int attempt = 0; attempt < 20; ++attempt) {
        xdotool({"keydown", key});
        // A hold of zero makes this a tap: the effect is then looked for only after the release.
        const bool seen = how.hold > 0ms && within(how.hold);
        // Released before the result is looked at, so that no key stays down on return or into the
        // next attempt.
        xdotool({"keyup", key});
        if (seen || within(how.patience))
            return;
    }
    throw std::runtime_error(fmt::format("pressed {} in vain for {}", key, what));
}

// Each difference restarts the clock, so a picture that keeps moving makes wait_until throw. A
// change that comes and goes between two polls is not noticed.
std::vector<std::uint32_t> Desktop::wait_until_still(std::chrono::milliseconds still) const {
    std::vector<std::uint32_t> last = picture();
    auto since = std::chrono::steady_clock::now();
    wait_until("a still picture", [&] {
        std::vector<std::uint32_t> now = picture();
        if (now != last) {
            last = std::move(now);
            since = std::chrono::steady_clock::now();
        }
        return std::chrono::steady_clock::now() - since >= still;
    });
    return last;
}

void Desktop::press_until_changed(const std::string& key, Press how) const {
    // Without this wait, a movement already under way would pass for the effect of the key.
    const std::vector<std::uint32_t> before = wait_until_still();
    press_until(key, "a change of the picture", [&] { return picture() != before; }, how);
}

void Desktop::close_window() const {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window_;
    // The program gets a request that it may answer in its own way, unlike destroy_window. The
    // time in data.l[1] stays 0, which is CurrentTime, as the event starts out zeroed.
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = XInternAtom(display_, "WM_DELETE_WINDOW", False);
    XSendEvent(display_, window_, False, NoEventMask, &event);
    // XSendEvent only fills Xlib's buffer. The sync sends it and waits until the server has
    // handled it.
    XSync(display_, False);
}

void Desktop::destroy_window() const { xdotool({"windowclose", std::to_string(window_)}); }

}  // namespace ks::test
