// What controllers.ini says. Anything in it that cannot be understood is passed over.
#pragma once

#include <map>
#include <vector>

#include "services/input/settings/keys.h"
#include "services/input/settings/pad_source.h"

namespace ks::input {

// Each with its words, in order.
enum class Layout { positional, labels, automatic };
constexpr std::string_view layout_names[] = {"positional", "labels", "auto"};
enum class PromptStyle { automatic, console, playstation, xbox, keyboard };
constexpr std::string_view prompt_style_names[] = {"auto", "switch", "playstation", "xbox",
                                                   "keyboard"};
enum class InputMode { both, keyboard, controller };
constexpr std::string_view input_mode_names[] = {"both", "keyboard", "controller"};

constexpr std::array<std::string_view, 4> stick_axis_names = {"LX", "LY", "RX", "RY"};

// Where a device's buttons and stick axes come from; what is not set is built in.
struct PadMapping {
    struct Axis {
        std::optional<pad_source> source;
        bool inverted = false;

        bool operator==(const Axis&) const = default;
    };

    std::array<std::optional<std::vector<pad_source>>, button_count> buttons;
    std::array<Axis, stick_axis_names.size()> axes;

    bool operator==(const PadMapping&) const = default;
};

// A device's settings are those of [general] with its own section on top.
struct pad_device_settings {
    Layout layout = Layout::automatic;
    float deadzone = 0.10f;
    float outer_zone = 0.98f;
    float trigger_threshold = 0.33f;
    bool rumble = true;
    float rumble_strength = 1;
    PadMapping mapping;
    std::string name;  // of a device's own section, as the user wrote it
};

// An entry of [players].
struct Seat {
    std::string guid;  // of the only device that may take it, in lower case
    bool none = false;

    bool is_open() const { return !none && guid.empty(); }
    bool operator==(const Seat&) const = default;
};

struct KeyboardSettings {
    KeyboardSettings();

    int player = 0;
    std::array<KeyBinding, slot_count> bindings;
    bool mouse_camera = true;
    bool mouse_invert_y = false;
    float mouse_sensitivity = 1;

    bool pad_keyboard_is_default() const;
};

// For each of the game's buttons, the one that does its job.
using Rebinding = std::array<Button, button_count>;

struct PadSettings {
    pad_device_settings general;
    std::map<std::string, pad_device_settings> devices;  // by GUID, in lower case
    std::array<Seat, player_count> players;
    std::vector<std::string> ignored;
    KeyboardSettings keyboard;
    PromptStyle button_prompts = PromptStyle::automatic;
    bool swap_confirm = false;
    std::optional<Rebinding> bind_controls;
    InputMode input = InputMode::both;
    std::string warnings;  // lines for the console

    const pad_device_settings& of_device(const std::string& guid) const;
    bool has_seat_for(std::string_view guid) const;
};

// A `layout_override` that is not empty replaces the layout of [general].
PadSettings parse_pad_settings(std::string_view text, std::string_view layout_override = "");

std::optional<Rebinding> pad_parse_bind_controls(std::string_view text);
std::optional<float> parse_mouse_sensitivity(std::string_view text);

// The GUID, in lower case, if that is the name of a device's section.
std::optional<std::string> device_of_section(std::string_view section);

// The file of a first run, with CR LF.
std::string default_pad_settings_text();

}  // namespace ks::input
