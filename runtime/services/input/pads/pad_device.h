// One open SDL device: a gamepad, or a joystick that SDL has no mapping for and whose layout is
// guessed.
#pragma once

#include <memory>

#include "services/input/pads/rumble.h"
#include "services/input/settings/pad_settings.h"

struct SDL_Gamepad;
struct SDL_Joystick;

namespace ks::input {

using JoystickId = std::uint32_t;

// In lower case.
std::string joystick_guid(JoystickId id);

struct DeviceTraits {
    bool is_gamepad = false;
    std::string_view type;  // of a gamepad
    std::uint16_t vendor = 0, product = 0;
    int buttons = 0, axes = 0, hats = 0;
    bool wireless = false;
    bool has_gyroscope = false, has_accelerometer = false, has_rumble = false;

    bool has_sensors() const { return has_gyroscope && has_accelerometer; }
};

class PadDevice {
public:
    // Null if SDL cannot open it.
    static std::unique_ptr<PadDevice> open(JoystickId id);

    PadDevice(SDL_Gamepad* gamepad, SDL_Joystick* joystick);
    PadDevice(const PadDevice&) = delete;
    ~PadDevice();

    const DeviceTraits& traits() const { return traits_; }

    Buttons pad_buttons(const pad_device_settings& settings) const;
    pad_sample pad_read(const pad_device_settings& settings);

    // What is pressed or pushed clearly, whatever the settings make of it.
    std::vector<pad_source> pad_active_sources() const;

    // Of a gamepad: whose buttons it has, and whether A is its bottom face button.
    PromptStyle prompt_style() const;
    bool faces_by_label(const pad_device_settings& settings) const;

    void show_player(int player);
    void rumble(Motors wanted, Time now) { send(rumble_.request(wanted, now)); }
    void flush_rumble(Time now) { send(rumble_.flush(now)); }
    void stop_rumble() { rumble({}, {}); }

private:
    using DefaultSources = std::array<pad_source, button_count>;

    const DefaultSources& pad_default_sources(Layout layout) const;
    std::span<const pad_source> sources_of(Button button,
                                           const pad_device_settings& settings) const;
    float pad_source_value(pad_source source) const;
    float stick_axis(std::size_t axis, const PadMapping& mapping);
    Motion motion() const;
    void send(std::optional<Motors> motors);

    SDL_Gamepad* const gamepad_;    // null without a mapping
    SDL_Joystick* const joystick_;  // the gamepad's own, if there is one
    const DeviceTraits traits_;
    const DefaultSources sources_by_label_;
    std::vector<bool> axis_was_centred_;
    RumbleLimiter rumble_;
};

}  // namespace ks::input
