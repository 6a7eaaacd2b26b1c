#include "services/input/selftest/rig.h"

namespace ks::input {
namespace {

Switches with_virtual_devices_only(Switches switches) {
    switches.virtual_devices_only = true;
    return switches;
}

}  // namespace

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
    description.nhats = !model.gamepad;
    description.nsensors = model.gamepad ? std::size(sensors) : 0;
    description.sensors = sensors;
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
    SDL_DetachVirtualJoystick(SDL_GetJoystickID(joystick_));
    SDL_CloseJoystick(joystick_);
}

void VirtualPad::set_sensor(SDL_SensorType sensor, Vector3 data) {
    SDL_SendJoystickVirtualSensorData(joystick_, sensor, 0, data.data(), data.size());
    SDL_UpdateJoysticks();  // SDL 3.2 has room for only one pending reading, and does not check
}

Rig::Rig(Switches switches, XInputDevices* xinput)
    : hid(with_virtual_devices_only(std::move(switches)),
          {.keys = keys, .clock = clock, .xinput = xinput}) {
    hid.nn_hid_start();
}

NpadState Rig::poll(NpadId id) {
    clock.sleep(frame);
    return hid.full_key_state(id);
}

void Rig::settle() {
    clock.sleep(1s);
    hid.hid_npad_connected(player_count - 1);
}

// Two saves in quick succession can get the same write time from the file system.
void Rig::save_settings(std::string_view text) {
    const Path& path = hid.config().path();
    std::error_code ignored;
    const auto previous = std::filesystem::last_write_time(path, ignored);
    if (replace_text(path, text))
        std::filesystem::last_write_time(path, previous + 1s, ignored);
    settle();
}

Controls Rig::with_keys(std::initializer_list<Key> held, NpadId id) {
    for (const Key code : held)
        keys.down[code] = true;
    const Controls result = controls(id);
    keys.down.reset();
    return result;
}

void Rig::vibrate(NpadId id, int position, float low, float high) {
    hid.send_vibration(DeviceHandle(DeviceHandle::full_key_type, id, position),
                       {.low_amplitude = low, .high_amplitude = high});
}

}  // namespace ks::input
