// What turns a pad into steady navigation: the left stick's directions with hysteresis and their
// repeats, and the de-duplication of commands that a pad mapper sends twice, once as the pad's
// button and once as a key.
#pragma once

#include <cstdint>
#include <optional>

namespace ks::launcher::platform {

enum class NavCommand { none, up, down, left, right, confirm, back, tab_left, tab_right };

class PadNavigation {
public:
    // Stick travel on the signed 16-bit axis: beyond `push` a direction is taken, below `rest`
    // it is let go, and between the two the held direction stays.
    static constexpr int push = 18000, rest = 9800;
    static constexpr double first_repeat = 0.35, repeat = 0.16;  // seconds
    static constexpr double duplicate_ms = 60;

    // The left stick moved on one axis, at `now` seconds: the step to take at once, if any.
    NavCommand stick(bool vertical, int value, double now);

    // Once a frame: the held direction's repeat when it is due (the vertical one first).
    NavCommand repeat_due(double now);

    // Whether a command from a key (`from_pad` false) or a pad's button is to be acted on: the
    // same command less than 60 ms after it came from another source (a key after a pad, a pad
    // after a key or another pad) is dropped, as some pad mappers send both. Records what it lets
    // through.
    bool accept(NavCommand command, double now_ms, std::uint32_t pad, bool from_pad);

    int held_x() const { return x_; }
    int held_y() const { return y_; }

private:
    int x_ = 0, y_ = 0;
    double next_repeat_ = 0;
    NavCommand last_ = NavCommand::none;
    double last_ms_ = -1e9;
    std::uint32_t last_pad_ = 0;
    bool last_from_pad_ = false;
};

}  // namespace ks::launcher::platform
