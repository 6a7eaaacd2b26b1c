// The launcher's screens: a function a screen over the view model, drawn with the interface
// library each frame. The application calls draw_screens between the library's new frame and its
// render; the screens read the model's snapshot and call its events, and know no window or GPU.
#pragma once

#include <imgui.h>
#include <string_view>

#include "launcher/model/view_model.h"

namespace ks::launcher {

enum class FontRole { display, heading, body, small, mono };

struct UiTexture {
    ImTextureID id = 0;  // 0: not there (yet)
    float width = 0, height = 0;
};

// What the application lends the screens: pictures and fonts.
class UiAssets {
public:
    virtual ~UiAssets() = default;
    // A picture by its source: a file under launcher/ui, or "gen:..." made by launcher/images.
    virtual UiTexture texture(std::string_view source) = 0;
    virtual ImFont* font(FontRole role) = 0;
};

struct UiFrame {
    double time = 0;   // seconds on the interface clock, which KS_SLOWMO slows
    double delta = 0;  // since the frame before
    ImVec2 size;       // of the window, in the library's units
    float scale = 1;   // of the display
};

// Whether something on the screens still moves (a screen fading in or out, the menu sliding, a
// value's nudge): the next frame is then due at the display's rate.
bool draw_screens(ViewModel& model, UiAssets& assets, const UiFrame& frame);

}  // namespace ks::launcher
