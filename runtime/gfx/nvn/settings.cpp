/*
 * Reads the front end's switches from environment variables; one that is unset keeps the default
 * it has in Settings.
 */
#include "gfx/nvn/settings.h"

#include "base/env.h"

namespace ks::nvn {

Settings Settings::from_environment() {
    // Three states survive: unset stays empty, 0 is false, and another number is true.
    const auto pipe = env::integer("KS_L1_PIPE");
    // An empty optional is unequal to 0, so sync_poll is on when KS_SYNC_POLL is unset.
    return {
        .missing_warns = env::text("KS_NVN_MISSING") == "warn",
        .sync_submit = env::is_set("KS_SYNC_SUBMIT"),
        .sync_poll = env::integer("KS_SYNC_POLL") != 0,
        .race_check = env::is_set("KS_RACECHK"),
        .submit_hold = env::integer("KS_L1_SUBMIT_HOLD").value_or(0) != 0,
        .pipe = pipe ? std::optional(*pipe != 0) : std::nullopt,
        .text_dump_folder = env::non_empty("KS_SHADERDUMP"),
        .section_dump_folder = env::non_empty("KS_SHADERDUMP_ALL"),
        .source_log_lines = int(env::integer("KS_SHADER_SRC_LOG").value_or(0)),
        .slow_set_shaders_ms =
            env::real("KS_VK_SETSH_LOG").value_or(Settings{}.slow_set_shaders_ms),
    };
}

}  // namespace ks::nvn
