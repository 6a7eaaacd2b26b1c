/*
 * Turns the settings table into pages of rows, moves a cursor over them and puts changed values
 * into their ini files. act handles one action at a time: it moves the cursor, changes page,
 * starts a key capture, or goes through step to write, where the files are changed. The values
 * shown come from texts_, copies of both files that the constructor reads and a successful write
 * renews. Binding a key takes two stages: confirm on a key slot sets capture_, then repeated calls
 * to capture finish it, and act ignores input in between.
 */
#include "display/panel/panel_model.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>

#include "base/ini.h"
#include "base/text.h"

namespace ks::display::panel {
namespace {

// The number must fill the whole trimmed text: "60" and " 1.0 " count, "60fps" and an empty text
// do not. from_chars ignores the locale, so the decimal point is a dot on any system.
std::optional<double> number_of(std::string_view text) {
    text = trim(text);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Comparing as numbers too lets a hand-written "1" match the listed "1.0".
bool same_value(std::string_view a, std::string_view b) {
    if (equal_ignoring_case(trim(a), trim(b)))
        return true;
    const auto x = number_of(a), y = number_of(b);
    return x && y && *x == *y;
}

std::string_view file_name(SettingsFile file) {
    return file == SettingsFile::graphics ? "graphics.ini" : "controllers.ini";
}

// graphics is 0 and controllers 1, which graphics_text and controllers_text rely on when they
// index texts_ directly.
std::size_t file_index(SettingsFile file) { return std::to_underlying(file); }

bool is_selectable(const Row& row) { return row.kind != Row::Kind::heading; }

// Each page begins with a heading and ends with a back row. That last row can be chosen, so the
// loops in show and move that skip headings come to an end.
std::vector<Row> rows_of(Page page) {
    using enum Row::Kind;
    std::vector<Row> rows;
    switch (page) {
    case Page::main:
        // Both loops go by reference because a row keeps the address of its Setting, which lives
        // in the constant tables and so outlasts the rows.
        for (const SettingGroup& group : setting_groups()) {
            rows.push_back({heading, group.heading});
            for (const Setting& entry : group.settings)
                rows.push_back({setting, entry.label, &entry});
            // The first setting's section decides which sub-page is offered under the group, so a
            // group needs at least one setting and its first entry matters.
            if (group.settings.front().section == "general")
                rows.push_back({open_pad_buttons, "Button jobs"});
            else if (group.settings.front().section == "keyboard")
                rows.push_back({open_keys, "Key bindings"});
        }
        rows.push_back({back, "Back to the game"});
        break;
    case Page::keys:
        rows.push_back(
            {heading, "Key bindings: choose one, then press its new key (Esc keeps it)"});
        for (std::size_t slot = 0; slot < key_slots().size(); ++slot)
            rows.push_back({key_slot, key_slots()[slot].label, nullptr, slot});
        rows.push_back({back, "Back"});
        break;
    case Page::pad_buttons:
        rows.push_back({heading, "Which button does each job"});
        for (std::size_t job = 0; job < pad_buttons().size(); ++job)
            rows.push_back({pad_button, pad_buttons()[job], nullptr, job});
        rows.push_back({back, "Back"});
        break;
    }
    return rows;
}

std::string read_or_empty(const Path& path) {
    std::error_code error;
    if (!std::filesystem::exists(path, error))
        return {};
    return read_text(path).value_or("");
}

}  // namespace

std::size_t choice_index(std::span<const Choice> choices, std::string_view value,
                         std::string_view absent) {
    const auto listed = [&](std::string_view text) {
        return std::ranges::find_if(choices,
                                    [text](const Choice& c) { return same_value(c.value, text); });
    };
    if (const auto found = listed(value); found != choices.end())
        return found - choices.begin();
    // Among the frame rates, 100 is 10 from 90 and 20 from 120, so it gives 90. The strict
    // comparison keeps the earlier of two equally near choices: 75 gives 60, not 90.
    if (const auto number = number_of(value)) {
        std::optional<std::size_t> nearest;
        double distance = INFINITY;
        for (std::size_t i = 0; i < choices.size(); ++i) {
            const auto other = number_of(choices[i].value);
            if (other && std::abs(*other - *number) < distance) {
                distance = std::abs(*other - *number);
                nearest = i;
            }
        }
        if (nearest)
            return *nearest;
    }
    // A key missing from the file arrives here as an empty value and takes the place of `absent`.
    // If that is not listed either, the result is 0, which is an index only when there is at least
    // one choice.
    const auto fallback = listed(absent);
    return fallback != choices.end() ? fallback - choices.begin() : 0;
}

PanelModel::PanelModel(SettingsFiles files) : files_(std::move(files)) {
    texts_[file_index(SettingsFile::graphics)] = read_or_empty(files_.graphics);
    texts_[file_index(SettingsFile::controllers)] = read_or_empty(files_.controllers);
    show(Page::main);
}

void PanelModel::show(Page page, std::size_t cursor_row) {
    page_ = page;
    rows_ = rows_of(page);
    // A row past the end is cut to the last one, and a heading is skipped downwards: the default 0
    // lands on row 1.
    cursor_ = std::min(cursor_row, rows_.size() - 1);
    while (!is_selectable(rows_[cursor_]))
        ++cursor_;
}

// Adding count keeps the remainder from turning negative. On the keys page with its 27 rows, up
// from row 1 reaches 0, a heading, then (0 - 1 + 27) % 27 = 26, the back row.
void PanelModel::move(int delta) {
    const auto count = static_cast<std::ptrdiff_t>(rows_.size());
    auto at = static_cast<std::ptrdiff_t>(cursor_);
    do
        at = (at + delta + count) % count;
    while (!is_selectable(rows_[static_cast<std::size_t>(at)]));
    cursor_ = static_cast<std::size_t>(at);
}

// A missing key and a blank value both give an empty string, which callers take as "not set".
std::string PanelModel::value_of(SettingsFile file, std::string_view section,
                                 std::string_view key) const {
    const std::string& text = texts_[file_index(file)];
    const auto value = ini::find(ini::parse(text), section, key);
    return value ? std::string(trim(*value)) : std::string();
}

// For each job, the button that does it: bind_controls is "game" or a list of all sixteen, each
// once. Anything else counts as the game's own.
std::vector<std::size_t> PanelModel::rebinding() const {
    const std::span<const std::string_view> names = pad_buttons();
    std::vector<std::size_t> jobs(names.size());
    std::iota(jobs.begin(), jobs.end(), 0);
    // The words are views into list, so it has to live until the loop below is done.
    const std::string list =
        replace_all(value_of(SettingsFile::controllers, "general", "bind_controls"), ",", " ");
    const std::vector<std::string_view> words = split_words(list);
    if (words.size() < names.size())
        return jobs;
    std::vector<std::size_t> bound;
    for (std::size_t job = 0; job < names.size(); ++job) {
        const std::string_view word = equal_ignoring_case(words[job], "L3")   ? "STICK_L"
                                      : equal_ignoring_case(words[job], "R3") ? "STICK_R"
                                                                              : words[job];
        const auto found = std::ranges::find_if(
            names, [word](std::string_view name) { return equal_ignoring_case(name, word); });
        // One unknown or repeated name discards the whole list. The result is therefore a
        // permutation of the buttons in either case, and step needs that to find the job that
        // holds a given button.
        if (found == names.end() || std::ranges::find(bound, found - names.begin()) != bound.end())
            return jobs;
        bound.push_back(found - names.begin());
    }
    return bound;
}

std::string PanelModel::value_text(const Row& row) const {
    switch (row.kind) {
    case Row::Kind::setting: {
        const Setting& setting = *row.setting;
        const std::string value = value_of(setting.file, setting.section, setting.key);
        // An unset key shows its `absent` value by label, while an unlisted one such as a frame
        // rate of 75 stays "75" until step replaces it.
        const std::string_view shown = value.empty() ? setting.absent : std::string_view(value);
        const auto listed = std::ranges::find_if(
            setting.choices, [shown](const Choice& c) { return same_value(c.value, shown); });
        return listed != setting.choices.end() ? std::string(listed->label) : std::string(shown);
    }
    case Row::Kind::key_slot: {
        if (capture_ && capture_->slot == row.index)
            return "press a key...";
        const std::string keys =
            value_of(SettingsFile::controllers, "keyboard", key_slots()[row.index].key);
        return keys.empty() ? "(as built in)" : keys;
    }
    case Row::Kind::pad_button: return std::string(pad_buttons()[rebinding()[row.index]]);
    default: return {};
    }
}

std::optional<Change> PanelModel::write(SettingsFile file, std::string_view section,
                                        std::string_view key, std::string value, Effect effect) {
    const Path& path = file == SettingsFile::graphics ? files_.graphics : files_.controllers;
    // The player may have edited the file since the panel opened; that stays.
    std::string text = read_or_empty(path);
    text = ini::with_value(text, section, key, value);
    std::error_code ignored;
    // An error here is not looked at: if the folder is still missing, the write below fails and
    // its message reaches the panel.
    std::filesystem::create_directories(path.parent_path(), ignored);
    if (const Result<> written = replace_text(path, text); !written) {
        message_ = fmt::format("{} could not be written: {}", file_name(file), written.error());
        return std::nullopt;
    }
    // Only a successful write renews the copy in memory, so after a failure the rows go on showing
    // the old value. As the new copy starts from a fresh read, the player's edits to other keys of
    // this file appear as well.
    message_.clear();
    texts_[file_index(file)] = std::move(text);
    return Change{effect, file, key, std::move(value)};
}

std::optional<Change> PanelModel::step(const Row& row, int delta, bool wrap) {
    if (row.kind == Row::Kind::pad_button) {
        std::vector<std::size_t> jobs = rebinding();
        const std::size_t count = jobs.size();
        // Adding count before the remainder lets a step of -1 go round: from button 0 it gives (0
        // + 16 - 1) % 16 = 15.
        const std::size_t button = (jobs[row.index] + count + delta) % count;
        // A button does one job: the job that had it takes this one's old button.
        std::swap(jobs[row.index], *std::ranges::find(jobs, button));
        // From the game's own order, a step right on the first job gives "B, A, X, Y" and so on.
        // Once each job is back on its own button, "game" is written in place of the list.
        std::string names;
        bool own = true;
        for (std::size_t job = 0; job < count; ++job) {
            names.append(names.empty() ? "" : ", ").append(pad_buttons()[jobs[job]]);
            own = own && jobs[job] == job;
        }
        return write(SettingsFile::controllers, "general", "bind_controls", own ? "game" : names,
                     Effect::controllers);
    }
    if (row.kind != Row::Kind::setting)
        return std::nullopt;
    const Setting& setting = *row.setting;
    const std::string current = value_of(setting.file, setting.section, setting.key);
    const std::size_t count = setting.choices.size();
    const std::size_t at = choice_index(setting.choices, current, setting.absent);
    // choice_index also returns an index for a value it could not match, so the match is checked
    // again here. An unset value steps from its `absent` choice: with no frame_rate in the file,
    // right goes from 60 to 90.
    const bool listed = !current.empty() && same_value(setting.choices[at].value, current);
    std::size_t next = at;
    if (listed || current.empty()) {
        // Right from the last of eight choices gives (8 + 8) % 8 = 0 when wrapping and is held at
        // 7 otherwise. A step that ends where it began writes nothing.
        const auto moved = static_cast<std::ptrdiff_t>(at) + delta;
        if (wrap)
            next = static_cast<std::size_t>((moved + static_cast<std::ptrdiff_t>(count)) %
                                            static_cast<std::ptrdiff_t>(count));
        else
            next = static_cast<std::size_t>(
                std::clamp<std::ptrdiff_t>(moved, 0, static_cast<std::ptrdiff_t>(count) - 1));
        if (next == at)
            return std::nullopt;
    }
    // A value edited by hand that is not listed becomes the nearest listed one.
    return write(setting.file, setting.section, setting.key,
                 std::string(setting.choices[next].value), setting.effect);
}

Outcome PanelModel::act(Action action) {
    if (capture_)
        return {};
    const Row row = rows_[cursor_];
    switch (action) {
    case Action::up: move(-1); return {};
    case Action::down: move(1); return {};
    // Left and right stop at the ends of a setting's choices but go round the buttons. Confirm
    // goes round in both cases, so one button can reach each choice.
    case Action::left: return {.change = step(row, -1, row.kind == Row::Kind::pad_button)};
    case Action::right: return {.change = step(row, 1, row.kind == Row::Kind::pad_button)};
    case Action::confirm:
        switch (row.kind) {
        case Row::Kind::setting:
        case Row::Kind::pad_button: return {.change = step(row, 1, true)};
        case Row::Kind::open_keys:
        case Row::Kind::open_pad_buttons:
            // Saved before show overwrites cursor_, so that going back lands on the row that
            // opened the page.
            opened_from_ = cursor_;
            show(row.kind == Row::Kind::open_keys ? Page::keys : Page::pad_buttons);
            return {};
        case Row::Kind::key_slot: capture_ = Capture{row.index}; return {};
        // Leaves the inner switch and falls into the back action, so the row and the button do the
        // same.
        case Row::Kind::back: break;
        case Row::Kind::heading: return {};
        }
        [[fallthrough]];
    case Action::back:
        if (page_ == Page::main)
            return {.close = true};
        show(Page::main, opened_from_);
        return {};
    }
    return {};
}

std::optional<Change> PanelModel::capture(std::string_view key_name) {
    if (!capture_)
        return std::nullopt;
    // The key that confirmed the slot may still be held. Given "Enter", "" and "F" in turn, the
    // first is ignored, the empty name sets released, and "F" is bound.
    if (!capture_->released) {
        capture_->released = key_name.empty();
        return std::nullopt;
    }
    if (key_name.empty())
        return std::nullopt;
    // The capture is cleared before the write, so a failed write does not leave the slot waiting.
    const std::size_t slot = std::exchange(capture_, std::nullopt)->slot;
    return write(SettingsFile::controllers, "keyboard", key_slots()[slot].key,
                 std::string(key_name), Effect::controllers);
}

}  // namespace ks::display::panel
