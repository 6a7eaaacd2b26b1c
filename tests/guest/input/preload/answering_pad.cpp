// Preloaded into the host, this plugs in one of SDL's virtual pads. The pad prints the rumble that
// it gets and answers it: with other buttons when the motors start, by leaving when they stop.
#include <fmt/format.h>

#include <cstdio>
#include <numbers>

#include "services/input/selftest/virtual_pad.h"

namespace ks::input {
namespace {

class AnsweringPad {
public:
    AnsweringPad() {
        pad_->set_button(SDL_GAMEPAD_BUTTON_EAST, true);
        pad_->set_axis(SDL_GAMEPAD_AXIS_LEFTX, SDL_JOYSTICK_AXIS_MIN);
    }

    void answer() {
        if (!pad_ || pad_->motors() == felt_)
            return;
        felt_ = pad_->motors();
        fmt::print("pad: motors {} {}\n", felt_.low, felt_.high);
        std::fflush(stdout);
        if (felt_.running())
            change_grip();
        else
            pad_.reset();
    }

    // Zero once it is unplugged.
    SDL_JoystickID id() const { return pad_ ? pad_->id() : 0; }

private:
    void change_grip() {
        pad_->set_sensor(SDL_SENSOR_ACCEL, {0, SDL_STANDARD_GRAVITY, 0});
        pad_->set_sensor(SDL_SENSOR_GYRO, {2 * std::numbers::pi_v<float>, 0, 0});
        pad_->set_button(SDL_GAMEPAD_BUTTON_EAST, false);
        pad_->set_button(SDL_GAMEPAD_BUTTON_DPAD_UP, true);
        pad_->set_axis(SDL_GAMEPAD_AXIS_LEFTX, 0);
        pad_->set_axis(SDL_GAMEPAD_AXIS_RIGHTY, SDL_JOYSTICK_AXIS_MAX);
        pad_->set_axis(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, SDL_JOYSTICK_AXIS_MAX);
    }

    std::optional<VirtualPad> pad_{"Answering pad"};
    Motors felt_;
};

}  // namespace
}  // namespace ks::input

// In place of SDL's: the host's look for devices is the pad's turn to act, and finds no real ones.
SDL_JoystickID* SDL_GetJoysticks(int* count) {
    [[clang::no_destroy]] static ks::input::AnsweringPad pad;
    pad.answer();
    auto* const ids = static_cast<SDL_JoystickID*>(SDL_calloc(2, sizeof(SDL_JoystickID)));
    ids[0] = pad.id();
    *count = pad.id() != 0;
    return ids;
}
