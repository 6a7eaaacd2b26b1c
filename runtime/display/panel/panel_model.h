// The settings panel without a window: its pages and rows, the cursor, the values stepped, and the
// changes written to graphics.ini and controllers.ini key by key, so that the next start keeps
// them. It knows no thread and no clock; the panel's thread drives it and applies what it changed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/files.h"
#include "display/panel/settings_table.h"

namespace ks::display::panel {

struct SettingsFiles {
    Path graphics, controllers;
};

enum class Action { up, down, left, right, confirm, back };

enum class Page { main, keys, pad_buttons };

struct Row {
    enum class Kind { heading, setting, open_keys, open_pad_buttons, key_slot, pad_button, back };

    Kind kind;
    std::string_view label;
    const Setting* setting = nullptr;  // of a setting
    std::size_t index = 0;             // of a key slot or a pad button
};

// A value written to its file.
struct Change {
    Effect effect;
    SettingsFile file;
    std::string_view key;
    std::string value;
};

struct Outcome {
    bool close = false;
    std::optional<Change> change;
};

class PanelModel {
public:
    // Reads both files; a missing one counts as empty and is made by the first change.
    explicit PanelModel(SettingsFiles files);

    Page page() const { return page_; }
    const std::vector<Row>& rows() const { return rows_; }
    std::size_t cursor() const { return cursor_; }

    // What a row shows as its value: a listed value by its label, anything else as written.
    std::string value_text(const Row& row) const;

    // The last change that could not be written, for the panel to show; empty after a good one.
    const std::string& message() const { return message_; }

    const std::string& graphics_text() const { return texts_[0]; }
    const std::string& controllers_text() const { return texts_[1]; }

    Outcome act(Action action);

    // While a key slot waits for its key, the panel feeds it the name of the first key held
    // (empty for none). The key that chose the slot must be let go first.
    bool capturing() const { return capture_.has_value(); }
    std::optional<Change> capture(std::string_view key_name);
    void cancel_capture() { capture_.reset(); }

private:
    struct Capture {
        std::size_t slot;
        bool released = false;
    };

    void show(Page page, std::size_t cursor_row = 0);
    void move(int delta);
    std::optional<Change> step(const Row& row, int delta, bool wrap);
    std::optional<Change> write(SettingsFile file, std::string_view section, std::string_view key,
                                std::string value, Effect effect);
    std::string value_of(SettingsFile file, std::string_view section, std::string_view key) const;
    std::vector<std::size_t> rebinding() const;

    SettingsFiles files_;
    std::string texts_[2];  // by SettingsFile
    Page page_ = Page::main;
    std::vector<Row> rows_;
    std::size_t cursor_ = 0;
    std::size_t opened_from_ = 0;  // the main page's row that opened a sub-page
    std::optional<Capture> capture_;
    std::string message_;
};

// The index of `value` among `choices`: the same text without regard to case, or for numbers the
// same number. A value that is not listed gives the nearest number, or else `absent`'s index.
std::size_t choice_index(std::span<const Choice> choices, std::string_view value,
                         std::string_view absent);

}  // namespace ks::display::panel
