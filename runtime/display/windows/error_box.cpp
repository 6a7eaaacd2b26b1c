#include "display/error_box.h"

#include "display/window.h"
#include "platform/windows/win32.h"

namespace ks::display {

// Task-modal and brought to the foreground: a box of no window's own could otherwise open behind
// the game's full-screen window, out of the player's reach, while the game waits for it.
void show_error_box(const std::string& title, const std::string& text) {
    using platform::windows::wide;
    if (has_desktop())
        MessageBoxW(nullptr, wide(text).c_str(), wide(title).c_str(),
                    MB_OK | MB_ICONERROR | MB_TASKMODAL | MB_SETFOREGROUND);
}

}  // namespace ks::display
