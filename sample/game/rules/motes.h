// Sparks of light that drift over the field, each by its own step a frame, and come back in at
// the other side when they leave it. The screen draws each into the depth of the scene first, so
// the renderer knows how far each pixel of one has moved.
#pragma once

#include "sample/game/rules/geometry.h"

namespace afterglow {

constexpr int mote_count = 3;
constexpr float mote_radius = 12;  // half the side of the square each covers

// Pixels a frame, with y downwards.
constexpr Point mote_steps[mote_count] = {{3, 1}, {-2, 1.5f}, {1.5f, -2.5f}};

// Where mote `index` is in frame `frame` (the first is 0).
Point mote_centre(int index, int frame);

}  // namespace afterglow
