/*
 * Runs the game's window on one thread, from its creation through its events to its destruction.
 * `open` starts that thread and waits until the window exists or has failed; afterwards other
 * threads reach it by pushed user events, or by values that the loop picks up at each pass. What
 * the thread learns of size and HDR it keeps behind an atomic and a mutex for others to read. The
 * callbacks run on it too, so a slow one holds up the window.
 */
#include "display/window.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdint>
#include <future>

#include "base/env.h"
#include "display/sdl.h"
#include "display/window_system.h"

namespace ks::display {
namespace {

// The longest that a change of the mouse camera goes unnoticed.
constexpr int event_wait_ms = 50;

// A user event may carry one, which its handler then owns.
using HiddenWindowRequest = std::promise<Result<SDL_Window*>>;

// The codes of the window's user events.
constexpr Sint32 wake_code = 0, mode_code = 1;

bool is_fullscreen_shortcut(const SDL_KeyboardEvent& key) {
    return key.scancode == SDL_SCANCODE_RETURN && (key.mod & SDL_KMOD_ALT) != 0;
}

}  // namespace

Rectangle picture_rectangle(Size picture, Size window, options::Aspect aspect) {
    if (aspect == options::Aspect::stretch || picture.width <= 0 || picture.height <= 0 ||
        window.width <= 0 || window.height <= 0)
        return {0, 0, window.width, window.height};
    // Cross products, so that a difference within one row or column of the picture counts as the
    // same shape: a 1280 x 720 picture fills a 1281 x 720 window.
    const std::int64_t w = picture.width, h = picture.height;
    const std::int64_t W = window.width, H = window.height;
    // At 1282 x 720 the same picture gives 923040 against 922320, so it keeps its 1280 columns and
    // starts at x = 1. In 64 bits these products cannot overflow.
    if (W * h > H * w + h) {
        const int width = static_cast<int>(H * w / h);
        return {(window.width - width) / 2, 0, width, window.height};
    }
    // A 1280 x 720 picture in a 1920 x 1200 window: 1536000 is more than 1383680, so the height
    // becomes 1080, with 60 rows above and below.
    if (H * w > W * h + w) {
        const int height = static_cast<int>(W * h / w);
        return {0, (window.height - height) / 2, window.width, height};
    }
    return {0, 0, window.width, window.height};
}

bool has_desktop() {
    if (const auto driver = env::non_empty("SDL_VIDEO_DRIVER"))
        return driver != "offscreen" && driver != "dummy";
    return system_has_desktop();
}

Window::Window(Settings settings, WindowInput& input)
    : settings_(std::move(settings)),
      input_(input),
      mode_(settings_.mode),
      title_(settings_.title) {}

Result<std::unique_ptr<Window>> Window::open(Settings settings, WindowInput& input) {
    std::unique_ptr<Window> window(new Window(std::move(settings), input));
    std::promise<Result<>> promise;
    std::future<Result<>> created = promise.get_future();
    auto body = [&self = *window, promise = std::move(promise)]() mutable {
        const Result<> result = self.create();
        // Answered before the loop starts, or `open` would wait for as long as the window lives.
        promise.set_value(result);
        if (result)
            self.serve_events();
        sdl_thread_ends();
    };
    window->thread_ = KS_TRY(platform::Thread::start({.name = "window"}, std::move(body)));
    KS_TRY(created.get());
    return window;
}

Window::~Window() {
    // Set before the wake: a loop woken first could find it still false and wait out another
    // timeout.
    closing_ = true;
    wake();
    thread_.join();
}

std::string Window::title() const {
    const std::scoped_lock lock(title_mutex_);
    return title_;
}

void Window::set_title(std::string title) {
    const std::scoped_lock lock(title_mutex_);
    title_ = std::move(title);
}

void Window::set_mode(options::WindowMode mode) {
    // Stored before the push, since the handler reads the mode from here and the event carries
    // none.
    mode_ = mode;
    SDL_Event event{.user = {.type = SDL_EVENT_USER, .code = mode_code}};
    if (sdl_)
        SDL_PushEvent(&event);
}

// Blocks until the window's thread answers, so a call from that thread, such as from a callback,
// would wait for ever. The event owns the request once the push succeeds; after a failed push it
// is freed here.
Result<SDL_Window*> Window::open_hidden() {
    auto request = std::make_unique<HiddenWindowRequest>();
    auto answer = request->get_future();
    SDL_Event event{.user = {.type = SDL_EVENT_USER, .data1 = request.get()}};
    if (!SDL_PushEvent(&event))
        return sdl_failure();
    (void)request.release();
    return answer.get();
}

Result<SDL_Window*> Window::create_hidden() {
    SDL_Window* window = SDL_CreateWindow("", 8, 8, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window)
        return sdl_failure();
    return hidden_.emplace_back(window);
}

void Window::wake() const {
    SDL_Event event{.user = {.type = SDL_EVENT_USER, .code = wake_code}};
    if (sdl_)
        SDL_PushEvent(&event);
}

Result<> Window::create() {
    // The hints and the desktop's preparation come before SDL's video starts, which is when the
    // driver is chosen.
    if (!has_desktop())
        SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    prepare_desktop();
    KS_TRY(start_sdl(SDL_INIT_VIDEO));

    // SDL reads these attributes as it creates a window, so they must be set first.
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    for (const SDL_GLAttr channel : {SDL_GL_RED_SIZE, SDL_GL_GREEN_SIZE, SDL_GL_BLUE_SIZE})
        SDL_GL_SetAttribute(channel, 8);
    sdl_ = SDL_CreateWindow(settings_.title.c_str(), settings_.size.width, settings_.size.height,
                            (settings_.vulkan ? SDL_WINDOW_VULKAN : opengl_window_flags()) |
                                SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIGH_PIXEL_DENSITY);
    if (!sdl_)
        return sdl_failure();
    native_ = native_window(sdl_);
    watch_window(sdl_);
    if (mode_ != options::WindowMode::windowed)
        set_fullscreen(true);
    // The size and the first refresh rate are thus noted before `open` returns.
    note_display();
    return {};
}

void Window::serve_events() {
    bool gone = false;  // then nothing more is asked of it
    while (!closing_) {
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, event_wait_ms))
            handle(event);
        if (!gone && window_was_destroyed()) {
            gone = true;
            if (settings_.on_close)
                settings_.on_close();
        }
        if (gone)
            continue;
        // The mouse camera and the title change without an event, so each pass compares them with
        // what SDL has and calls it on a difference.
        if (const bool capture = input_.wants_cursor_captured();
            capture != SDL_GetWindowRelativeMouseMode(sdl_))
            SDL_SetWindowRelativeMouseMode(sdl_, capture);
        if (const std::string wanted = title(); wanted != SDL_GetWindowTitle(sdl_))
            SDL_SetWindowTitle(sdl_, wanted.c_str());
    }
    std::ranges::for_each(hidden_, SDL_DestroyWindow);
    SDL_DestroyWindow(sdl_);
}

