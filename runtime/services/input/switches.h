// The environment switches of input.
#pragma once

#include <optional>
#include <string>

#include "base/files.h"

namespace ks::input {

struct ScriptSwitches {
    std::optional<std::string> sequence;  // KS_SEQ
    std::int64_t polls_per_second = 0;    // KS_SEQ_HZ
    std::int64_t log_period = 0;          // KS_SEQ_LOG
    bool with_live_input = false;         // KS_SEQ_KEYBOARD
    std::optional<std::string> press;     // KS_PRESS
    std::optional<std::string> script;    // KS_SCRIPT
    std::optional<std::string> replay;    // KS_PLAY
    Path record;                          // KS_REC

    // This asks whether an optional holds a value, not what its text is, so an empty string counts
    // too.
    bool hid_scripted_input() const { return sequence || replay || press || script; }
    // Input from press or script alone leaves the live devices on. A sequence or replay shuts them
    // out, unless with_live_input is set as well.
    bool shuts_out_live_input() const { return (sequence || replay) && !with_live_input; }
};

struct Switches {
    static Switches from_environment();

    // Has a default in the host's config folder, so config_path_given is needed to tell whether
    // the user named the file.
    Path pad_config_path;                         // controllers.ini
    bool config_path_given = false;               // KS_CONFIG
    std::string layout;                           // KS_PAD_LAYOUT
    bool xinput_only = false;                     // KS_PAD_BACKEND
    bool synthetic_pad = false;                   // KS_XINPUT_SYNTH
    // No value means that no player was chosen, which 0 could not express.
    std::optional<std::int64_t> keyboard_player;  // KS_KEYBOARD_PLAYER
    std::string launcher_pad;                     // VANTORLAUNCHER_PAD
    bool log_style_sets = false;                  // KS_HIDLOG
    bool log_keyboard = false;                    // KS_KBM_SCRIPT
    // Not read from the environment: from_environment() leaves it false.
    bool virtual_devices_only = false;            // in the self-test
    ScriptSwitches script;
};

}  // namespace ks::input
