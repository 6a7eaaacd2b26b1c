/*
 * Polls XInput slots on demand and turns their state into controls. Sampling, rumble and dropping
 * all go through hid_pad_connection_log, which polls the slot if its interval is due and otherwise
 * answers from the last poll. No separate update call is needed.
 */
#include "services/input/pads/xinput.h"

#include "core/trace.h"

namespace ks::input {
namespace {

Controls controls_of(const XInputState& state, bool by_label) {
    constexpr std::uint8_t released_trigger = 84;
    // A 16-bit axis reaches one step further down than up, so the low end is cut at -full_travel.
    const auto axis = [](std::int32_t value) { return std::max(value, -full_travel); };
    Controls controls{.left = {axis(state.left_x), axis(state.left_y)},
                      .right = {axis(state.right_x), axis(state.right_y)}};
    for (const XInputButton& button : xinput_buttons) {
        if (state.buttons & button.mask)
            controls.buttons |= mask(by_label ? button.by_label : button.by_position);
    }
    if (state.left_trigger > released_trigger)
        controls.buttons |= mask(Button::zl);
    if (state.right_trigger > released_trigger)
        controls.buttons |= mask(Button::zr);
    return controls;
}

}  // namespace

void XInputPads::poll(int number) {
    Slot& slot = slots_[number];
    const Time now = clock_.now();
    const bool was_connected = slot.state.has_value();
    // An empty slot waits for the one-second interval, so a new pad may take that long to appear.
    if (!(was_connected ? slot.poll : slot.retry).due(now))
        return;
    slot.state = devices_->get_state(number);
    if (slot.state && !was_connected) {
        // A fresh slot also forgets the drop and the last motor values, which a reconnected pad no
        // longer has.
        slot = {.state = slot.state, .wireless = devices_->is_wireless(number)};
        core::buffered_printf("nn::hid: pad %d connected (%s)\n", number + 1,
                              slot.wireless ? "wireless" : "wired");
    } else if (!slot.state && was_connected) {
        slot.retry.due(now, true);
        core::buffered_printf("nn::hid: pad %d disconnected\n", number + 1);
    }
}

bool XInputPads::hid_pad_connection_log(int number) {
    if (!devices_ || number >= xinput_slot_count)
        return false;
    poll(number);
    Slot& slot = slots_[number];
    // Sticks and triggers are not in this mask, so moving them does not bring a dropped pad back.
    if (slot.state && slot.state->buttons != 0)
        slot.dropped = false;
    return slot.state && !slot.dropped;
}

std::optional<pad_sample> XInputPads::sample(int number) {
    if (!hid_pad_connection_log(number))
        return std::nullopt;
    const Slot& slot = slots_[number];
    return pad_sample{.controls = controls_of(*slot.state, by_label_), .wired = !slot.wireless};
}

void XInputPads::rumble(int number, Motors motors) {
    if (!hid_pad_connection_log(number) || motors == slots_[number].motors)
        return;
    slots_[number].motors = motors;
    devices_->set_state(number, motors);
}

void XInputPads::drop(int number) {
    if (!hid_pad_connection_log(number))
        return;
    // The motors must stop first: once dropped is set, rumble returns early.
    rumble(number, {});
    slots_[number].dropped = true;
}

}  // namespace ks::input
