/*
 * Feeds SDL's events into Dear ImGui's input queue and answers the library's requests for
 * clipboard, cursor and text input. `feed` takes the events as they come; `new_frame` then sets
 * the size and frame time and adds stick repeats, so it belongs before the library's own new
 * frame. Key and pad presses pass through one `PadNavigation`, which lets a press reported by both
 * act once. The library reaches the object through pointers stored in its IO structure, so its
 * context must exist before the constructor runs.
 */
#include "launcher/platform/sdl_platform.h"

#include <algorithm>
#include <cmath>

namespace ks::launcher::platform {
namespace {

// The first value also serves as the index into `cursors_`. The library's "no cursor" value is
// negative and has no entry; `new_frame` handles it before it indexes.
constexpr std::pair<ImGuiMouseCursor, SDL_SystemCursor> cursor_table[] = {
    {ImGuiMouseCursor_Arrow, SDL_SYSTEM_CURSOR_DEFAULT},
    {ImGuiMouseCursor_TextInput, SDL_SYSTEM_CURSOR_TEXT},
    {ImGuiMouseCursor_ResizeAll, SDL_SYSTEM_CURSOR_MOVE},
    {ImGuiMouseCursor_ResizeNS, SDL_SYSTEM_CURSOR_NS_RESIZE},
    {ImGuiMouseCursor_ResizeEW, SDL_SYSTEM_CURSOR_EW_RESIZE},
    {ImGuiMouseCursor_ResizeNESW, SDL_SYSTEM_CURSOR_NESW_RESIZE},
    {ImGuiMouseCursor_ResizeNWSE, SDL_SYSTEM_CURSOR_NWSE_RESIZE},
    {ImGuiMouseCursor_Hand, SDL_SYSTEM_CURSOR_POINTER},
    {ImGuiMouseCursor_NotAllowed, SDL_SYSTEM_CURSOR_NOT_ALLOWED},
};

// SDL's buttons 1 left, 2 middle, 3 right; the library's 0 left, 1 right, 2 middle.
int imgui_mouse_button(Uint8 button) {
    switch (button) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    // The library knows five buttons, 0 to 4, so X2 and whatever lies beyond it share the last.
    case SDL_BUTTON_X1: return 3;
    default: return 4;
    }
}

// A stick's or trigger's travel as the library's analog value, with a dead zone.
float analog(Sint16 value, bool negative) {
    // Travel up to 8000 gives 0 and the rest is stretched over 0 to 1: 20384 gives 12384 / 24767,
    // about 0.5. The clamp also catches -32768, which would come out just above 1.
    constexpr float dead = 8000, full = 32767;
    const float v = negative ? -float(value) : float(value);
    return std::clamp((v - dead) / (full - dead), 0.0f, 1.0f);
}

// The two directions of one axis are two keys to the library, each with its own analog value.
struct AxisKeys {
    SDL_GamepadAxis axis;
    ImGuiKey low, high;  // the key of the negative and of the positive travel
};

// The triggers travel only from zero upwards, so they have no key for the negative side.
constexpr AxisKeys axis_table[] = {
    {SDL_GAMEPAD_AXIS_LEFTX, ImGuiKey_GamepadLStickLeft, ImGuiKey_GamepadLStickRight},
    {SDL_GAMEPAD_AXIS_LEFTY, ImGuiKey_GamepadLStickUp, ImGuiKey_GamepadLStickDown},
    {SDL_GAMEPAD_AXIS_RIGHTX, ImGuiKey_GamepadRStickLeft, ImGuiKey_GamepadRStickRight},
    {SDL_GAMEPAD_AXIS_RIGHTY, ImGuiKey_GamepadRStickUp, ImGuiKey_GamepadRStickDown},
    {SDL_GAMEPAD_AXIS_LEFT_TRIGGER, ImGuiKey_None, ImGuiKey_GamepadL2},
    {SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, ImGuiKey_None, ImGuiKey_GamepadR2},
};

// The command is used only to recognise a press that a pad has sent as well; the key itself still
// goes to the library. Keys that give `none` are never dropped.
NavCommand key_command(SDL_Keycode key) {
    switch (key) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return NavCommand::confirm;
    case SDLK_ESCAPE: return NavCommand::back;
    case SDLK_UP: return NavCommand::up;
    case SDLK_DOWN: return NavCommand::down;
    case SDLK_LEFT: return NavCommand::left;
    case SDLK_RIGHT: return NavCommand::right;
    case SDLK_Q: return NavCommand::tab_left;
    case SDLK_E: return NavCommand::tab_right;
    default: return NavCommand::none;
    }
}

