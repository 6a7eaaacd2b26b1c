// The settings that the settings screen steps through: a fixed table of the host's and the
// launcher's keys with their closed lists of choices, and the rules that read a value from its
// INI file, match it to a choice and find the next choice from a value edited by hand.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/files.h"

namespace ks::launcher {

struct SettingChoice {
    std::string_view value, text;
};

enum class SettingTab { display, picture, upscaling, controls };
constexpr int setting_tab_count = 4;

struct SettingDef {
    std::string_view key;  // "size" stands for the two keys "width" and "height"
    std::string_view label, note;
    std::span<const SettingChoice> choices;
    SettingTab tab;
    std::optional<std::string_view> fallback;  // none: the first choice's value
    std::string_view file;                     // below the config folder, with a leading "/"
    std::string_view section;                  // empty: any

    // The first choice that matches `value` (numbers by value, words without regard to case), or
    // -1.
    int choice_index(std::string_view value) const;
};

std::span<const SettingDef> settings_schema();

// The value as the row's file holds it, or its default.
std::string read_setting_value(const Path& config_folder, const SettingDef& setting);

// The choice one step from `value` in `direction` (below 1: back): the neighbour of a matching
// choice, wrapping at the ends; from a value that matches none, the nearest choice on that side.
int stepped_choice(const SettingDef& setting, std::string_view value, int direction);

// Writes the choice's value to the row's file.
Result<> write_setting_value(const Path& config_folder, const SettingDef& setting,
                             std::string_view value);

// A true modulus: never negative for a positive `count`.
constexpr int wrap_index(int value, int count) {
    const int rest = value % count;
    return rest < 0 ? rest + count : rest;
}

}  // namespace ks::launcher
