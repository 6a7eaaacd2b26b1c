// Keys come from the system by virtual key while a window of this process is in front.
#include <gmock/gmock.h>
#include <windows.h>

#include "display/window_input.h"

namespace ks::display {
namespace {

void send_key(WORD key, bool down) {
    INPUT input{.type = INPUT_KEYBOARD};
    input.ki.wVk = key;
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    ASSERT_EQ(SendInput(1, &input, sizeof input), 1u);
}

TEST(SystemKeys, AreTheLayoutsVirtualKeysWhileAWindowOfThisProcessIsInFront) {
    const HWND window = CreateWindowExW(0, L"STATIC", L"keys", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0,
                                        0, 200, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    SetForegroundWindow(window);
    const WindowInput input;  // no event has come: the system alone answers
    EXPECT_TRUE(input.has_focus());
    for (const WORD key : {WORD('Q'), WORD(VK_OEM_102), WORD(VK_SHIFT)}) {
        send_key(key == VK_SHIFT ? VK_LSHIFT : key, true);
        EXPECT_TRUE(input.is_down(static_cast<VirtualKey>(key))) << key;
        send_key(key == VK_SHIFT ? VK_LSHIFT : key, false);
        EXPECT_FALSE(input.is_down(static_cast<VirtualKey>(key))) << key;
    }
    DestroyWindow(window);
    EXPECT_FALSE(input.has_focus());
    send_key('Q', true);
    EXPECT_FALSE(input.is_down('Q'));
    send_key('Q', false);
}

}  // namespace
}  // namespace ks::display
