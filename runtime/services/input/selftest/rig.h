// The whole input chain with a clock, a keyboard and pads that a test works by hand.
#pragma once

#include <SDL3/SDL_gamepad.h>

#include "services/input/hid.h"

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

// One of SDL's virtual joysticks, plugged in while the object lives. Its name decides its GUID.
class VirtualPad {
public:
    struct Model {
        bool gamepad = true;  // else SDL has no mapping for it
        std::uint16_t vendor = 0, product = 0;
    };

    explicit VirtualPad(const std::string& name) : VirtualPad(name, {}) {}
    VirtualPad(const std::string& name, Model model);
    VirtualPad(const VirtualPad&) = delete;
    ~VirtualPad();

    void set_button(int button, bool down) {
        SDL_SetJoystickVirtualButton(joystick_, button, down);
    }
    void set_axis(int axis, int value) { SDL_SetJoystickVirtualAxis(joystick_, axis, value); }
    void set_hat(std::uint8_t directions) { SDL_SetJoystickVirtualHat(joystick_, 0, directions); }
    void set_sensor(SDL_SensorType sensor, Vector3 data);

    std::string guid() const { return joystick_guid(SDL_GetJoystickID(joystick_)); }

    // What the host has sent.
    int player_index() const { return SDL_GetJoystickPlayerIndex(joystick_); }
    Motors motors() const { return motors_; }
    std::array<std::uint8_t, 3> light() const { return light_; }

private:
    SDL_Joystick* joystick_;
    Motors motors_;
    std::array<std::uint8_t, 3> light_{};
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
