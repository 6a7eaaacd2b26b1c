// What the settings panel offers: each setting with the file and key it lives under and the values
// it steps through, which are those the launcher writes, in the order of their importance to a
// player.
#pragma once

#include <span>
#include <string_view>

namespace ks::display::panel {

enum class SettingsFile { graphics, controllers };

// What a change does at once, beside being written.
enum class Effect {
    none,
    window_mode,       // through the display
    aspect,            // through the display and the presenters' snapshot
    frame_rate,        // the pacer's cap
    present_mode,      // the pacer's mode; the renderer makes its swapchain again
    resolution_scale,  // the renderer's scaling, upscaler and sharpening
    samplers,          // the renderer makes its samplers again
    controllers,       // input reloads controllers.ini
};

struct Choice {
    std::string_view value;  // as the file holds it
    std::string_view label;  // as the panel shows it
};

struct Setting {
    std::string_view label;
    SettingsFile file;
    std::string_view section;  // empty in graphics.ini, which has none
    std::string_view key;
    std::span<const Choice> choices;
    std::string_view absent;  // what a missing key counts as
    Effect effect;
};

// The groups of the main page, each with its heading.
struct SettingGroup {
    std::string_view heading;
    std::span<const Setting> settings;
};
std::span<const SettingGroup> setting_groups();

// The keys of controllers.ini's [keyboard] that a key can be bound to, with what they do.
struct KeySlot {
    std::string_view key;
    std::string_view label;
};
std::span<const KeySlot> key_slots();

// The game's buttons in their order in controllers.ini's bind_controls.
std::span<const std::string_view> pad_buttons();

}  // namespace ks::display::panel
