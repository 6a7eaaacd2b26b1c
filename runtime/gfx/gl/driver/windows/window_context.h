// A WGL context on a window's own device context, in the renderer's pixel format: how the game
// window's context and each shader worker's are made current and how they end, in one place.
#pragma once

#include <expected>

#include "platform/windows/win32.h"

namespace ks::gfx::gl {

class WindowContext {
public:
    // The step that the system refused, with its last error as it was then.
    struct Refusal {
        const char* step;
        DWORD error;
    };

    WindowContext() = default;
    WindowContext(const WindowContext&) = delete;
    WindowContext& operator=(const WindowContext&) = delete;
    // Released where it is current on the calling thread, then deleted, and the device context
    // given back. A context current on another thread cannot be deleted: end it there.
    ~WindowContext();

    // Takes the window's device context, sets the pixel format, makes the context and makes it
    // current on the calling thread. A window takes a pixel format once: one that has another
    // already is refused. Called once.
    std::expected<void, Refusal> make_current(HWND window);

    HDC device() const { return device_; }
    HGLRC context() const { return context_; }

    // The pixel format that the window took, once made.
    int pixel_format() const { return format_; }

private:
    HWND window_ = nullptr;
    HDC device_ = nullptr;
    HGLRC context_ = nullptr;
    int format_ = 0;
};

}  // namespace ks::gfx::gl
