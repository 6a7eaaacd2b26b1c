#include "launcher/platform/window_watch.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <atomic>

namespace ks::launcher::platform {
namespace {

using ErrorHandler = int (*)(Display*, XErrorEvent*);
using SetErrorHandler = ErrorHandler (*)(ErrorHandler);

std::atomic<XID> watched = 0;
std::atomic<bool> gone = false;
ErrorHandler earlier = nullptr;

// Errors about the window are the news that it is gone; the others go to the handler before.
int note_error(Display* display, XErrorEvent* error) {
    if (error->resourceid != 0 && error->resourceid == watched) {
        gone = true;
        return 0;
    }
    return earlier != nullptr ? earlier(display, error) : 0;
}

bool note_event(void*, XEvent* event) {
    if (event->type == DestroyNotify && event->xdestroywindow.window == watched)
        gone = true;
    return true;
}

}  // namespace

void watch_window(SDL_Window* window) {
    const auto id = static_cast<XID>(SDL_GetNumberProperty(SDL_GetWindowProperties(window),
                                                           SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0));
    if (id == 0)
        return;
    gone = false;
    watched = id;
    // SDL has opened Xlib and set its handler by the time it has made a window.
    [[maybe_unused]] static const bool installed = [] {
        SDL_SetX11EventHook(note_event, nullptr);
        void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
        if (xlib == nullptr)
            return false;
        const auto set = reinterpret_cast<SetErrorHandler>(dlsym(xlib, "XSetErrorHandler"));
        if (set != nullptr)
            earlier = set(note_error);
        return set != nullptr;
    }();
}

bool window_gone() { return gone; }

}  // namespace ks::launcher::platform
