/*
 * Makes a joystick in software and plugs it into SDL, which then reports it like a real one. Input
 * goes in through the handle that the constructor opens, while rumble and light commands come back
 * through callbacks that store them in the object.
 */
#include "services/input/selftest/virtual_pad.h"

namespace ks::input {

VirtualPad::VirtualPad(const std::string& name, Model model) {
    constexpr SDL_VirtualJoystickSensorDesc sensors[] = {{SDL_SENSOR_ACCEL, 0},
                                                         {SDL_SENSOR_GYRO, 0}};
    SDL_VirtualJoystickDesc description;
    SDL_INIT_INTERFACE(&description);
    description.type = model.gamepad ? SDL_JOYSTICK_TYPE_GAMEPAD : SDL_JOYSTICK_TYPE_FLIGHT_STICK;
    description.vendor_id = model.vendor;
    description.product_id = model.product;
    description.name = name.c_str();
    description.naxes = SDL_GAMEPAD_AXIS_COUNT;
    description.nbuttons = SDL_GAMEPAD_BUTTON_DPAD_RIGHT + 1;
    // The bool counts as a number: a gamepad gets no hat, since its D-pad is among the buttons,
    // and the other model gets one.
    description.nhats = !model.gamepad;
    description.nsensors = model.gamepad ? std::size(sensors) : 0;
    description.sensors = sensors;
    // The callbacks get this address back, so the object must stay in place while the device is
    // attached.
    description.userdata = this;
    description.SetSensorsEnabled = [](void*, bool) { return true; };
    description.Rumble = [](void* pad, Uint16 low, Uint16 high) {
        static_cast<VirtualPad*>(pad)->motors_ = {low, high};
        return true;
    };
    description.SetLED = [](void* pad, Uint8 red, Uint8 green, Uint8 blue) {
        static_cast<VirtualPad*>(pad)->light_ = {red, green, blue};
        return true;
    };
    joystick_ = SDL_OpenJoystick(SDL_AttachVirtualJoystick(&description));
}

VirtualPad::~VirtualPad() {
    // id() asks the open handle, so detaching has to come before closing.
    SDL_DetachVirtualJoystick(id());
    SDL_CloseJoystick(joystick_);
}

void VirtualPad::set_sensor(SDL_SensorType sensor, Vector3 data) {
    SDL_SendJoystickVirtualSensorData(joystick_, sensor, 0, data.data(), data.size());
    SDL_UpdateJoysticks();  // SDL 3.2 has room for only one pending reading, and does not check
}

}  // namespace ks::input
