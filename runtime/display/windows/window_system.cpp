#include "display/window_system.h"

namespace ks::display {

// Only the thread that made a window may destroy it on Windows: no other program can take it from
// under SDL, which hears of every end of its own windows.
void watch_window(SDL_Window*) {}

bool window_was_destroyed() { return false; }

// Every session of Windows that runs a program has a desktop.
bool system_has_desktop() { return true; }

}  // namespace ks::display
