// How the open panel looks: a box over the dimmed frame, with its page's rows, the chosen one
// marked, values between arrows, and a line of help or of the last failure. Sized by the window's
// height, so that it reads the same at any resolution.
#pragma once

#include "display/canvas/canvas.h"
#include "display/panel/panel_model.h"

namespace ks::display::panel {

void draw_panel(Canvas& canvas, const PanelModel& model);

}  // namespace ks::display::panel