// The library's key for a navigation step of the stick: the cross's.
ImGuiKey step_key(NavCommand command) {
    switch (command) {
    case NavCommand::up: return ImGuiKey_GamepadDpadUp;
    case NavCommand::down: return ImGuiKey_GamepadDpadDown;
    case NavCommand::left: return ImGuiKey_GamepadDpadLeft;
    case NavCommand::right: return ImGuiKey_GamepadDpadRight;
    // `pulse` ignores this key, so a stick movement that makes no step feeds nothing.
    default: return ImGuiKey_None;
    }
}

// The one clock for `stick` and `repeat_due`, which compare their times with each other.
double seconds_now() { return double(SDL_GetTicksNS()) * 1e-9; }

}  // namespace

PadButton pad_button(SDL_GamepadButtonLabel label, Uint8 button) {
    // The printed letter decides confirm and back, so that a pad whose A is on the right still
    // confirms with A; the other buttons go by their place.
    switch (label) {
    // The key returned is the library's confirm key and not the one for the place: an A on the
    // east side still gives ImGuiKey_GamepadFaceDown.
    case SDL_GAMEPAD_BUTTON_LABEL_A:
    case SDL_GAMEPAD_BUTTON_LABEL_CROSS: return {NavCommand::confirm, ImGuiKey_GamepadFaceDown};
    case SDL_GAMEPAD_BUTTON_LABEL_B:
    case SDL_GAMEPAD_BUTTON_LABEL_CIRCLE: return {NavCommand::back, ImGuiKey_GamepadFaceRight};
    default: break;
    }
    // Reached by buttons whose label is none of the four above, including face buttons labelled X
    // or Y.
    const ImGuiKey key = imgui_pad_button(button);
    switch (button) {
    case SDL_GAMEPAD_BUTTON_LEFT_SHOULDER: return {NavCommand::tab_left, key};
    case SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER: return {NavCommand::tab_right, key};
    case SDL_GAMEPAD_BUTTON_DPAD_UP: return {NavCommand::up, key};
    case SDL_GAMEPAD_BUTTON_DPAD_DOWN: return {NavCommand::down, key};
    case SDL_GAMEPAD_BUTTON_DPAD_LEFT: return {NavCommand::left, key};
    case SDL_GAMEPAD_BUTTON_DPAD_RIGHT: return {NavCommand::right, key};
    default: break;
    }
    // Without a label, south and east are confirm and back as the library has them.
    if (key == ImGuiKey_GamepadFaceDown)
        return {NavCommand::confirm, key};
    if (key == ImGuiKey_GamepadFaceRight)
        return {NavCommand::back, key};
    // Start, Back, the stick buttons and the like still reach the library as keys, but without a
    // command they are not checked for duplicates.
    return {NavCommand::none, key};
}

// Registers this object with the current library context. The IO structure keeps its address, so
// the object must stay in place until the destructor clears those pointers. A null window is
// allowed and leaves the display size at zero.
SdlPlatform::SdlPlatform(SDL_Window* window) : window_(window) {
    ImGuiIO& io = ImGui::GetIO();
    io.BackendPlatformName = "kestrel-sdl3";
    // `set_ime_data` gets no user pointer and finds the object through this field;
    // `clipboard_text` gets it through `ClipboardUserData`.
    io.BackendPlatformUserData = this;
    io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors;
    io.ClipboardUserData = this;
    io.GetClipboardTextFn = clipboard_text;
    io.SetClipboardTextFn = set_clipboard_text;
    io.SetPlatformImeDataFn = set_ime_data;
    for (const auto& [imgui_cursor, sdl_cursor] : cursor_table)
        cursors_[imgui_cursor] = SDL_CreateSystemCursor(sdl_cursor);
    if (window_ != nullptr)
        display_scale_ = SDL_GetWindowDisplayScale(window_);
    // SDL reports 0 when it cannot tell the scale.
    if (display_scale_ <= 0)
        display_scale_ = 1;
    update_size();
}

