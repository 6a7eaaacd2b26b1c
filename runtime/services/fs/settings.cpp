/*
 * Builds the settings from environment variables, with a default for each one that is not given.
 */
#include "services/fs/settings.h"

#include "base/config_folder.h"
#include "base/env.h"
#include "base/process.h"
#include "base/text.h"

namespace ks::fs {
namespace {

Path absolute_folder(const Path& path) {
    std::error_code error;
    const Path absolute = std::filesystem::absolute(path, error);
    // If the host cannot resolve the path, it is used as it was given.
    return error ? path : absolute;
}

Path mods_folder() {
    const auto chosen = env::non_empty("KS_MODS");
    // Two levels up from the program: for /x/bin/game the folder is /x/mods.
    if (!chosen)
        return own_program_path().parent_path().parent_path() / "mods";
    return equal_ignoring_case(*chosen, "none") || chosen == "0" ? Path() : path_of(*chosen);
}

Path mods_ini_folder() {
    // The first variable that is set wins, and only the folder of the file it names is used.
    for (const char* name : {"KS_CONFIG", "KS_GRAPHICS_CONFIG"}) {
        if (const auto file = env::path(name))
            return file->parent_path();
    }
    return host_config_folder();
}

std::optional<bool> prompt_swap_switch() {
    for (const char* name : {"KS_PROMPT_SWAP", "VANTORS_PROMPT_SWAP"}) {
        // A value of 0 gives false, which is a choice of its own; nullopt means that neither
        // variable was set.
        if (env::non_empty(name))
            return env::integer(name) != 0;
    }
    return std::nullopt;
}

}  // namespace

Settings Settings::from_environment() {
    return {
        .romfs = env::path("KS_ROMFS").value_or("../romfs"),
        .user_data = absolute_folder(env::path("KS_USERDATA").value_or("../userdata")),
        .mods = absolute_folder(mods_folder()),
        .mods_ini = mods_ini_folder() / "mods.ini",
        .prompt_swap = prompt_swap_switch(),
        .log = env::is_set("KS_FSLOG"),
    };
}

}  // namespace ks::fs
