/*
 * Presents the keys that the input sequence holds as an XInput pad on slot 0 and counts the calls
 * made to it. Reading rebuilds the state from the script, with the right stick at rest, while
 * setting the motors only notes their values. The counters are atomic, so report may run beside
 * both, though its numbers need not come from one moment.
 */
#include "services/input/pads/synthetic_pad.h"

namespace ks::input {
namespace {

// The state that gives, by position, what the keys would give on the keyboard.
XInputState state_of(SlotSet held) {
    const Stick left = slot_stick(held, left_stick_slots);
    XInputState state;
    state.left_x = left.x;
    state.left_y = left.y;
    state.left_trigger = held[index_of(Button::zl)] ? UINT8_MAX : 0;
    state.right_trigger = held[index_of(Button::zr)] ? UINT8_MAX : 0;
    for (const XInputButton& button : xinput_buttons) {
        // A reader that goes by label swaps the faces: a held B sets 0x1000, which it takes for A.
        if (held[index_of(button.by_position)])
            state.buttons |= button.mask;
    }
    return state;
}

}  // namespace

std::optional<XInputState> SyntheticPad::get_state(int slot) {
    ++reads_;
    if (slot != 0)
        return std::nullopt;
    const XInputState state = state_of(fixed_slots(script_.sequence_keys()));
    changes_ += state != state_;
    return state_ = state;
}

void SyntheticPad::set_state(int, Motors motors) {
    ++writes_;
    last_low_ = motors.low;
    last_high_ = motors.high;
    largest_low_ = std::max(largest_low_.load(), motors.low);
    largest_high_ = std::max(largest_high_.load(), motors.high);
}

std::string SyntheticPad::report() const {
    return fmt::format(
        "nn::hid: synthetic XInput pad on slot 0 (KS_XINPUT_SYNTH): {} XInputGetState calls, {} "
        "state changes, {} XInputSetState calls (vibration), largest motor values left {} right {} "
        "of 65535, last left {} right {}\n",
        reads_.load(), changes_.load(), writes_.load(), largest_low_.load(), largest_high_.load(),
        last_low_.load(), last_high_.load());
}

}  // namespace ks::input
