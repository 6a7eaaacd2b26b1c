/*
 * Turns SDL's keyboard, mouse and window events into a table of held keys and a few flags that
 * other threads poll. `handle` runs on the window's thread and writes; `is_down` and `has_focus`
 * prefer the system's answer and fall back on what the events left. A click with the mouse camera
 * on starts a capture, during which motion adds up until `take_mouse_motion` collects it.
 */
#include "display/window_input.h"

#include <SDL3/SDL_events.h>

#include <algorithm>

#include "display/system_keys.h"

namespace ks::display {
namespace {

constexpr VirtualKey no_key = 0, escape = 27, either_shift = 16, either_alt = 18, left_shift = 160;

// Left, middle, right, back, forward: SDL's order.
constexpr VirtualKey mouse_buttons[] = {1, 4, 2, 5, 6};

// Keys go by their place on the keyboard, so that W, A, S and D stay together in every layout.
struct KeyRun {
    SDL_Scancode first;
    VirtualKey key;
    int count = 1;
};
// Within a run, scancodes and virtual keys must climb together: D is three past A in both, so one
// entry serves 26 letters. Zero stands apart because SDL puts it after 9, while its virtual key
// comes before that of 1.
constexpr KeyRun key_runs[] = {
    {SDL_SCANCODE_A, 'A', 26},
    {SDL_SCANCODE_1, '1', 9},
    {SDL_SCANCODE_0, '0'},
    {SDL_SCANCODE_F1, 112, 12},
    {SDL_SCANCODE_KP_1, 97, 9},
    {SDL_SCANCODE_KP_0, 96},
    {SDL_SCANCODE_BACKSPACE, 8},
    {SDL_SCANCODE_TAB, 9},
    {SDL_SCANCODE_RETURN, 13},
    {SDL_SCANCODE_KP_ENTER, 13},
    {SDL_SCANCODE_PAUSE, 19},
    {SDL_SCANCODE_CAPSLOCK, 20},
    {SDL_SCANCODE_ESCAPE, escape},
    {SDL_SCANCODE_SPACE, 32},
    {SDL_SCANCODE_PAGEUP, 33},
    {SDL_SCANCODE_PAGEDOWN, 34},
    {SDL_SCANCODE_END, 35},
    {SDL_SCANCODE_HOME, 36},
    {SDL_SCANCODE_LEFT, 37},
    {SDL_SCANCODE_UP, 38},
    {SDL_SCANCODE_RIGHT, 39},
    {SDL_SCANCODE_DOWN, 40},
    {SDL_SCANCODE_INSERT, 45},
    {SDL_SCANCODE_DELETE, 46},
    {SDL_SCANCODE_KP_MULTIPLY, 106},
    {SDL_SCANCODE_KP_PLUS, 107},
    {SDL_SCANCODE_KP_MINUS, 109},
    {SDL_SCANCODE_KP_PERIOD, 110},
    {SDL_SCANCODE_KP_DIVIDE, 111},
    {SDL_SCANCODE_LSHIFT, left_shift},
    {SDL_SCANCODE_RSHIFT, 161},
    {SDL_SCANCODE_LCTRL, 162},
    {SDL_SCANCODE_RCTRL, 163},
    {SDL_SCANCODE_LALT, 164},
    {SDL_SCANCODE_RALT, 165},
    {SDL_SCANCODE_SEMICOLON, 186},
    {SDL_SCANCODE_EQUALS, 187},
    {SDL_SCANCODE_COMMA, 188},
    {SDL_SCANCODE_MINUS, 189},
    {SDL_SCANCODE_PERIOD, 190},
    {SDL_SCANCODE_SLASH, 191},
    {SDL_SCANCODE_GRAVE, 192},
    {SDL_SCANCODE_LEFTBRACKET, 219},
    {SDL_SCANCODE_BACKSLASH, 220},
    {SDL_SCANCODE_RIGHTBRACKET, 221},
    {SDL_SCANCODE_APOSTROPHE, 222},
};

VirtualKey virtual_key(SDL_Scancode scancode) {
    for (const KeyRun& run : key_runs) {
        if (scancode >= run.first && scancode < run.first + run.count)
            return run.key + (scancode - run.first);
    }
    return no_key;
}

}  // namespace

bool WindowInput::has_focus() const { return system_focus().value_or(focus_); }

bool WindowInput::is_down(VirtualKey key) const {
    if (const std::optional<bool> down = system_key_is_down(key))
        return *down;
    // Events mark one side, not the pair: for Ctrl, 17, `left` is 160 + 2 * 1 = 162, and either
    // 162 or 163 will do.
    if (key >= either_shift && key <= either_alt) {
        const int left = left_shift + 2 * (key - either_shift);
        return down_[left] || down_[left + 1];
    }
    // Keys missing from the table all write to slot 0, so it must read as up.
    return key != no_key && down_[key];
}

MouseMotion WindowInput::take_mouse_motion() {
    // Taking and clearing are one step on each axis, so motion that arrives meanwhile is kept for
    // the next call.
    return {motion_x_.exchange(0), motion_y_.exchange(0)};
}

void WindowInput::handle(const SDL_Event& event) {
    switch (event.type) {
    case SDL_EVENT_KEY_DOWN:
    case SDL_EVENT_KEY_UP:
        down_[virtual_key(event.key.scancode)] = event.key.down;
        captured_ = captured_ && !down_[escape];
        break;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP:
        // Unsigned, so that a button number of 0 wraps round and fails the bound, as 6 does.
        if (const unsigned index = event.button.button - SDL_BUTTON_LEFT;
            index < std::size(mouse_buttons))
            handle_button(mouse_buttons[index], event.button.down);
        break;
    case SDL_EVENT_MOUSE_MOTION:
        if (captured_) {
            motion_x_ += event.motion.xrel;
            motion_y_ += event.motion.yrel;
        }
        break;
    case SDL_EVENT_WINDOW_MINIMIZED: minimised_ = true; break;
    case SDL_EVENT_WINDOW_MAXIMIZED:
    case SDL_EVENT_WINDOW_RESTORED: minimised_ = false; break;
    case SDL_EVENT_WINDOW_FOCUS_GAINED: focus_ = true; break;
    case SDL_EVENT_WINDOW_FOCUS_LOST:
        focus_ = capture_click_ = captured_ = false;
        // The releases may go to another window, so keys still held would otherwise stay down.
        for (std::atomic<bool>& key : down_)
            key = false;
        break;
    }
}

void WindowInput::handle_button(VirtualKey button, bool down) {
    if (down && mouse_camera_ && !captured_)
        capture_click_ = captured_ = true;
    down_[button] = down;
    // Comes after the button's own state is stored, which `is_down` may read. Another mouse button
    // still held keeps the capturing click alive.
    if (std::ranges::none_of(mouse_buttons, [this](VirtualKey key) { return is_down(key); }))
        capture_click_ = false;
}

// The result is stored, so once this has run with the camera off, turning the camera on again
// needs a new click to capture.
bool WindowInput::wants_cursor_captured() { return captured_ = captured_ && mouse_camera_; }

}  // namespace ks::display
