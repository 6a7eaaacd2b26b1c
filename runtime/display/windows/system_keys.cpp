/*
 * Reads a key's state from the system as of this moment, and reports it as down only while the
 * foreground window belongs to this process.
 */
#include "display/system_keys.h"

#include <windows.h>

namespace ks::display {
namespace {

// GetAsyncKeyState sets the top bit while the key is down.
constexpr SHORT held = SHORT(0x8000);

bool process_is_in_front() {
    const HWND window = GetForegroundWindow();
    DWORD process = 0;
    return window && GetWindowThreadProcessId(window, &process) && process == GetCurrentProcessId();
}

}  // namespace

std::optional<bool> system_key_is_down(VirtualKey key) {
    return key != 0 && process_is_in_front() && (GetAsyncKeyState(key) & held) != 0;
}

std::optional<bool> system_focus() { return process_is_in_front(); }

}  // namespace ks::display
