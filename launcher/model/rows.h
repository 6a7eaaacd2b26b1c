// The records of the interface's lists: what one row of the dump checks, the build steps, the
// mods, the title menu and the settings shows.
#pragma once

#include <string>

namespace ks::launcher {

struct CheckRow {
    std::string text, right;
    std::string state;  // "", "run", "done" or "fail"

    bool operator==(const CheckRow&) const = default;
};

struct StepRow {
    std::string num, name, note, right;
    std::string state;  // "wait", "run", "done" or "fail"
};

struct ModRow {
    std::string name, note, kind;
    bool on = false;
};

struct MenuRow {
    std::string label, desc, tag;
    std::string action;     // what choosing the row does: a screen's name, "play", "update", "quit"
    std::string transform;  // "translateY(-58dp) scale(0.88)": where the row stands around the
                            // selected one
    float opacity = 1;
    bool selected = false, far = false;
};

struct SettingRow {
    std::string name, note, value;
    int index = 0;     // of the setting in the schema
    std::string bump;  // "none", or the nudge of the last step: "0.25s cubic-out bump-r-a"
    bool changed = false;
};

}  // namespace ks::launcher
