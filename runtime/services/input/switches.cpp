/*
 * Builds a Switches value from environment variables and puts a default where a plain field has no
 * variable set. Switches for which "not given" has a meaning of its own stay optional.
 */
#include "services/input/switches.h"

#include "base/config_folder.h"
#include "base/env.h"
#include "base/text.h"

namespace ks::input {

// The initialisers have to follow the order in which the header declares the fields.
// virtual_devices_only is not among them and keeps its default of false.
Switches Switches::from_environment() {
    // Kept in a variable because it decides two fields: the path itself and whether the user chose
    // it.
    const std::optional<std::string> config = env::non_empty("KS_CONFIG");
    return {
        .pad_config_path = config ? path_of(*config) : host_config_folder() / "controllers.ini",
        .config_path_given = config.has_value(),
        .layout = env::text("KS_PAD_LAYOUT").value_or(""),
        .xinput_only = equal_ignoring_case(env::text("KS_PAD_BACKEND").value_or(""), "xinput"),
        .synthetic_pad = env::is_set("KS_XINPUT_SYNTH"),
        .keyboard_player = env::non_empty("KS_KEYBOARD_PLAYER") ? env::integer("KS_KEYBOARD_PLAYER")
                                                                : std::nullopt,
        .launcher_pad = env::text("VANTORLAUNCHER_PAD").value_or(""),
        .log_style_sets = env::is_set("KS_HIDLOG"),
        .log_keyboard = env::is_set("KS_KBM_SCRIPT"),
        .script = {.sequence = env::text("KS_SEQ"),
                   .polls_per_second = env::integer("KS_SEQ_HZ").value_or(0),
                   .log_period = env::integer("KS_SEQ_LOG").value_or(0),
                   .with_live_input = env::is_set("KS_SEQ_KEYBOARD"),
                   .press = env::text("KS_PRESS"),
                   .script = env::text("KS_SCRIPT"),
                   .replay = env::text("KS_PLAY"),
                   .record = path_of(env::text("KS_REC").value_or("input_last.rec"))},
    };
}

}  // namespace ks::input
