// One of SDL's virtual joysticks, plugged in while the object lives. Its name decides its GUID.
#pragma once

#include <SDL3/SDL_gamepad.h>

#include "services/input/pads/pad_device.h"

namespace ks::input {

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

    JoystickId id() const { return SDL_GetJoystickID(joystick_); }
    std::string guid() const { return joystick_guid(id()); }

    // What the host has sent.
    int player_index() const { return SDL_GetJoystickPlayerIndex(joystick_); }
    Motors motors() const { return motors_; }
    std::array<std::uint8_t, 3> light() const { return light_; }

private:
    SDL_Joystick* joystick_;
    Motors motors_;
    std::array<std::uint8_t, 3> light_{};
};

}  // namespace ks::input
