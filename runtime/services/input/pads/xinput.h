// The second pad back end: up to four XInput pads on the first four players. The pads come from
// behind an interface; Linux has no XInput, so only the synthetic pad supplies it there.
#pragma once

#include "services/input/clock.h"
#include "services/input/controls.h"

namespace ks::input {

constexpr int xinput_slot_count = 4;

struct XInputState {
    std::uint16_t buttons = 0;
    std::uint8_t left_trigger = 0, right_trigger = 0;
    std::int16_t left_x = 0, left_y = 0, right_x = 0, right_y = 0;

    bool operator==(const XInputState&) const = default;
};

struct XInputButton {
    std::uint16_t mask;
    Button by_position, by_label = by_position;
};

constexpr XInputButton xinput_buttons[] = {
    {0x1000, Button::b, Button::a},
    {0x2000, Button::a, Button::b},
    {0x4000, Button::y, Button::x},
    {0x8000, Button::x, Button::y},
    {0x0100, Button::l},
    {0x0200, Button::r},
    {0x0010, Button::plus},
    {0x0020, Button::minus},
    {0x0040, Button::stick_l},
    {0x0080, Button::stick_r},
    {0x0001, Button::up},
    {0x0002, Button::down},
    {0x0004, Button::left},
    {0x0008, Button::right},
};

class XInputDevices {
public:
    virtual ~XInputDevices() = default;
    virtual std::optional<XInputState> get_state(int slot) = 0;  // none if nothing is connected
    virtual void set_state(int slot, Motors motors) = 0;
    virtual bool is_wireless(int slot) = 0;
};

class XInputPads {
public:
    XInputPads(bool by_label, const Clock& clock) : by_label_(by_label), clock_(clock) {}

    // Once, before the first poll. Without devices no pad is ever connected.
    void use(XInputDevices* devices) { devices_ = devices; }

    bool available() const { return devices_ != nullptr; }
    bool by_label() const { return by_label_; }

    // Polls the slot, which may be any player's number, and tells whether a pad is there.
    bool hid_pad_connection_log(int slot);
    std::optional<pad_sample> sample(int slot);
    void rumble(int slot, Motors motors);

    // The pad counts as absent until one of its buttons is pressed.
    void drop(int slot);

private:
    struct Slot {
        std::optional<XInputState> state;  // while it is connected
        bool wireless = false, dropped = false;
        Interval retry{1s}, poll{1ms};  // asking for an absent pad is slow
        Motors motors;
    };

    void poll(int number);

    XInputDevices* devices_ = nullptr;
    const bool by_label_;
    const Clock& clock_;
    std::array<Slot, xinput_slot_count> slots_;
};

}  // namespace ks::input