void Window::handle(const SDL_Event& event) {
    switch (event.type) {
    case SDL_EVENT_USER:
        if (event.user.code == mode_code)
            return set_fullscreen(mode_ != options::WindowMode::windowed);
        // A wake and a request share code 0 and differ in `data1`: it is null for a wake, which
        // has done its work by ending the wait.
        if (const std::unique_ptr<HiddenWindowRequest> request{
                static_cast<HiddenWindowRequest*>(event.user.data1)})
            request->set_value(create_hidden());
        return;
    case SDL_EVENT_WINDOW_CLOSE_REQUESTED:
        if (settings_.on_close)
            settings_.on_close();
        return;
    case SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED:
    case SDL_EVENT_WINDOW_DISPLAY_CHANGED:
    case SDL_EVENT_DISPLAY_CURRENT_MODE_CHANGED: return note_display();
    case SDL_EVENT_WINDOW_HDR_STATE_CHANGED: return note_hdr();
    case SDL_EVENT_KEY_DOWN:
        if (!is_fullscreen_shortcut(event.key))
            break;
        // A held key repeats, which would switch back and forth. The state comes from SDL and
        // `mode_` stays as it was, so from windowed mode this goes borderless.
        if (!event.key.repeat)
            set_fullscreen((SDL_GetWindowFlags(sdl_) & SDL_WINDOW_FULLSCREEN) == 0);
        return;
    }
    input_.handle(event);
}

// Borderless covers the desktop; fullscreen takes the display over, in the desktop's own mode.
void Window::set_fullscreen(bool on) {
    SDL_SetWindowFullscreenMode(sdl_, mode_ == options::WindowMode::fullscreen
                                          ? SDL_GetDesktopDisplayMode(SDL_GetDisplayForWindow(sdl_))
                                          : nullptr);
    SDL_SetWindowFullscreen(sdl_, on);
}

void Window::note_display() {
    if (Size size; SDL_GetWindowSizeInPixels(sdl_, &size.width, &size.height))
        size_ = size;
    const SDL_DisplayMode* mode = SDL_GetCurrentDisplayMode(SDL_GetDisplayForWindow(sdl_));
    // The system's exact rate is preferred, then SDL's; the callback gets 0 when neither is known.
    if (settings_.on_refresh_rate)
        settings_.on_refresh_rate(window_refresh_hz(sdl_).value_or(mode ? mode->refresh_rate : 0));
    note_hdr();
}

// A desktop that cannot tell leaves what it told last.
void Window::note_hdr() {
    // Asked outside the lock, so that readers of `hdr` wait for the move alone.
    std::optional<DisplayHdr> hdr = window_hdr(sdl_);
    if (!hdr)
        return;
    const std::scoped_lock lock(hdr_mutex_);
    hdr_ = std::move(hdr);
}

std::optional<DisplayHdr> Window::hdr() const {
    const std::scoped_lock lock(hdr_mutex_);
    return hdr_;
}

}  // namespace ks::display