SdlPlatform::~SdlPlatform() {
    if (text_input_ && window_ != nullptr)
        SDL_StopTextInput(window_);
    // `gamepads_` owns the pads that `feed` opened; those unplugged earlier were closed and erased
    // there.
    for (SDL_Gamepad* pad : gamepads_)
        SDL_CloseGamepad(pad);
    for (SDL_Cursor* cursor : cursors_)
        if (cursor != nullptr)
            SDL_DestroyCursor(cursor);
    // The library's context may already be gone, and asking for its IO structure would then fail.
    if (ImGui::GetCurrentContext() != nullptr) {
        ImGuiIO& io = ImGui::GetIO();
        io.BackendPlatformUserData = nullptr;
        io.ClipboardUserData = nullptr;
        io.GetClipboardTextFn = nullptr;
        io.SetClipboardTextFn = nullptr;
        io.SetPlatformImeDataFn = nullptr;
    }
}

// The display size is in pixels, not in window coordinates, which is why `feed` multiplies mouse
// positions by the pixel density.
void SdlPlatform::update_size() {
    int width = 0, height = 0;
    if (window_ != nullptr)
        SDL_GetWindowSizeInPixels(window_, &width, &height);
    ImGui::GetIO().DisplaySize = {float(width), float(height)};
}

// The library takes modifiers as keys of their own. They are sent before the key they accompany,
// so that a shortcut sees both together.
void SdlPlatform::feed_modifiers(SDL_Keymod modifiers) {
    ImGuiIO& io = ImGui::GetIO();
    io.AddKeyEvent(ImGuiMod_Ctrl, (modifiers & SDL_KMOD_CTRL) != 0);
    io.AddKeyEvent(ImGuiMod_Shift, (modifiers & SDL_KMOD_SHIFT) != 0);
    io.AddKeyEvent(ImGuiMod_Alt, (modifiers & SDL_KMOD_ALT) != 0);
    io.AddKeyEvent(ImGuiMod_Super, (modifiers & SDL_KMOD_GUI) != 0);
}

