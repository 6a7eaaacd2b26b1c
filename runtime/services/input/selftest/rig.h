// The whole input chain with a clock, a keyboard and pads that a test works by hand.
#pragma once

#include "services/input/hid.h"
#include "services/input/selftest/virtual_pad.h"

namespace ks::input {

class ManualClock : public Clock {
public:
    Time now() const override { return now_; }
    void sleep(Duration span) override { now_ += span; }

private:
    Time now_;
};

struct VirtualKeys : KeySource {
    bool has_focus() const override { return focus; }
    bool is_down(Key code) const override { return down[code]; }
    void set_mouse_camera(bool) override {}
    display::MouseMotion take_mouse_motion() override { return std::exchange(motion, {}); }

    bool focus = true;
    KeySet down;
    display::MouseMotion motion;
};

struct Rig {
    static constexpr Duration frame = 20ms;

    // Starts the back ends. Real devices are left alone.
    explicit Rig(Switches switches, XInputDevices* xinput = nullptr);

    // The state a frame later.
    NpadState poll(NpadId id = 0);
    Controls controls(NpadId id = 0) { return poll(id).controls; }

    // Lets enough time pass for new devices and settings to be noticed.
    void settle();

    // Saves controllers.ini as an editor would, and settles.
    void save_settings(std::string_view text);

    // What just these keys give.
    Controls with_keys(std::initializer_list<Key> held, NpadId id = 0);

    void vibrate(NpadId id, int position, float low, float high);

    ManualClock clock;
    VirtualKeys keys;
    Hid hid;
};

}  // namespace ks::input
