/*
 * Remembers the first window of this process that is found in the foreground, and judges later
 * calls by that window alone: in front, behind, minimised, or not seen while none is remembered.
 */
#include "platform/game_window.h"

#include "platform/windows/window_queries.h"

namespace ks::platform {
namespace windows {

GameWindowState game_window_state(std::atomic<std::uintptr_t>& remembered,
                                  const WindowQueries& queries) {
    const HWND front = queries.foreground();
    DWORD process = 0;
    if (front && queries.window_process(front, &process) && process == GetCurrentProcessId()) {
        // The exchange succeeds only while the remembered value is still zero, so a second window
        // of this process, or another thread, cannot replace the first.
        std::uintptr_t none = 0;
        remembered.compare_exchange_strong(none, reinterpret_cast<std::uintptr_t>(front));
    }
    const auto window = reinterpret_cast<HWND>(remembered.load());
    if (!window)
        return GameWindowState::not_seen;
    if (window == front)
        return GameWindowState::in_front;
    return queries.is_minimised(window) ? GameWindowState::minimised : GameWindowState::behind;
}

}  // namespace windows

std::optional<GameWindowState> GameWindow::state() {
    return windows::game_window_state(window_, {});
}

}  // namespace ks::platform
