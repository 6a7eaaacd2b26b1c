#include "platform/windows/window_queries.h"

#include <gtest/gtest.h>

namespace ks::platform::windows {
namespace {

// Stand-ins: windows 1 and 2 are this process's (the game's and, say, an error box), 3 another's.
HWND in_front = nullptr;
HWND minimised = nullptr;

HWND window(std::uintptr_t number) { return reinterpret_cast<HWND>(number); }

HWND WINAPI foreground() { return in_front; }

DWORD WINAPI window_process(HWND of, DWORD* process) {
    *process = of == window(3) ? GetCurrentProcessId() + 4 : GetCurrentProcessId();
    return 1;
}

BOOL WINAPI is_minimised(HWND of) { return of == minimised; }

// The first window of this process in front is the game's: another of its windows in front leaves
// the game window behind, and whether it is minimised is the system's word on that window.
TEST(GameWindow, IsTheFirstOfTheProcesssWindowsInFront) {
    const struct {
        HWND front;
        HWND minimised;
        GameWindowState state;
    } steps[] = {
        {window(3), nullptr, GameWindowState::not_seen},
        {nullptr, nullptr, GameWindowState::not_seen},
        {window(1), nullptr, GameWindowState::in_front},
        {window(2), nullptr, GameWindowState::behind},
        {window(3), window(2), GameWindowState::behind},
        {window(3), window(1), GameWindowState::minimised},
        {window(1), nullptr, GameWindowState::in_front},
    };
    std::atomic<std::uintptr_t> remembered = 0;
    int step = 0;
    for (const auto& [front, minimised_window, state] : steps) {
        in_front = front;
        minimised = minimised_window;
        EXPECT_EQ(game_window_state(remembered, {foreground, window_process, is_minimised}), state)
            << "step " << step++;
    }
}

}  // namespace
}  // namespace ks::platform::windows
