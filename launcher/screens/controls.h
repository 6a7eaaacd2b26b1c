// What every screen draws with: buttons, switches and rows that the keyboard and the pad reach,
// each with a name by which the focus is known, and a ring that always shows where the focus is.
#pragma once

#include <imgui.h>

#include <string>
#include <string_view>

#include "launcher/model/view_model.h"
#include "launcher/screens/screens.h"

namespace ks::launcher {

// What one frame of a screen draws with.
struct ScreenContext {
    ViewModel& model;
    UiAssets& assets;
    const UiFrame& frame;
    float dp;                // pixels of one density-independent unit
    bool focus_first;        // the screen has just been shown: its first control takes the focus
    bool text_field_active;  // the player is typing; keys are the field's
    bool animating = false;  // set by what still moves in this frame
};

// Puts the focus on the last item when the screen has just been shown and no control took it yet.
void take_focus_if_first(ScreenContext& context);

// Names the last item for the focus; the ring is drawn around it when it has the focus.
void name_focus(std::string_view name);

// For a focus that the screen keeps itself, such as the title menu's selection.
void focus_is(std::string_view name);

// The name of the control that had the focus in the last drawn frame; empty when none has.
std::string focused_control();
// Forgets all focus names; once a frame, before the screens draw.
void begin_focus_frame();

bool button(ScreenContext& context, std::string_view name, std::string_view label,
            bool enabled = true);
// A switch showing "On" or "Off" at its right end, and `tag` small after its label; true when it
// was flipped.
bool switch_row(ScreenContext& context, std::string_view name, std::string_view label,
                std::string_view note, bool on, bool enabled = true, std::string_view tag = {});

// Text in a role's font and a colour.
void text(ScreenContext& context, FontRole role, ImU32 colour, std::string_view words);
void wrapped_text(ScreenContext& context, FontRole role, ImU32 colour, std::string_view words);

// The key hints along the bottom edge: the glyph pictures of the style and their words.
void key_hints(ScreenContext& context, bool with_tabs);

// Whether a command's key or pad button was pressed this frame.
bool pressed_up();
bool pressed_down();
bool pressed_left();
bool pressed_right();
bool pressed_confirm();
bool pressed_back();
bool pressed_tab_left();
bool pressed_tab_right();

}  // namespace ks::launcher
