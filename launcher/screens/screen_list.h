// The screens, a function each, drawn inside the launcher's one full-window panel.
#pragma once

#include "launcher/screens/controls.h"

namespace ks::launcher {

void draw_title(ScreenContext& context);
void draw_setup(ScreenContext& context);
void draw_build(ScreenContext& context);
void draw_settings(ScreenContext& context);
void draw_mods(ScreenContext& context);

}  // namespace ks::launcher
