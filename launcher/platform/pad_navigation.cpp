/*
 * Turns stick positions into single steps with timed repeats, and filters commands that arrive
 * from two sources. `stick` sets the held directions and the repeat time that `repeat_due` reads,
 * so both need the same clock in seconds; `accept` keeps its own record in milliseconds.
 */
#include "launcher/platform/pad_navigation.h"

#include <cstdlib>

namespace ks::launcher::platform {
namespace {

NavCommand step_of(bool vertical, int direction) {
    if (vertical)
        return direction < 0 ? NavCommand::up : NavCommand::down;
    return direction < 0 ? NavCommand::left : NavCommand::right;
}

}  // namespace

NavCommand PadNavigation::stick(bool vertical, int value, double now) {
    int& held = vertical ? y_ : x_;
    int direction = held;
    // With 18000 and 9800, a value of 12000 changes nothing: a held direction stays held and a
    // centred stick stays centred.
    if (value < -push)
        direction = -1;
    else if (value > push)
        direction = 1;
    else if (std::abs(value) < rest)
        direction = 0;
    if (direction == held)
        return NavCommand::none;
    held = direction;
    if (direction == 0)
        return NavCommand::none;
    // Both axes share this time, so a new step on one also delays the other's repeat.
    next_repeat_ = now + first_repeat;
    return step_of(vertical, direction);
}

NavCommand PadNavigation::repeat_due(double now) {
    if ((x_ == 0 && y_ == 0) || now < next_repeat_)
        return NavCommand::none;
    next_repeat_ = now + repeat;
    return y_ != 0 ? step_of(true, y_) : step_of(false, x_);
}

bool PadNavigation::accept(NavCommand command, double now_ms, std::uint32_t pad, bool from_pad) {
    if (command == NavCommand::none)
        return true;
    const bool soon = command == last_ && now_ms - last_ms_ < duplicate_ms;
    // A key after a pad's button, or a pad's button after a key or another pad's.
    const bool same_source = from_pad ? last_from_pad_ && last_pad_ == pad : !last_from_pad_;
    if (soon && !same_source)
        return false;
    // A dropped command leaves the record untouched, so the 60 ms count from the accepted one.
    last_ = command;
    last_ms_ = now_ms;
    last_pad_ = pad;
    last_from_pad_ = from_pad;
    return true;
}

}  // namespace ks::launcher::platform
