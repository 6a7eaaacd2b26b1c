/*
 * Drives the input chain for the self-tests through a clock that moves only when told to. poll and
 * settle advance it and then ask the chain for an answer; the other helpers change keys, settings
 * or vibration around them.
 */
#include "services/input/selftest/rig.h"

namespace ks::input {
namespace {

Switches with_virtual_devices_only(Switches switches) {
    switches.virtual_devices_only = true;
    return switches;
}

}  // namespace

// The chain uses the rig's own keys and clock, which are declared before hid and so exist when it
// is built.
Rig::Rig(Switches switches, XInputDevices* xinput)
    : hid(with_virtual_devices_only(std::move(switches)),
          {.keys = keys, .clock = clock, .load_xinput = [xinput] { return xinput; }}) {
    hid.nn_hid_start();
}

NpadState Rig::poll(NpadId id) {
    clock.sleep(frame);
    return hid.full_key_state(id);
}

void Rig::settle() {
    clock.sleep(1s);
    // Passing time alone does nothing; this query is what follows it, and its answer is not
    // needed.
    hid.hid_npad_connected(player_count - 1);
}

// Two saves in quick succession can get the same write time from the file system.
void Rig::save_settings(std::string_view text) {
    const Path& path = hid.config().path();
    std::error_code ignored;
    const auto previous = std::filesystem::last_write_time(path, ignored);
    // Moving the time one second past the previous one makes the file count as changed even then.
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
