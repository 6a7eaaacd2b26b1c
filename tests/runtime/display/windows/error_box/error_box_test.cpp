/*
 * Opens a real error box and inspects it from a second thread, because show_error_box does not
 * return until the box is closed. The watcher finds the box, notes its text and the state of the
 * windows, then presses OK. Its findings are plain variables, read only after the join.
 */
#include "display/error_box.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/windows/win32.h"

namespace ks::display {
namespace {

// Class #32770 is the system's own for dialogs. The search lasts about ten seconds, 1000 tries 10
// ms apart, then gives null.
HWND box_titled(const wchar_t* title) {
    for (int tries = 0; tries < 1000; ++tries) {
        if (const HWND box = FindWindowW(L"#32770", title))
            return box;
        Sleep(10);
    }
    return nullptr;
}

bool shows_text(HWND box, const std::wstring& text) {
    struct Search {
        const std::wstring& text;
        bool found = false;
    } search{text};
    EnumChildWindows(
        box,
        [](HWND child, LPARAM context) {
            // The callback cannot capture, so the search travels through the LPARAM.
            auto& search = *reinterpret_cast<Search*>(context);
            wchar_t shown[256]{};
            GetWindowTextW(child, shown, std::size(shown));
            search.found |= search.text == shown;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// While it is open, the other windows of the waiting thread (such as a game's) take no input, and
// it is the window that the keyboard reaches.
TEST(ErrorBox, HoldsItsThreadsWindowsAndComesToTheFront) {
    const HWND game = CreateWindowExW(0, L"STATIC", L"game", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                      320, 200, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(game);
    bool found = false, text = false, game_enabled = true, in_front = false;
    std::jthread watcher([&] {
        const HWND box = box_titled(L"Error");
        if (!box)
            return;
        found = true;
        text = shows_text(box, L"Error Code: 2002-0003");
        game_enabled = IsWindowEnabled(game);
        in_front = GetForegroundWindow() == box;
        // Posted, not sent, so the watcher does not wait for the box to close.
        PostMessageW(box, WM_COMMAND, IDOK, 0);
    });
    show_error_box("Error", "Error Code: 2002-0003");
    watcher.join();
    ASSERT_TRUE(found);
    EXPECT_TRUE(text);
    EXPECT_FALSE(game_enabled);
    EXPECT_TRUE(in_front);
    EXPECT_TRUE(IsWindowEnabled(game));  // given back when it closes
    DestroyWindow(game);
}

}  // namespace
}  // namespace ks::display