bool SdlPlatform::feed(const SDL_Event& event) {
    ImGuiIO& io = ImGui::GetIO();
    // Pixels per window coordinate: at a density of 2, a mouse at 100.5 lands on pixel 201.
    const float density = window_ != nullptr ? SDL_GetWindowPixelDensity(window_) : 1.0f;
    switch (event.type) {
    case SDL_EVENT_KEY_DOWN:
    case SDL_EVENT_KEY_UP: {
        // Only a first press is checked. If the pad's confirm button came at 1000 ms, an Enter at
        // 1020 ms is dropped here; releases always pass.
        if (event.type == SDL_EVENT_KEY_DOWN && !event.key.repeat &&
            !navigation_.accept(key_command(event.key.key), double(SDL_GetTicks()), 0, false))
            return true;  // the pad's button has done it already
        feed_modifiers(event.key.mod);
        const ImGuiKey key = imgui_key(event.key.key);
        io.AddKeyEvent(key, event.type == SDL_EVENT_KEY_DOWN);
        io.SetKeyEventNativeData(key, int(event.key.key), int(event.key.scancode));
        return true;
    }
    // SDL sends text apart from the keys, and only while `set_ime_data` has text input started.
    case SDL_EVENT_TEXT_INPUT: io.AddInputCharactersUTF8(event.text.text); return true;
    case SDL_EVENT_MOUSE_MOTION:
        // The source applies to the mouse events queued after it, so it must come before the
        // position.
        io.AddMouseSourceEvent(event.motion.which == SDL_TOUCH_MOUSEID
                                   ? ImGuiMouseSource_TouchScreen
                                   : ImGuiMouseSource_Mouse);
        io.AddMousePosEvent(std::trunc(event.motion.x * density),
                            std::trunc(event.motion.y * density));
        return true;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP: {
        const int button = imgui_mouse_button(event.button.button);
        const bool down = event.type == SDL_EVENT_MOUSE_BUTTON_DOWN;
        // Held outside the window, a drag still ends where the button is let go.
        SDL_CaptureMouse(down);
        // The position goes in before the button, so that the click lands where it was made.
        io.AddMousePosEvent(std::trunc(event.button.x * density),
                            std::trunc(event.button.y * density));
        io.AddMouseButtonEvent(button, down);
        return true;
    }
    // SDL counts horizontal scrolling positive to the right, the library positive to the left.
    case SDL_EVENT_MOUSE_WHEEL: io.AddMouseWheelEvent(-event.wheel.x, event.wheel.y); return true;
    case SDL_EVENT_FINGER_DOWN:
    case SDL_EVENT_FINGER_MOTION:
    case SDL_EVENT_FINGER_UP:
        io.AddMouseSourceEvent(ImGuiMouseSource_TouchScreen);
        // Finger positions run from 0 to 1 across the window, so they are scaled by the display
        // size and not by the density: 0.5 on a width of 1280 is 640.
        io.AddMousePosEvent(event.tfinger.x * io.DisplaySize.x, event.tfinger.y * io.DisplaySize.y);
        if (event.type != SDL_EVENT_FINGER_MOTION)
            io.AddMouseButtonEvent(0, event.type == SDL_EVENT_FINGER_DOWN);
        return true;
    // This position is the library's sign for having no mouse, so nothing stays hovered.
    case SDL_EVENT_WINDOW_MOUSE_LEAVE: io.AddMousePosEvent(-FLT_MAX, -FLT_MAX); return true;
    case SDL_EVENT_WINDOW_FOCUS_GAINED:
    case SDL_EVENT_WINDOW_FOCUS_LOST:
        // On a lost focus the library lets go of held keys, whose releases the window may not
        // receive.
        io.AddFocusEvent(event.type == SDL_EVENT_WINDOW_FOCUS_GAINED);
        return true;
    case SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED:
        // The event carries the new size in pixels, the same measure as in `update_size`.
        io.DisplaySize = {float(event.window.data1), float(event.window.data2)};
        return false;
    case SDL_EVENT_WINDOW_DISPLAY_SCALE_CHANGED:
        if (window_ != nullptr)
            display_scale_ = std::max(SDL_GetWindowDisplayScale(window_), 0.01f);
        return false;
    case SDL_EVENT_GAMEPAD_ADDED:
        // SDL may say so twice of one pad; it is opened once.
        if (std::ranges::none_of(gamepads_, [&](SDL_Gamepad* pad) {
                return SDL_GetGamepadID(pad) == event.gdevice.which;
            }))
            if (SDL_Gamepad* pad = SDL_OpenGamepad(event.gdevice.which))
                gamepads_.push_back(pad);
        // The flag follows the list, so a pad that could not be opened does not count.
        update_gamepad_flag();
        return false;
    case SDL_EVENT_GAMEPAD_REMOVED:
        std::erase_if(gamepads_, [&](SDL_Gamepad* pad) {
            if (SDL_GetGamepadID(pad) != event.gdevice.which)
                return false;
            // The pad is closed while its entry is still there to give the pointer; `erase_if`
            // then drops the entry.
            SDL_CloseGamepad(pad);
            return true;
        });
        update_gamepad_flag();
        return false;
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
    case SDL_EVENT_GAMEPAD_BUTTON_UP: {
        SDL_Gamepad* pad = SDL_GetGamepadFromID(event.gbutton.which);
        // If the pad is not open there is no label to ask for, and the button goes by its place.
        const PadButton mapped = pad_button(
            pad != nullptr ? SDL_GetGamepadButtonLabel(
                                 pad, static_cast<SDL_GamepadButton>(event.gbutton.button))
                           : SDL_GAMEPAD_BUTTON_LABEL_UNKNOWN,
            event.gbutton.button);
        const bool down = event.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN;
        if (down &&
            !navigation_.accept(mapped.command, double(SDL_GetTicks()), event.gbutton.which, true))
            return true;  // the same press arrived as a key a moment ago
        // Releases skip the filter and use the same mapping as the press, so the key that went
        // down is the one let go.
        io.AddKeyEvent(mapped.key, down);
        return true;
    }
    case SDL_EVENT_GAMEPAD_AXIS_MOTION:
        if (event.gaxis.axis == SDL_GAMEPAD_AXIS_LEFTX ||
            event.gaxis.axis == SDL_GAMEPAD_AXIS_LEFTY) {
            // The left stick steps like the cross, with hysteresis and its own repeat.
            pulse(step_key(navigation_.stick(event.gaxis.axis == SDL_GAMEPAD_AXIS_LEFTY,
                                             event.gaxis.value, seconds_now())));
            return true;
        }
        for (const AxisKeys& keys : axis_table)
            if (keys.axis == event.gaxis.axis) {
                // The limit of 8000 matches the dead zone in `analog`, so a key counts as down
                // exactly when its analog value is above 0.
                if (keys.low != ImGuiKey_None)
                    io.AddKeyAnalogEvent(keys.low, event.gaxis.value < -8000,
                                         analog(event.gaxis.value, true));
                io.AddKeyAnalogEvent(keys.high, event.gaxis.value > 8000,
                                     analog(event.gaxis.value, false));
            }
        return true;
    default: return false;
    }
}

