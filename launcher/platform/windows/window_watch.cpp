#include "launcher/platform/window_watch.h"

namespace ks::launcher::platform {

// Windows lets only the thread that made a window destroy it, and SDL hears of its end: no other
// program can take the window away unseen.
void watch_window(SDL_Window*) {}

bool window_gone() { return false; }

}  // namespace ks::launcher::platform
