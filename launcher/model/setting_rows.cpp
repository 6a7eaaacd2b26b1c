// The settings screen: the rows of the current tab, read afresh from their files each time, the
// steps that write a new choice straight back, and the texture cache's operations.
#include <fmt/format.h>

#include "launcher/jobs/settings_file.h"
#include "launcher/model/settings_schema.h"
#include "launcher/model/texture_cache.h"
#include "launcher/model/view_model.h"

namespace ks::launcher {
namespace {

// The sign picks the side and the parity picks the letter, so two steps in a row on one setting
// give different texts: 1 gives "bump-r-a", 2 "bump-r-b", -3 "bump-l-a".
std::string bump_text(int bump) {
    if (bump == 0)
        return "none";
    return fmt::format("0.25s cubic-out bump-{}-{}", bump < 0 ? 'l' : 'r',
                       bump % 2 != 0 ? 'a' : 'b');
}

Path texture_switch_file(const LauncherPaths& paths) {
    return path_of_utf8(paths.config) / "graphics.ini";
}

}  // namespace

// changed_row is a schema index, or -1 for none. The nudge of every other setting is reset, so at
// most one row moves; setting_changed_ is left alone and keeps its marks.
void ViewModel::build_setting_rows(int changed_row) {
    for (std::size_t i = 0; i < setting_bumps_.size(); ++i) {
        if (static_cast<int>(i) != changed_row)
            setting_bumps_[i] = 0;
    }
    vars_.settings.clear();
    const auto schema = settings_schema();
    for (std::size_t i = 0; i < schema.size(); ++i) {
        const SettingDef& setting = schema[i];
        // Rows of other tabs are skipped, but .index stays the position in the whole schema, which
        // is what setting() takes.
        if (static_cast<int>(setting.tab) != vars_.tab)
            continue;
        const std::string value = read_setting_value(path_of_utf8(settings_.paths.config), setting);
        // A value outside the choices gives -1 and is shown as it was read, for example
        // "2048x1152" for the window size.
        const int choice = setting.choice_index(value);
        const bool tracked = i < setting_bumps_.size();
        vars_.settings.push_back({
            .name = std::string(setting.label),
            .note = std::string(setting.note),
            .value = choice >= 0
                         ? std::string(setting.choices[static_cast<std::size_t>(choice)].text)
                         : value,
            .index = static_cast<int>(i),
            .bump = tracked ? bump_text(setting_bumps_[i]) : "none",
            .changed = tracked && setting_changed_[i],
        });
    }
    show_texture_cache();
}

// The section's controls follow the cache: a conversion to start or continue while none has
// finished (for a game that is built), the switch once one has, removal while anything is kept.
void ViewModel::show_texture_cache() {
    const TextureCache cache = read_texture_cache(settings_.paths);
    vars_.tex_note = texture_note(cache);
    vars_.tex_action.clear();
    if (!cache.complete && vars_.built)
        vars_.tex_action = cache.bytes > 0 ? "Continue converting" : "Convert textures";
    vars_.tex_remove = cache.complete || cache.bytes > 0;
    vars_.tex_switch.clear();
    if (cache.complete)
        vars_.tex_switch = cache.on ? "Turn them off" : "Turn them on";
}

void ViewModel::setting(int row, int direction) {
    const auto schema = settings_schema();
    if (row < 0 || row >= static_cast<int>(schema.size()))
        return;
    const SettingDef& def = schema[static_cast<std::size_t>(row)];
    const std::string value = read_setting_value(path_of_utf8(settings_.paths.config), def);
    const int next = stepped_choice(def, value, direction);
    // stepped_choice has no valid index to give for an empty choice list, hence the range check. A
    // failed write is ignored; the rebuild below then shows what the file still holds.
    if (next >= 0 && next < static_cast<int>(def.choices.size()))
        std::ignore = write_setting_value(path_of_utf8(settings_.paths.config), def,
                                          def.choices[static_cast<std::size_t>(next)].value);
    if (static_cast<std::size_t>(row) < setting_bumps_.size()) {
        // The count grows by one whichever way the step goes, which flips the parity: from 2, a
        // step back gives -3.
        int& bump = setting_bumps_[static_cast<std::size_t>(row)];
        const int steps = std::abs(bump) + 1;
        bump = direction >= 0 ? steps : -steps;
        setting_changed_[static_cast<std::size_t>(row)] = true;
    }
    build_setting_rows(row);
    read_button_style();
    tick(Tick::moved);
}

void ViewModel::tab(int tab) {
    vars_.tab = wrap_index(tab, setting_tab_count);
    // -1 clears the nudges, so no row moves on arriving at a tab.
    build_setting_rows(-1);
    refocus_ = true;
    tick(Tick::moved);
}

void ViewModel::convert_textures() {
    if (job_.running() || !vars_.built)
        return;
    // The switch goes on before the run starts, so it stays on even when the tool cannot be
    // started.
    std::ignore = ini_set(texture_switch_file(settings_.paths), "", "bc7_textures", "on");
    vars_.build_error.clear();
    const std::optional<ToolRun> run = build_tool_run(settings_.paths, "textures");
    if (run && job_.start(*run))
        job_kind_ = JobKind::textures;
    else
        vars_.build_error = build_tool_error_text(settings_.paths);
    show_screen("build");
}

void ViewModel::switch_textures() {
    const Path file = texture_switch_file(settings_.paths);
    // A missing key reads as "on", so the first switch writes "off"; a value other than "on"
    // counts as off and is turned on.
    const bool on = ini_get(file, "", "bc7_textures", "on") == "on";
    std::ignore = ini_set(file, "", "bc7_textures", on ? "off" : "on");
    build_setting_rows(-1);
}

void ViewModel::remove_textures() {
    if (job_.running())
        return;
    // Off first, then removal: if the removal stops part way, the switch is already off.
    std::ignore = ini_set(texture_switch_file(settings_.paths), "", "bc7_textures", "off");
    std::error_code ignored;
    // The error_code overload reports a failure without throwing, and a folder that does not exist
    // is no error to it.
    std::filesystem::remove_all(path_of_utf8(settings_.paths.build) / "cache/bc7", ignored);
    build_setting_rows(-1);
}

}  // namespace ks::launcher
