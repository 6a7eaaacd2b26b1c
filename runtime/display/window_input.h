// The keys and the mouse of the game's window. The window's thread writes; any thread reads.
// Keys are named by their virtual-key numbers, which controllers.ini stores.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

union SDL_Event;

namespace ks::display {

using VirtualKey = std::uint8_t;

struct MouseMotion {
    float x = 0, y = 0;  // raw counts, to the right and down
};

class WindowInput {
public:
    // Where the system answers (Windows), any window of this process in front counts, and keys are
    // read from the system by their virtual keys; elsewhere from the window's own events.
    bool has_focus() const;
    bool is_minimised() const { return minimised_; }

    // Also for the mouse buttons, and for Shift, Ctrl and Alt on either side.
    bool is_down(VirtualKey key) const;

    // While the mouse camera is on, a click captures the cursor and Esc or a loss of focus frees
    // it.
    void set_mouse_camera(bool on) { mouse_camera_ = on; }

    // The captured mouse's motion since the last call.
    MouseMotion take_mouse_motion();

    // Whether the click that captured the cursor is still held; the game must not see it.
    bool capture_click_held() const { return capture_click_; }

    // For the window's thread.
    void handle(const SDL_Event& event);
    bool wants_cursor_captured();

private:
    void handle_button(VirtualKey button, bool down);

    std::array<std::atomic<bool>, 256> down_{};
    std::atomic<bool> focus_ = false, mouse_camera_ = false, capture_click_ = false;
    std::atomic<bool> minimised_ = false;
    std::atomic<float> motion_x_ = 0, motion_y_ = 0;
    bool captured_ = false;
};

}  // namespace ks::display
