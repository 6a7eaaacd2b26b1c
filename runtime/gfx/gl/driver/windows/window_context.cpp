/*
 * Gives a window its pixel format and an OpenGL context through WGL, and undoes this in the
 * destructor. After a refusal midway, the destructor returns whatever was already taken.
 */
#include "gfx/gl/driver/windows/window_context.h"

#include "gfx/gl/driver/windows/pixel_format.h"

namespace ks::gfx::gl {
namespace {

// Reads the last error, so it must directly follow the call that failed.
std::unexpected<WindowContext::Refusal> refused(const char* step) {
    return std::unexpected(WindowContext::Refusal{step, GetLastError()});
}

}  // namespace

WindowContext::~WindowContext() {
    if (context_) {
        if (wglGetCurrentContext() == context_)
            wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(context_);
    }
    if (device_)
        ReleaseDC(window_, device_);
}

std::expected<void, WindowContext::Refusal> WindowContext::make_current(HWND window) {
    // GetDC takes a null window to mean the whole screen and would succeed, so null is refused
    // here with an error set by hand.
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return refused("GetDC");
    }
    window_ = window;
    device_ = GetDC(window);
    if (!device_)
        return refused("GetDC");
    const int format = ChoosePixelFormat(device_, &window_pixels);
    if (format == 0)
        return refused("ChoosePixelFormat");
    if (!SetPixelFormat(device_, format, &window_pixels))
        return refused("SetPixelFormat");
    format_ = format;
    // WGL takes the context's pixel format from the device context, so it has to be set by now.
    context_ = wglCreateContext(device_);
    if (!context_)
        return refused("wglCreateContext");
    if (!wglMakeCurrent(device_, context_))
        return refused("wglMakeCurrent");
    return {};
}

}  // namespace ks::gfx::gl
