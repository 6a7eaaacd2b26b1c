// What the window system tells of the game's window that SDL does not pass on, and whether there
// is a desktop to open one on.
#pragma once

struct SDL_Window;

namespace ks::display {

// Starts watching for the window's end by another program's hand, for the window just made.
void watch_window(SDL_Window* window);

// Whether the watched window was destroyed under SDL's feet, after which nothing may be asked of
// it. Safe from any thread.
bool window_was_destroyed();

// Whether the system, rather than SDL's own drivers, offers a desktop.
bool system_has_desktop();

}  // namespace ks::display
