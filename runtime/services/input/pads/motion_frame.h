// A pad's motion sensors as the console reports them: SDL's readings turned into the console's
// frame and units.
#pragma once

#include "services/input/controls.h"

namespace ks::input {

// The console's axes in SDL's frame (x right, y up, z towards the player): its x is SDL's -x, its
// y SDL's z and its z SDL's y. A rotation, so that a turn about any axis keeps its sense.
constexpr std::array<std::array<float, 3>, 3> console_axes = {{
    {-1, 0, 0},
    {0, 0, 1},
    {0, 1, 0},
}};

// `acceleration` in metres a second squared, `angular_velocity` in radians a second, both in
// SDL's frame. The console reports gravity where SDL reports the force that holds the pad up, so
// a pad at rest gives (0, 0, -1) G.
Motion console_motion(const Vector3& acceleration, const Vector3& angular_velocity);

}  // namespace ks::input
