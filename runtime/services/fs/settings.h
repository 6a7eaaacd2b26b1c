// The host folders behind the game's files, and the switches that concern them.
#pragma once

#include <optional>

#include "base/files.h"

namespace ks::fs {

struct Settings {
    static Settings from_environment();

    Path romfs{};
    Path user_data{};
    Path mods{};  // empty for none
    Path mods_ini{};
    std::optional<bool> prompt_swap{};  // in place of what the pad's layout asks for
    bool log = false;
};

}  // namespace ks::fs
