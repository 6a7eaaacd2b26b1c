// The short tick that marks a move on the screens: one note, or two a little apart, each a 2 ms
// rise and a quick decay, at 48000 Hz in one channel of 32-bit floats.
#pragma once

#include <vector>

namespace ks::launcher::app {

constexpr int tick_rate = 48000;

// One note at `first`, and a second at `second` 0.06 s later when it is above 0.
std::vector<float> synth_tick(float first, float second);

}  // namespace ks::launcher::app
