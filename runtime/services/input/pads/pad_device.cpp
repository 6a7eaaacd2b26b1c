/*
 * Reads one SDL device into the console's buttons, sticks and motion, and drives its player light
 * and motors. Each console button is looked up as a list of sources, taken from the settings'
 * mapping or else from a default table, and pad_source_value turns a source of whatever kind into
 * a number that a threshold then judges. Sticks use the same values, corrected by stick_axis and
 * shaped by shaped_stick. A device without an SDL mapping has no gamepad handle and is read by raw
 * button, hat and axis numbers. Readings are as fresh as the last SDL_UpdateJoysticks, which is
 * not called here.
 */
#include "services/input/pads/pad_device.h"

#include <SDL3/SDL_gamepad.h>

#include <algorithm>
#include <cmath>

#include "services/input/pads/motion_frame.h"

namespace ks::input {
namespace {

using Kind = pad_source::Kind;
using Sources = std::array<pad_source, button_count>;

// Share of its travel at which a source that is not a trigger counts as pressed. Buttons and hats
// read 0 or 1, so it matters for axes alone.
constexpr float pressed_travel = 0.5f;

struct GamepadType {
    std::string_view name;
    PromptStyle prompts = PromptStyle::automatic;
};

// By SDL_GamepadType.
constexpr GamepadType gamepad_types[] = {
    {"unknown"},
    {"standard"},
    {"Xbox 360", PromptStyle::xbox},
    {"Xbox One", PromptStyle::xbox},
    {"PS3", PromptStyle::playstation},
    {"PS4", PromptStyle::playstation},
    {"PS5", PromptStyle::playstation},
    {"Switch Pro", PromptStyle::console},
    {"Joy-Con left", PromptStyle::console},
    {"Joy-Con right", PromptStyle::console},
    {"Joy-Con pair", PromptStyle::console},
    {"GameCube", PromptStyle::console},
};

// SDL's type is used as an index, so the table has to keep SDL's order. A type past its end
// becomes "other", whose automatic prompts make prompt_style look at the button labels instead.
GamepadType type_of(SDL_Gamepad* gamepad) {
    const std::size_t type = SDL_GetGamepadType(gamepad);
    return type < std::size(gamepad_types) ? gamepad_types[type] : GamepadType{"other"};
}

struct Colour {
    std::uint8_t red, green, blue;
};
// Indexed by the player counted from 0, so there has to be one light for each of player_count.
constexpr Colour player_lights[player_count] = {{0, 80, 255},  {255, 30, 30},  {30, 200, 30},
                                                {255, 200, 0}, {200, 0, 255},  {0, 220, 220},
                                                {255, 120, 0}, {255, 255, 255}};

constexpr pad_source named(SDL_GamepadButton button) {
    return pad_source(Kind::button, false, button);
}
constexpr pad_source named(SDL_GamepadAxis axis) {
    return pad_source(Kind::positive_half, false, axis);
}
constexpr pad_source raw_button(int number) { return pad_source(Kind::button, true, number); }
// Packs the hat's number and one direction bit into a single index, which pad_source_value takes
// apart again by division and remainder. Up on hat 1 is hat_stride + SDL_HAT_UP.
constexpr pad_source hat(int direction, int number = 0) {
    return pad_source(Kind::hat, true, number * pad_source::hat_stride + direction);
}

// Indexed by index_of(Button), as are the other source tables, so the entries have to stay in the
// order of Button.
constexpr Sources sources_by_position = {
    named(SDL_GAMEPAD_BUTTON_EAST),          named(SDL_GAMEPAD_BUTTON_SOUTH),
    named(SDL_GAMEPAD_BUTTON_NORTH),         named(SDL_GAMEPAD_BUTTON_WEST),
    named(SDL_GAMEPAD_BUTTON_LEFT_STICK),    named(SDL_GAMEPAD_BUTTON_RIGHT_STICK),
    named(SDL_GAMEPAD_BUTTON_LEFT_SHOULDER), named(SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER),
    named(SDL_GAMEPAD_AXIS_LEFT_TRIGGER),    named(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER),
    named(SDL_GAMEPAD_BUTTON_START),         named(SDL_GAMEPAD_BUTTON_BACK),
    named(SDL_GAMEPAD_BUTTON_DPAD_LEFT),     named(SDL_GAMEPAD_BUTTON_DPAD_UP),
    named(SDL_GAMEPAD_BUTTON_DPAD_RIGHT),    named(SDL_GAMEPAD_BUTTON_DPAD_DOWN),
};

// Serves a joystick without a mapping. Its triggers are plain buttons here, so they are either
// fully pressed or not at all.
constexpr Sources guessed_sources = {
    raw_button(1),     raw_button(0),   raw_button(3),      raw_button(2),
    raw_button(10),    raw_button(11),  raw_button(4),      raw_button(5),
    raw_button(6),     raw_button(7),   raw_button(9),      raw_button(8),
    hat(SDL_HAT_LEFT), hat(SDL_HAT_UP), hat(SDL_HAT_RIGHT), hat(SDL_HAT_DOWN),
};

std::optional<Button> button_labelled(SDL_GamepadButtonLabel label) {
    switch (label) {
    case SDL_GAMEPAD_BUTTON_LABEL_A:
    case SDL_GAMEPAD_BUTTON_LABEL_CROSS: return Button::a;
    case SDL_GAMEPAD_BUTTON_LABEL_B:
    case SDL_GAMEPAD_BUTTON_LABEL_CIRCLE: return Button::b;
    case SDL_GAMEPAD_BUTTON_LABEL_X:
    case SDL_GAMEPAD_BUTTON_LABEL_SQUARE: return Button::x;
    case SDL_GAMEPAD_BUTTON_LABEL_Y:
    case SDL_GAMEPAD_BUTTON_LABEL_TRIANGLE: return Button::y;
    default: return std::nullopt;
    }
}

// Starts from the positions and overwrites just the buttons whose label is known, so a pad with
// unknown labels still has a source for each button. With A printed on the south button, Button::a
// gets SOUTH.
Sources sources_by_label(SDL_Gamepad* gamepad) {
    Sources sources = sources_by_position;
    for (const SDL_GamepadButton face : {SDL_GAMEPAD_BUTTON_SOUTH, SDL_GAMEPAD_BUTTON_EAST,
                                         SDL_GAMEPAD_BUTTON_WEST, SDL_GAMEPAD_BUTTON_NORTH}) {
        if (const auto button = button_labelled(SDL_GetGamepadButtonLabel(gamepad, face)))
            sources[index_of(*button)] = named(face);
    }
    return sources;
}

// SDL reports a failed count as -1. The axes are raised to 0 because they give the size of
// axis_was_centred_; for buttons and hats a negative count merely ends the loops at once.
DeviceTraits traits_of(SDL_Gamepad* gamepad, SDL_Joystick* joystick) {
    return {
        .is_gamepad = gamepad != nullptr,
        .type = gamepad ? type_of(gamepad).name : "",
        .vendor = SDL_GetJoystickVendor(joystick),
        .product = SDL_GetJoystickProduct(joystick),
        .buttons = SDL_GetNumJoystickButtons(joystick),
        .axes = std::max(SDL_GetNumJoystickAxes(joystick), 0),
        .hats = SDL_GetNumJoystickHats(joystick),
        .wireless = SDL_GetJoystickConnectionState(joystick) == SDL_JOYSTICK_CONNECTION_WIRELESS,
        .has_gyroscope = gamepad && SDL_GamepadHasSensor(gamepad, SDL_SENSOR_GYRO),
        .has_accelerometer = gamepad && SDL_GamepadHasSensor(gamepad, SDL_SENSOR_ACCEL),
        .has_rumble = gamepad && SDL_GetBooleanProperty(SDL_GetGamepadProperties(gamepad),
                                                        SDL_PROP_GAMEPAD_CAP_RUMBLE_BOOLEAN, false),
    };
}

// The zones are circles: nothing inside the dead zone, and full travel beyond the outer zone.
Stick shaped_stick(float x, float y, const pad_device_settings& settings) {
    // Keeps the divisor positive when the settings put the outer zone at or inside the dead zone.
    constexpr float narrowest_span = 0.01f;
    const float length = std::hypot(x, y);
    if (length <= settings.deadzone)
        return {};
    const float span = std::max(settings.outer_zone - settings.deadzone, narrowest_span);
    // Scales the length and keeps the direction. With a dead zone of 0.1 and an outer zone of 0.9,
    // a push of (0.3, 0) gives 0.2 / 0.8, a quarter of full travel. A corner push of (1, 1) is
    // held to length 1, about 0.71 on each axis.
    const float factor = std::min(1.0f, (length - settings.deadzone) / span) / length;
    return Stick(std::lround(x * factor * full_travel), std::lround(y * factor * full_travel));
}

}  // namespace

std::string joystick_guid(JoystickId id) {
    // Two hexadecimal digits a byte and the terminator.
    char text[2 * sizeof(SDL_GUID) + 1];
    SDL_GUIDToString(SDL_GetJoystickGUIDForID(id), text, sizeof text);
    return text;
}

// The handle opened here belongs to the PadDevice, whose destructor closes it. A gamepad that
// fails to open yields no joystick either, so one test covers both ways.
std::unique_ptr<PadDevice> PadDevice::open(JoystickId id) {
    const bool mapped = SDL_IsGamepad(id);
    SDL_Gamepad* const gamepad = mapped ? SDL_OpenGamepad(id) : nullptr;
    SDL_Joystick* const joystick = mapped ? SDL_GetGamepadJoystick(gamepad) : SDL_OpenJoystick(id);
    return joystick ? std::make_unique<PadDevice>(gamepad, joystick) : nullptr;
}

// axis_was_centred_ takes its size from traits_, which therefore has to be declared before it. The
// sensors give no readings until they are enabled, and motion() needs both.
PadDevice::PadDevice(SDL_Gamepad* gamepad, SDL_Joystick* joystick)
    : gamepad_(gamepad),
      joystick_(joystick),
      traits_(traits_of(gamepad, joystick)),
      sources_by_label_(gamepad ? sources_by_label(gamepad) : guessed_sources),
      axis_was_centred_(traits_.axes) {
    if (traits_.has_sensors()) {
        SDL_SetGamepadSensorEnabled(gamepad_, SDL_SENSOR_ACCEL, true);
        SDL_SetGamepadSensorEnabled(gamepad_, SDL_SENSOR_GYRO, true);
    }
}

PadDevice::~PadDevice() {
    // Has to come before the close, while the handle is still valid. The limiter lets a stop
    // through without waiting, whatever time it is given. Closing the gamepad also closes the
    // joystick that came from it, so just one of the two is closed.
    stop_rumble();
    if (gamepad_)
        SDL_CloseGamepad(gamepad_);
    else
        SDL_CloseJoystick(joystick_);
}

const Sources& PadDevice::pad_default_sources(Layout layout) const {
    if (!gamepad_)
        return guessed_sources;
    // Automatic means by position except on a GameCube pad. The comparison relies on the exact
    // name in gamepad_types.
    const bool by_label =
        layout == Layout::labels || (layout == Layout::automatic && traits_.type == "GameCube");
    return by_label ? sources_by_label_ : sources_by_position;
}

// A mapping in the settings replaces the default instead of adding to it. The span points into the
// settings or into a default table, so it must not outlive the settings or the device.
std::span<const pad_source> PadDevice::sources_of(Button button,
                                                  const pad_device_settings& settings) const {
    if (const auto& mapped = settings.mapping.buttons[index_of(button)])
        return *mapped;
    return {&pad_default_sources(settings.layout)[index_of(button)], 1};
}

// Gives 0 or 1 for a button or hat, 0 to 1 for half an axis and -1 to 1 for a whole one. Without a
// gamepad handle, a source is read as raw even if it is not marked so.
float PadDevice::pad_source_value(pad_source source) const {
    const bool raw = source.raw || !gamepad_;
    const int index = source.index;
    if (source.kind == Kind::button)
        return raw ? SDL_GetJoystickButton(joystick_, index)
                   : SDL_GetGamepadButton(gamepad_, SDL_GamepadButton(index));
    // SDL sets two bits on a diagonal, so up and right held together satisfy both sources.
    if (source.kind == Kind::hat)
        return (SDL_GetJoystickHat(joystick_, index / pad_source::hat_stride) &
                index % pad_source::hat_stride) != 0;

    const float position = raw ? SDL_GetJoystickAxis(joystick_, index)
                               : SDL_GetGamepadAxis(gamepad_, SDL_GamepadAxis(index));
    // The negative side has one step more, 32768 against 32767. Dividing each side by its own
    // limit makes both ends come to exactly 1.
    const float value = position / (position < 0 ? -SDL_JOYSTICK_AXIS_MIN : SDL_JOYSTICK_AXIS_MAX);
    // A push of -0.5 reads as 0.5 on the negative half and as 0 on the positive one.
    if (source.is_axis_half())
        return std::max(source.kind == Kind::positive_half ? value : -value, 0.0f);
    return value;
}

Buttons PadDevice::pad_buttons(const pad_device_settings& settings) const {
    Buttons pressed = 0;
    for (std::size_t index = 0; index < button_count; ++index) {
        const Button button = Button(index);
        const bool feeds_trigger = button == Button::zl || button == Button::zr;
        for (const pad_source source : sources_of(button, settings)) {
            // A plain axis mapped to zl or zr is judged by the trigger threshold too, not by
            // pressed_travel.
            const bool is_trigger = source.is_trigger() || (source.is_axis() && feeds_trigger);
            const float value = pad_source_value(source);
            // The test against 0 matters when the threshold is set to 0: without it a trigger at
            // rest would count as held.
            if (value > 0 && value >= (is_trigger ? settings.trigger_threshold : pressed_travel))
                pressed |= mask(button);
        }
    }
    return pressed;
}

float PadDevice::stick_axis(std::size_t axis, const PadMapping& mapping) {
    // Without a mapping the axis number itself is the source, which works because SDL numbers the
    // sticks' axes 0 to 3 in this same order.
    const pad_source source =
        mapping.axes[axis].source.value_or(pad_source(Kind::whole_axis, !gamepad_, axis)).whole();
    const float value = pad_source_value(source);

    // Some devices that are no pads, such as mouse receivers, have axes that rest at one end.
    if (!gamepad_ && source.is_axis() && source.index < axis_was_centred_.size()) {
        // A raw axis counts as 0 until it has once been seen within a quarter of its centre; from
        // then on it is believed for as long as the device is open. An axis resting at -1 would
        // otherwise hold the stick over for good.
        constexpr float near_centre = 0.25f;
        if (std::abs(value) <= near_centre)
            axis_was_centred_[source.index] = true;
        if (!axis_was_centred_[source.index])
            return 0;
    }
    // Odd axes are the vertical ones, where SDL counts downwards. Up is -1 in SDL and becomes 1;
    // if the axis is also inverted the two flips cancel and it stays -1.
    const bool points_down = axis % 2 == 1;
    return points_down != mapping.axes[axis].inverted ? -value : value;
}

Motion PadDevice::motion() const {
    const auto read = [this](SDL_SensorType sensor) {
        Vector3 data{};
        SDL_GetGamepadSensorData(gamepad_, sensor, data.data(), data.size());
        return data;
    };
    return console_motion(read(SDL_SENSOR_ACCEL), read(SDL_SENSOR_GYRO));
}

// Not const, since stick_axis notes which axes have been centred. Each stick is named by its x
// axis, and the next number is its y. Motion stays zero unless the device has both sensors.
pad_sample PadDevice::pad_read(const pad_device_settings& settings) {
    const auto stick = [&](std::size_t x_axis) {
        return shaped_stick(stick_axis(x_axis, settings.mapping),
                            stick_axis(x_axis + 1, settings.mapping), settings);
    };
    return {
        .controls = {pad_buttons(settings), stick(SDL_GAMEPAD_AXIS_LEFTX),
                     stick(SDL_GAMEPAD_AXIS_RIGHTX)},
        .wired = !traits_.wireless,
        .motion = traits_.has_sensors() ? motion() : Motion{},
    };
}

// Ignores thresholds and mapping, so it can show or record an input that has no use yet. Buttons
// come before axes, so they fill the eight places first. At most one half of an axis can be
// listed, as the opposite half reads 0.
std::vector<pad_source> PadDevice::pad_active_sources() const {
    constexpr std::size_t most = 8;
    constexpr float raw_pressed_travel = 0.6f;
    const bool raw = !gamepad_;
    std::vector<pad_source> active;
    const auto look_at = [&](pad_source source) {
        if (active.size() < most &&
            pad_source_value(source) >= (raw ? raw_pressed_travel : pressed_travel))
            active.push_back(source);
    };
    for (int button = 0; button < (raw ? traits_.buttons : SDL_GAMEPAD_BUTTON_COUNT); ++button)
        look_at(pad_source(Kind::button, raw, button));
    for (int number = 0; raw && number < traits_.hats; ++number) {
        for (const int direction : {SDL_HAT_UP, SDL_HAT_RIGHT, SDL_HAT_DOWN, SDL_HAT_LEFT})
            look_at(hat(direction, number));
    }
    for (int axis = 0; axis < (raw ? traits_.axes : SDL_GAMEPAD_AXIS_COUNT); ++axis) {
        look_at(pad_source(Kind::positive_half, raw, axis));
        look_at(pad_source(Kind::negative_half, raw, axis));
    }
    return active;
}

PromptStyle PadDevice::prompt_style() const {
    if (const PromptStyle style = type_of(gamepad_).prompts; style != PromptStyle::automatic)
        return style;
    switch (SDL_GetGamepadButtonLabel(gamepad_, SDL_GAMEPAD_BUTTON_SOUTH)) {
    case SDL_GAMEPAD_BUTTON_LABEL_CROSS: return PromptStyle::playstation;
    case SDL_GAMEPAD_BUTTON_LABEL_A: return PromptStyle::xbox;
    default: return PromptStyle::console;
    }
}

// A mapping that gives A both the bottom and the right button counts as false, as does one that
// names raw sources only.
bool PadDevice::faces_by_label(const pad_device_settings& settings) const {
    const std::span<const pad_source> sources = sources_of(Button::a, settings);
    return std::ranges::count(sources, named(SDL_GAMEPAD_BUTTON_SOUTH)) != 0 &&
           std::ranges::count(sources, named(SDL_GAMEPAD_BUTTON_EAST)) == 0;
}

// Needs a player from 0 to player_count - 1, as it indexes the lights; seat() in SdlPads returns
// before this call for no_player.
void PadDevice::show_player(int player) {
    if (!gamepad_)
        return;
    const Colour light = player_lights[player];
    SDL_SetGamepadPlayerIndex(gamepad_, player);
    SDL_SetGamepadLED(gamepad_, light.red, light.green, light.blue);
}

// Nothing is sent when the limiter holds a request back. Running motors get 30000 ms, so they stop
// by themselves if no renewal follows; a stop is sent with 0.
void PadDevice::send(std::optional<Motors> motors) {
    if (motors)
        SDL_RumbleJoystick(joystick_, motors->low, motors->high,
                           motors->running() ? RumbleLimiter::duration.count() : 0);
}

}  // namespace ks::input
