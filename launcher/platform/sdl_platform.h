// SDL3 into the interface library: keys with their modifiers, text, the mouse and its wheel,
// touches, game pads, the window's size and display scale, the clipboard, the mouse cursor and
// the text-input area. The library works in window pixels: a mouse position is scaled by the
// window's pixel density, and the screens lay themselves out by `layout_scale`.
#pragma once

#include <SDL3/SDL.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "launcher/platform/pad_navigation.h"

namespace ks::launcher::platform {

// The library's key for an SDL key code; ImGuiKey_None for keys it has none for.
ImGuiKey imgui_key(SDL_Keycode key);

// The library's key for an SDL game-pad button; ImGuiKey_None for the others.
ImGuiKey imgui_pad_button(Uint8 button);

// What a pad's button does: by its printed label for confirm and back, else by its place.
struct PadButton {
    NavCommand command;
    ImGuiKey key;
};
PadButton pad_button(SDL_GamepadButtonLabel label, Uint8 button);

// The interface's layout scale of a window of `width` × `height` pixels: its size against the
// 1280 × 800 reference, never below 0.25.
float layout_scale(float width, float height);

class SdlPlatform {
public:
    // Installs the clipboard and the text-input area into the current context's IO.
    explicit SdlPlatform(SDL_Window* window);
    ~SdlPlatform();
    SdlPlatform(const SdlPlatform&) = delete;
    SdlPlatform& operator=(const SdlPlatform&) = delete;

    // Passes one event to the library; answers whether the library took it as input.
    bool feed(const SDL_Event& event);

    // Before the library's new frame: the display's size, the time since the last frame, the
    // mouse cursor that the library asked for.
    void new_frame(double delta_seconds);

    float display_scale() const { return display_scale_; }
    // The open pads, the most recently opened last.
    const std::vector<SDL_Gamepad*>& gamepads() const { return gamepads_; }
    SDL_Window* window() const { return window_; }

private:
    void update_size();
    void update_gamepad_flag();
    static void pulse(ImGuiKey key);
    void feed_modifiers(SDL_Keymod modifiers);
    static const char* clipboard_text(void* platform);
    static void set_clipboard_text(void* platform, const char* text);
    static void set_ime_data(ImGuiViewport* viewport, ImGuiPlatformImeData* data);

    SDL_Window* window_;
    float display_scale_ = 1;
    std::string clipboard_;
    std::vector<SDL_Gamepad*> gamepads_;
    SDL_Cursor* cursors_[ImGuiMouseCursor_COUNT] = {};
    ImGuiMouseCursor shown_cursor_ = ImGuiMouseCursor_Arrow;
    bool text_input_ = false;
    PadNavigation navigation_;
};

}  // namespace ks::launcher::platform
