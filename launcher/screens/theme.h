// The look of every screen in one place: colours, sizes and the fonts' roles.
#pragma once

#include <imgui.h>

#include "launcher/screens/screens.h"

namespace ks::launcher {

struct Theme {
    ImU32 background = IM_COL32(3, 8, 23, 255);
    ImU32 panel = IM_COL32(12, 22, 48, 235);
    ImU32 text = IM_COL32(234, 250, 255, 255);
    ImU32 dim = IM_COL32(150, 170, 196, 255);
    ImU32 accent = IM_COL32(96, 200, 255, 255);
    ImU32 good = IM_COL32(110, 220, 150, 255);
    ImU32 bad = IM_COL32(255, 120, 110, 255);
    ImU32 focus = IM_COL32(255, 214, 102, 255);  // the ring around the focused control
    ImU32 bar = IM_COL32(40, 60, 100, 255);
    float margin = 56;      // dp from the window's edges
    float row_height = 46;  // of a list row
    float menu_pitch = 58;  // dp between the title menu's rows
    float focus_width = 2.5f;
    float rounding = 6;
};

const Theme& theme();

// The library's own colours and sizes for this theme, at the display's scale.
void apply_theme(ImGuiStyle& style, float dp);

// The font of a role, or the library's default.
ImFont* font_of(UiAssets& assets, FontRole role);

}  // namespace ks::launcher
