#include "display/window_system.h"

#include <SDL3/SDL.h>
#include <X11/Xlib.h>

#include <atomic>

#include "base/env.h"
#include "platform/library.h"

namespace ks::display {

// Another program may destroy an X window outright. SDL does not pass that on, and the server
// answers what is still asked about the window with errors, for which Xlib's handler ends the
// process from whichever thread met one. The window's destruction, or an error about it, is taken
// as the news that it is gone; other errors go on to the handler that was there before. The
// errors of OpenGL's swaps name no window, but the window is the only drawable the host gives
// OpenGL: one of those is news of the window too.
namespace {

using ErrorHandler = int (*)(Display*, XErrorEvent*);

std::atomic<XID> window = 0;
std::atomic<bool> gone = false;
std::atomic<int> glx_requests = 0;  // the major code of the GLX extension's requests; 0: none
ErrorHandler earlier = nullptr;

int note_error(Display* display, XErrorEvent* error) {
    const bool of_window = error->resourceid != 0 && error->resourceid == window;
    const bool of_glx = glx_requests != 0 && error->request_code == glx_requests;
    if (of_window || of_glx) {
        gone = true;
        return 0;
    }
    return earlier ? earlier(display, error) : 0;
}

bool note_event(void*, XEvent* event) {
    if (event->type == DestroyNotify && event->xdestroywindow.window == window)
        gone = true;
    return true;
}

}  // namespace

// SDL has opened Xlib and set its own handler by the time it has made a window.
void watch_window(SDL_Window* sdl) {
    const XID id = static_cast<XID>(
        SDL_GetNumberProperty(SDL_GetWindowProperties(sdl), SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0));
    if (id == 0)
        return;
    gone = false;
    window = id;
    auto* display = static_cast<Display*>(SDL_GetPointerProperty(
        SDL_GetWindowProperties(sdl), SDL_PROP_WINDOW_X11_DISPLAY_POINTER, nullptr));
    [[maybe_unused]] static const bool installed = [display] {
        SDL_SetX11EventHook(note_event, nullptr);
        static const Result<platform::Library> xlib = platform::Library::open("libX11.so.6");
        if (!xlib)
            return false;
        using QueryExtension = Bool(Display*, const char*, int*, int*, int*);
        if (const auto query = xlib->symbol<QueryExtension>("XQueryExtension"); query && display) {
            int major = 0, first_event = 0, first_error = 0;
            if (query(display, "GLX", &major, &first_event, &first_error))
                glx_requests = major;
        }
        if (const auto set = xlib->symbol<ErrorHandler(ErrorHandler)>("XSetErrorHandler"))
            earlier = set(note_error);
        return true;
    }();
}

bool window_was_destroyed() { return gone; }

bool system_has_desktop() { return env::non_empty("DISPLAY") || env::non_empty("WAYLAND_DISPLAY"); }

}  // namespace ks::display

namespace ks::display {

// OpenGL's context on X is SDL's.
std::uint64_t opengl_window_flags() { return SDL_WINDOW_OPENGL; }

void* native_window(SDL_Window*) { return nullptr; }

// X scales nothing by itself: SDL's high pixel density gives the drawable's own pixels.
void prepare_desktop() {}

// SDL's white level is SDR white in linear sRGB, where 1.0 is 80 nits.
std::optional<DisplayHdr> window_hdr(SDL_Window* window) {
    const SDL_PropertiesID properties = SDL_GetWindowProperties(window);
    if (properties == 0)
        return std::nullopt;
    const float white = SDL_GetFloatProperty(properties, SDL_PROP_WINDOW_SDR_WHITE_LEVEL_FLOAT, 1);
    const char* name = SDL_GetDisplayName(SDL_GetDisplayForWindow(window));
    return DisplayHdr{
        .on = SDL_GetBooleanProperty(properties, SDL_PROP_WINDOW_HDR_ENABLED_BOOLEAN, false),
        .sdr_white_nits = white > 0 ? white * 80 : 80,
        .monitor = name ? std::string(name) : std::string()};
}

std::optional<double> window_refresh_hz(SDL_Window*) { return std::nullopt; }

// X tells a program of no vertical blank but through OpenGL's or Vulkan's own swaps.
std::unique_ptr<WindowMonitors> window_monitors(SDL_Window*) { return nullptr; }

}  // namespace ks::display
