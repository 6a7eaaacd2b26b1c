/*
 * Keeps the settings file and the parsed record in step. The first call of settings() completes
 * the file and loads it, reload_if_changed() compares write times and loads it again, and the
 * setters pass through edit(), which changes the text, replaces the file and then swaps in a new
 * record. One mutex guards the record and the write time. It is not recursive, so the private
 * helpers expect it to be held already and must not call settings().
 */
#include "services/input/settings/pad_config.h"

#include "base/ini.h"
#include "core/trace.h"
#include "platform/file_system.h"
#include "services/input/settings/names.h"

namespace ks::input {
namespace {

using core::buffered_printf;

std::string_view on_or_off(bool on) { return on ? "on" : "off"; }

bool has_section(std::string_view text, std::string_view name) {
    return std::ranges::any_of(ini::parse(text), [name](const ini::Line& line) {
        return equal_ignoring_case(line.section, name);
    });
}

// `more`, which has CR LF, follows an empty line and takes on the line ends of `text`.
std::string appended(std::string text, std::string_view more) {
    // Only a text that has line ends, and all of them without CR, counts as LF. An empty text or a
    // single unfinished line gets CR LF.
    const std::string line_end = text.contains('\n') && !text.contains("\r\n") ? "\n" : "\r\n";
    if (!text.empty() && !text.ends_with('\n'))
        text += line_end;
    // The line before is complete by now, so one more line end makes the empty line: "a = 1"
    // becomes "a = 1", CR LF, CR LF and then the new part.
    if (!text.ends_with(line_end + line_end))
        text += line_end;
    return text + replace_all(more, "\r\n", line_end);
}

// Expects the GUID in lower case, because device_of_section returns it that way. Several sections
// for the same device all go.
std::string without_device(std::string_view text, const std::string& guid) {
    std::string rest(text);
    std::size_t end = text.size();
    const std::vector<ini::Line> lines = ini::parse(text);
    // Going backwards keeps the offsets of the lines still to come valid while the copy shrinks.
    // In a text of 50 characters with device lines at 20 and 35, first 35 to 50 goes, then 20 to
    // 35. Each cut reaches to the start of the next line and so includes the line end.
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        const std::size_t begin = line->text.data() - text.data();
        if (device_of_section(line->section) == guid)
            rest.erase(begin, end - begin);
        end = begin;
    }
    return rest;
}

std::string device_section(std::string_view guid, std::string_view name,
                           const PadMapping& mapping) {
    // The device chooses its name, which must not begin a line of its own.
    std::string text = fmt::format("[device {}]\r\nname = {}\r\n", guid,
                                   name.substr(0, name.find_first_of("\r\n")));
    for (std::size_t button = 0; button < button_count; ++button) {
        // A button without a list is left out and keeps its built-in mapping. An empty list is a
        // choice of its own and is written as none.
        if (!mapping.buttons[button])
            continue;
        std::string names;
        for (const pad_source source : *mapping.buttons[button])
            names += (names.empty() ? "" : ", ") + pad_source_name(source);
        text +=
            fmt::format("map.{} = {}\r\n", button_names[button], names.empty() ? "none" : names);
    }
    for (std::size_t axis = 0; axis < mapping.axes.size(); ++axis) {
        if (const auto source = mapping.axes[axis].source)
            text +=
                fmt::format("axis.{} = {}\r\n", stick_axis_names[axis], pad_source_name(*source));
        if (mapping.axes[axis].inverted)
            text += fmt::format("invert.{} = on\r\n", stick_axis_names[axis]);
    }
    return text;
}

}  // namespace

std::shared_ptr<const PadSettings> PadConfig::settings() {
    const std::scoped_lock lock(mutex_);
    if (!settings_) {
        // This has to precede loading, so that the first record already contains what was added.
        write_missing_defaults();
        pad_config_load();
    }
    // The caller shares ownership, so its record stays valid when a reload replaces settings_.
    return settings_;
}

void PadConfig::reload_if_changed() {
    const std::scoped_lock lock(mutex_);
    // While the file is missing, the last record stays in use. Any other time counts as a change,
    // even an earlier one.
    if (const auto time = platform::write_time(path()); !time || time == write_time_)
        return;
    pad_config_load();
    buffered_printf("nn::pad: %s changed, reloaded\n", path());
}

// Does not touch write_time_. Both callers take the time after this, so what is written here does
// not look like a change made by the user.
void PadConfig::write_missing_defaults() const {
    const std::string defaults = default_pad_settings_text();
    if (!platform::write_time(path())) {
        // A bare file name has no parent folder, and then there is none to make.
        if ((!path().has_parent_path() || make_folders(path().parent_path())) &&
            replace_text(path(), defaults))
            buffered_printf("nn::pad: wrote the default %s\n", path());
        return;
    }
    const Result<std::string> text = read_text(path());
    // A file whose path was given is created if it is missing, but never extended. One that cannot
    // be read is left alone too.
    if (switches_.config_path_given || !text || has_section(*text, "keyboard"))
        return;
    // The defaults are copied from this heading to their end, so starting at [players] brings
    // [keyboard] along. The heading must exist in the default text, or substr would throw.
    const char* first_missing = has_section(*text, "players") ? "[keyboard]" : "[players]";
    if (replace_text(path(), appended(*text, defaults.substr(defaults.find(first_missing)))))
        buffered_printf("nn::pad: added missing [keyboard] defaults to %s\n", path());
}