// The key is never held, so the library's own key repeat does not start; repeats of the stick come
// from `repeat_due` alone.
void SdlPlatform::pulse(ImGuiKey key) {
    if (key == ImGuiKey_None)
        return;
    // Pressed and let go: the library's queue takes the two in successive frames.
    ImGui::GetIO().AddKeyEvent(key, true);
    ImGui::GetIO().AddKeyEvent(key, false);
}

// Without this flag the library takes no navigation from a pad. It stays set until the last open
// pad is removed.
void SdlPlatform::update_gamepad_flag() {
    ImGuiIO& io = ImGui::GetIO();
    if (gamepads_.empty())
        io.BackendFlags &= ~ImGuiBackendFlags_HasGamepad;
    else
        io.BackendFlags |= ImGuiBackendFlags_HasGamepad;
}

void SdlPlatform::new_frame(double delta_seconds) {
    ImGuiIO& io = ImGui::GetIO();
    update_size();
    // At most one repeat is sent per frame, however long the frame took.
    pulse(step_key(navigation_.repeat_due(seconds_now())));
    // The library requires a frame time above zero, so a zero or negative one counts as a sixtieth
    // of a second.
    io.DeltaTime = delta_seconds > 0 ? float(delta_seconds) : 1.0f / 60;
    if ((io.ConfigFlags & ImGuiConfigFlags_NoMouseCursorChange) != 0)
        return;
    // Called before the library's new frame, this gives the cursor that the previous frame asked
    // for.
    const ImGuiMouseCursor wanted = ImGui::GetMouseCursor();
    if (wanted == shown_cursor_)
        return;
    shown_cursor_ = wanted;
    if (wanted == ImGuiMouseCursor_None || io.MouseDrawCursor) {
        SDL_HideCursor();
        return;
    }
    // Where SDL could not make the cursor, the present shape stays, but it is still shown.
    if (SDL_Cursor* cursor = cursors_[wanted]; cursor != nullptr)
        SDL_SetCursor(cursor);
    SDL_ShowCursor();
}

// The library gets a pointer into `clipboard_`, which holds until the next call; SDL's own copy
// can therefore be freed here. A failed read gives an empty text.
const char* SdlPlatform::clipboard_text(void* user) {
    auto* platform = static_cast<SdlPlatform*>(user);
    char* text = SDL_GetClipboardText();
    platform->clipboard_ = text != nullptr ? text : "";
    SDL_free(text);
    return platform->clipboard_.c_str();
}

void SdlPlatform::set_clipboard_text(void*, const char* text) { SDL_SetClipboardText(text); }

void SdlPlatform::set_ime_data(ImGuiViewport*, ImGuiPlatformImeData* data) {
    auto* platform = static_cast<SdlPlatform*>(ImGui::GetIO().BackendPlatformUserData);
    if (platform == nullptr || platform->window_ == nullptr)
        return;
    // The area is one unit wide and one line high at the text cursor, so that an input method's
    // window can open beside it.
    if (data->WantVisible) {
        const SDL_Rect area{int(data->InputPos.x), int(data->InputPos.y), 1,
                            int(data->InputLineHeight)};
        SDL_SetTextInputArea(platform->window_, &area, 0);
    }
    // SDL is told only when the wish changes. `text_input_` also tells the destructor whether text
    // input is still to be stopped.
    if (data->WantVisible != platform->text_input_) {
        platform->text_input_ = data->WantVisible;
        if (data->WantVisible)
            SDL_StartTextInput(platform->window_);
        else
            SDL_StopTextInput(platform->window_);
    }
}

}  // namespace ks::launcher::platform
