/*
 * Turns successive polls of buttons and stick into menu actions. Each read compares the poll with
 * the one before it, so a reader must be given the polls in order. A button acts on its press
 * alone, while a direction, from the pad or the stick alike, runs through one repeat schedule.
 */
#include "display/panel/menu_input.h"

#include <cstdlib>

namespace ks::display::panel {
namespace {

// A stick pushed past half way points.
constexpr std::int32_t stick_threshold = 32767 / 2;

// Vertical is tested first, so a stick pushed into a corner gives up or down and a diagonal yields
// one action.
std::optional<Action> direction_of(const MenuInput& input) {
    using namespace menu_button;
    if ((input.buttons & up) || input.y > stick_threshold)
        return Action::up;
    if ((input.buttons & down) || input.y < -stick_threshold)
        return Action::down;
    if ((input.buttons & left) || input.x < -stick_threshold)
        return Action::left;
    if ((input.buttons & right) || input.x > stick_threshold)
        return Action::right;
    return std::nullopt;
}

}  // namespace

MenuReader::Read MenuReader::read(const MenuInput& input, MenuClock::time_point now) {
    using namespace menu_button;
    // A bit leaves the ignored set at the first poll that finds it up and cannot come back.
    ignored_ &= input.buttons;
    const std::uint64_t held = input.buttons & ~ignored_;
    const std::uint64_t pressed = held & ~previous_.buttons;
    previous_ = {held, input.x, input.y};

    Read read;
    read.close = (pressed & plus) != 0;
    if (pressed & a)
        read.actions.push_back(Action::confirm);
    if (pressed & b)
        read.actions.push_back(Action::back);

    const std::optional<Action> direction = direction_of({held, input.x, input.y});
    if (direction != held_direction_) {
        held_direction_ = direction;
        next_repeat_ = now + first_repeat;
        if (direction)
            read.actions.push_back(*direction);
    } else if (direction && now >= next_repeat_) {
        // Stepping from the due time keeps the rhythm under uneven polls: due at 400 ms and polled
        // at 410, the next repeat falls at 510. After a longer gap the schedule restarts from now,
        // so missed repeats do not come in a burst.
        next_repeat_ += repeat;
        if (next_repeat_ < now)
            next_repeat_ = now + repeat;
        read.actions.push_back(*direction);
    }
    return read;
}

}  // namespace ks::display::panel