// The time is taken first, so that a save during the read is noticed later.
void PadConfig::pad_config_load() {
    write_time_ = platform::write_time(path());
    // A file that cannot be read counts as empty, which gives the built-in settings.
    settings_ = std::make_shared<PadSettings>(
        parse_pad_settings(read_text(path()).value_or(""), switches_.layout));
    core::console_write(settings_->warnings);
}

int PadConfig::pad_keyboard_player() {
    // Later edits of the player do not change the answer. The lambda calls settings(), which locks
    // the mutex, so this must not be called from within an edit.
    std::call_once(keyboard_decided_, [this] {
        // An unset switch compares as less than 0, so the file decides then. A switch that is set
        // wins even if input = controller.
        if (switches_.keyboard_player >= 0)
            keyboard_player_ = player_numbered(*switches_.keyboard_player);
        else if (settings()->input != InputMode::controller)
            keyboard_player_ = settings()->keyboard.player;

        if (keyboard_player_ == no_player)
            buffered_printf("nn::pad: keyboard = nobody\n");
        else
            buffered_printf("nn::pad: keyboard = player %d\n", keyboard_player_ + 1);
    });
    return keyboard_player_;
}

// The whole new text is parsed: it may hold a change by the launcher that has not been seen yet.
template <class Change>
Result<> PadConfig::edit(Change change) {
    // The lock is held from reading to swapping, so two edits cannot overwrite each other's keys.
    // For the same reason `change` must not call back into this object's locking methods.
    const std::scoped_lock lock(mutex_);
    write_missing_defaults();
    const std::string text = change(KS_TRY(read_text(path())));
    KS_TRY(replace_text(path(), text));
    // Noting the time of our own write keeps reload_if_changed from loading the same text again.
    write_time_ = platform::write_time(path());
    settings_ = std::make_shared<PadSettings>(parse_pad_settings(text, switches_.layout));
    return {};
}

Result<> PadConfig::pad_config_write_key(std::string_view section, std::string_view key,
                                         std::string_view value) {
    return edit([=](std::string_view text) { return ini::with_value(text, section, key, value); });
}

Result<> PadConfig::pad_map_write_device(const std::string& guid, std::string_view name,
                                         const PadMapping& mapping) {
    // The old section is removed first and the new one goes to the end, so keys that the new
    // mapping lacks do not survive from the old.
    return edit([&](std::string_view text) {
        return appended(without_device(text, guid), device_section(guid, name, mapping));
    });
}

Result<> PadConfig::pad_set_button_prompts(PromptStyle style) {
    // The enumerator's value is the index of its name, and read_general goes from index back to
    // enumerator, so both lists need the same order.
    return pad_config_write_key("general", "button_prompts",
                                prompt_style_names[std::to_underlying(style)]);
}

Result<> PadConfig::pad_set_swap_confirm(bool on) {
    return pad_config_write_key("general", "swap_confirm", on_or_off(on));
}

Result<> PadConfig::pad_set_layout(Layout layout) {
    return pad_config_write_key("general", "layout", layout_names[std::to_underlying(layout)]);
}

Result<> PadConfig::pad_set_bind_controls(const std::optional<Rebinding>& rebinding) {
    // The word game is too short for a list of buttons, so the parser reads it as no rebinding.
    if (!rebinding)
        return pad_config_write_key("general", "bind_controls", "game");
    std::string names;
    for (const Button button : *rebinding)
        names.append(names.empty() ? "" : ", ").append(button_names.at(index_of(button)));
    // The reader's own parser checks the list before it is written. With A in two places it would
    // drop the whole rebinding.
    if (!pad_parse_bind_controls(names))
        return fail("a button has two jobs");
    return pad_config_write_key("general", "bind_controls", names);
}

Result<> PadConfig::pad_set_keyboard_binding(std::size_t slot, KeyBinding keys) {
    // at() throws for a slot of 25 or more.
    return pad_config_write_key("keyboard", key_slots.at(slot).name, binding_text(keys));
}

Result<> PadConfig::pad_set_mouse_camera(bool on) {
    return pad_config_write_key("keyboard", "mouse_camera", on_or_off(on));
}

Result<> PadConfig::pad_set_mouse_sensitivity(std::string_view number) {
    // The text is stored as it was given, so it has to pass the same check as on reading: 20 is
    // accepted, 25 is not.
    if (!parse_mouse_sensitivity(number))
        return fail("the sensitivity is out of range");
    return pad_config_write_key("keyboard", "mouse_sensitivity", number);
}

Result<> PadConfig::pad_set_mouse_invert_y(bool on) {
    return pad_config_write_key("keyboard", "mouse_invert_y", on_or_off(on));
}

Result<> PadConfig::pad_reset_keyboard() {
    // All 28 values change within one edit, so the file is replaced once and no half-reset state
    // can be seen. The player line of the section stays as it is.
    return edit([](std::string text) {
        for (const KeySlot& slot : key_slots)
            text = ini::with_value(text, "keyboard", slot.name, binding_text(slot.default_keys));
        text = ini::with_value(text, "keyboard", "mouse_camera", "on");
        text = ini::with_value(text, "keyboard", "mouse_sensitivity", "1.0");
        return ini::with_value(text, "keyboard", "mouse_invert_y", "off");
    });
}

}  // namespace ks::input
