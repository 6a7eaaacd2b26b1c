// What the system says of the window in front, which a test may stand in for.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/game_window.h"
#include "platform/windows/win32.h"

namespace ks::platform::windows {

struct WindowQueries {
    decltype(&GetForegroundWindow) foreground = GetForegroundWindow;
    decltype(&GetWindowThreadProcessId) window_process = GetWindowThreadProcessId;
    decltype(&IsIconic) is_minimised = IsIconic;
};

// The state of the game window that `remembered` holds (0 until one was seen), which becomes the
// window in front when that is the first of this process's to be seen there.
GameWindowState game_window_state(std::atomic<std::uintptr_t>& remembered,
                                  const WindowQueries& queries);

}  // namespace ks::platform::windows
