// Whether the launcher's window is still there. Another program may destroy an X window outright:
// SDL does not pass that on, and Xlib's own handler ends the process at the first error about the
// window that SDL's next call meets. The watch takes the window's destruction, or an error about
// it, as the news that it is gone, which the application then takes as a request to quit.
#pragma once

#include <SDL3/SDL.h>

namespace ks::launcher::platform {

// Starts watching `window` (an X window; any other kind is never gone).
void watch_window(SDL_Window* window);

// Whether the watched window has been destroyed from outside.
bool window_gone();

}  // namespace ks::launcher::platform
