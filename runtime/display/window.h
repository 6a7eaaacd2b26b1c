// The game's window. It has a thread of its own, which alone talks to the desktop, so that the
// window stays responsive whatever the game and the renderer are doing.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "display/window_input.h"
#include "display/window_system.h"
#include "options/gfx_options.h"
#include "platform/thread.h"

struct SDL_Window;

namespace ks::display {

struct alignas(8) Size {  // aligned, so that an atomic one needs no lock
    int width = 0, height = 0;
};

struct Rectangle {
    int x = 0, y = 0, width = 0, height = 0;
};

// Where in a window the picture goes: all over it when stretched, else centred at its own shape;
// a shape within one row or column of the window's fills it.
Rectangle picture_rectangle(Size picture, Size window, options::Aspect aspect);

// Whether windows can be seen: there is a desktop, and SDL was not told to do without it.
bool has_desktop();

class Window {
public:
    // The callbacks run on the window's thread.
    struct Settings {
        std::string title;
        options::WindowMode mode = options::WindowMode::windowed;
        Size size;
        bool vulkan = false;             // a surface for Vulkan in place of an OpenGL context
        std::function<void()> on_close;  // also when another program destroys the window
        std::function<void(double hz)> on_refresh_rate;
    };

    static Result<std::unique_ptr<Window>> open(Settings settings, WindowInput& input);
    ~Window();

    // Double-buffered, without depth or stencil, and ready for an OpenGL context on any thread,
    // unless the renderer makes its context through the system itself (see native_handle).
    SDL_Window* sdl() const { return sdl_; }

    // The system's own handle (window_system.h's native_window). On Windows an OpenGL window
    // then has no pixel format yet: the renderer sets it, on the handle's device context.
    void* native_handle() const { return native_; }

    // A small window that is never shown, for a further OpenGL context. It goes with this one.
    Result<SDL_Window*> open_hidden();

    // In pixels.
    Size size() const { return size_; }

    // Any thread. SDL answers these on the window's thread only: they are read there when the
    // window is made, moves to another display or hears of a change, and kept. None until the
    // desktop has told.
    std::optional<DisplayHdr> hdr() const;

    std::string title() const;
    void set_title(std::string title);

    // Windowed, borderless over the desktop, or fullscreen in the desktop's own mode; at once.
    void set_mode(options::WindowMode mode);

private:
    Window(Settings settings, WindowInput& input);

    Result<> create();
    Result<SDL_Window*> create_hidden();
    void serve_events();
    void handle(const SDL_Event& event);
    void set_fullscreen(bool on);
    void note_display();
    void note_hdr();
    void wake() const;

    const Settings settings_;
    WindowInput& input_;
    std::atomic<options::WindowMode> mode_;
    SDL_Window* sdl_ = nullptr;
    void* native_ = nullptr;
    std::vector<SDL_Window*> hidden_;
    std::atomic<Size> size_;
    std::atomic<bool> closing_ = false;

    mutable std::mutex title_mutex_;
    std::string title_;

    mutable std::mutex hdr_mutex_;
    std::optional<DisplayHdr> hdr_;

    platform::Thread thread_;
};

}  // namespace ks::display
