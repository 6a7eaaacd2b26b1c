// The tables from SDL's key codes and pad buttons to the interface library's keys.
#include <algorithm>
#include <utility>

#include "launcher/platform/sdl_platform.h"

namespace ks::launcher::platform {
namespace {

// One key whose codes follow no common order on the two sides, so the pair is written out; keys
// that count up alike on both sides are in `key_runs`.
struct KeyEntry {
    SDL_Keycode sdl;
    ImGuiKey key;
};

// `imgui_key` searches these single keys first, then the runs. Keypad 0 stands here because SDL
// numbers it after keypad 9 while the library puts it before keypad 1, so it cannot join their
// run.
constexpr KeyEntry key_table[] = {
    {SDLK_TAB, ImGuiKey_Tab},
    {SDLK_LEFT, ImGuiKey_LeftArrow},
    {SDLK_RIGHT, ImGuiKey_RightArrow},
    {SDLK_UP, ImGuiKey_UpArrow},
    {SDLK_DOWN, ImGuiKey_DownArrow},
    {SDLK_PAGEUP, ImGuiKey_PageUp},
    {SDLK_PAGEDOWN, ImGuiKey_PageDown},
    {SDLK_HOME, ImGuiKey_Home},
    {SDLK_END, ImGuiKey_End},
    {SDLK_INSERT, ImGuiKey_Insert},
    {SDLK_DELETE, ImGuiKey_Delete},
    {SDLK_BACKSPACE, ImGuiKey_Backspace},
    {SDLK_SPACE, ImGuiKey_Space},
    {SDLK_RETURN, ImGuiKey_Enter},
    {SDLK_ESCAPE, ImGuiKey_Escape},
    {SDLK_APOSTROPHE, ImGuiKey_Apostrophe},
    {SDLK_COMMA, ImGuiKey_Comma},
    {SDLK_MINUS, ImGuiKey_Minus},
    {SDLK_PERIOD, ImGuiKey_Period},
    {SDLK_SLASH, ImGuiKey_Slash},
    {SDLK_SEMICOLON, ImGuiKey_Semicolon},
    {SDLK_EQUALS, ImGuiKey_Equal},
    {SDLK_LEFTBRACKET, ImGuiKey_LeftBracket},
    {SDLK_BACKSLASH, ImGuiKey_Backslash},
    {SDLK_RIGHTBRACKET, ImGuiKey_RightBracket},
    {SDLK_GRAVE, ImGuiKey_GraveAccent},
    {SDLK_CAPSLOCK, ImGuiKey_CapsLock},
    {SDLK_SCROLLLOCK, ImGuiKey_ScrollLock},
    {SDLK_NUMLOCKCLEAR, ImGuiKey_NumLock},
    {SDLK_PRINTSCREEN, ImGuiKey_PrintScreen},
    {SDLK_PAUSE, ImGuiKey_Pause},
    {SDLK_KP_DECIMAL, ImGuiKey_KeypadDecimal},
    {SDLK_KP_DIVIDE, ImGuiKey_KeypadDivide},
    {SDLK_KP_MULTIPLY, ImGuiKey_KeypadMultiply},
    {SDLK_KP_MINUS, ImGuiKey_KeypadSubtract},
    {SDLK_KP_PLUS, ImGuiKey_KeypadAdd},
    {SDLK_KP_ENTER, ImGuiKey_KeypadEnter},
    {SDLK_KP_EQUALS, ImGuiKey_KeypadEqual},
    {SDLK_LCTRL, ImGuiKey_LeftCtrl},
    {SDLK_LSHIFT, ImGuiKey_LeftShift},
    {SDLK_LALT, ImGuiKey_LeftAlt},
    {SDLK_LGUI, ImGuiKey_LeftSuper},
    {SDLK_RCTRL, ImGuiKey_RightCtrl},
    {SDLK_RSHIFT, ImGuiKey_RightShift},
    {SDLK_RALT, ImGuiKey_RightAlt},
    {SDLK_RGUI, ImGuiKey_RightSuper},
    {SDLK_APPLICATION, ImGuiKey_Menu},
    {SDLK_KP_0, ImGuiKey_Keypad0},
};

// Runs of consecutive codes on both sides.
struct KeyRun {
    // Both ends belong to the run.
    SDL_Keycode first, last;
    // The library's key for `first`; the rest are reached by the same offset, so its keys must be
    // consecutive too.
    ImGuiKey key;
};

// The function keys take two runs because SDL's codes jump between F12 and F13.
constexpr KeyRun key_runs[] = {
    {SDLK_A, SDLK_Z, ImGuiKey_A},
    {SDLK_0, SDLK_9, ImGuiKey_0},
    {SDLK_F1, SDLK_F12, ImGuiKey_F1},
    {SDLK_F13, SDLK_F24, ImGuiKey_F13},
    {SDLK_KP_1, SDLK_KP_9, ImGuiKey_Keypad1},
};

// A pad button by its place on the pad, whatever is printed on it; `pad_button` looks at the label
// before it uses this.
struct PadEntry {
    Uint8 button;
    ImGuiKey key;
};

// By position, as the library names them: south is the pad's confirm button.
constexpr PadEntry pad_table[] = {
    {SDL_GAMEPAD_BUTTON_START, ImGuiKey_GamepadStart},
    {SDL_GAMEPAD_BUTTON_BACK, ImGuiKey_GamepadBack},
    {SDL_GAMEPAD_BUTTON_WEST, ImGuiKey_GamepadFaceLeft},
    {SDL_GAMEPAD_BUTTON_EAST, ImGuiKey_GamepadFaceRight},
    {SDL_GAMEPAD_BUTTON_NORTH, ImGuiKey_GamepadFaceUp},
    {SDL_GAMEPAD_BUTTON_SOUTH, ImGuiKey_GamepadFaceDown},
    {SDL_GAMEPAD_BUTTON_DPAD_LEFT, ImGuiKey_GamepadDpadLeft},
    {SDL_GAMEPAD_BUTTON_DPAD_RIGHT, ImGuiKey_GamepadDpadRight},
    {SDL_GAMEPAD_BUTTON_DPAD_UP, ImGuiKey_GamepadDpadUp},
    {SDL_GAMEPAD_BUTTON_DPAD_DOWN, ImGuiKey_GamepadDpadDown},
    {SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, ImGuiKey_GamepadL1},
    {SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, ImGuiKey_GamepadR1},
    {SDL_GAMEPAD_BUTTON_LEFT_STICK, ImGuiKey_GamepadL3},
    {SDL_GAMEPAD_BUTTON_RIGHT_STICK, ImGuiKey_GamepadR3},
};

}  // namespace

// Finds the library's key by linear search, the single keys before the runs.
ImGuiKey imgui_key(SDL_Keycode key) {
    for (const KeyEntry& entry : key_table)
        if (entry.sdl == key)
            return entry.key;
    // The offset into the run carries over: SDLK_C is 2 past SDLK_A, so the result is ImGuiKey_A +
    // 2, which is ImGuiKey_C.
    for (const KeyRun& run : key_runs)
        if (key >= run.first && key <= run.last)
            return ImGuiKey(run.key + int(key - run.first));
    // A key in neither table becomes ImGuiKey_None, which the library's event calls ignore.
    return ImGuiKey_None;
}

// Maps by place alone.
ImGuiKey imgui_pad_button(Uint8 button) {
    for (const PadEntry& entry : pad_table)
        if (entry.button == button)
            return entry.key;
    // A button without an entry, such as a paddle, has no key.
    return ImGuiKey_None;
}

// The tighter side decides, so a 1280 by 800 layout fits in both directions: 1920 by 1080 gives
// min(1.5, 1.35) = 1.35. The floor of 0.25 keeps the scale above zero for a tiny or zero size.
float layout_scale(float width, float height) {
    return std::max(0.25f, std::min(width / 1280.0f, height / 800.0f));
}

}  // namespace ks::launcher::platform
