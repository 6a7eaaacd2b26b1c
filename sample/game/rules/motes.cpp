#include "sample/game/rules/motes.h"

#include <cmath>

namespace afterglow {
namespace {

constexpr Point mote_starts[mote_count] = {{400, 300}, {860, 200}, {640, 560}};

// `value` brought into [low, high) by whole turns of its width.
float wrapped(float value, float low, float high) {
    const float width = high - low;
    return low + (value - low - width * std::floor((value - low) / width));
}

}  // namespace

Point mote_centre(int index, int frame) {
    const Point travelled = mote_starts[index] + mote_steps[index] * float(frame);
    return {wrapped(travelled.x, field.left + mote_radius, field.right - mote_radius),
            wrapped(travelled.y, field.top + mote_radius, field.bottom - mote_radius)};
}

}  // namespace afterglow
