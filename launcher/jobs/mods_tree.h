// The list of installed mods, as the build tool's `mods-tree` report gives it.
#pragma once

#include <string>
#include <vector>

#include "launcher/jobs/paths.h"

namespace ks::launcher {

struct ModEntry {
    std::string name, label, note;
    bool on = false;
    bool has_code = false, has_romfs = false;
};

struct ModsTree {
    std::vector<ModEntry> mods;
    std::string error;  // empty when the report came whole
};

// Blocks until the tool has answered. A missing mods folder gives no mods and no error.
ModsTree query_mods_tree(const LauncherPaths& paths, const Path& mods_folder);

}  // namespace ks::launcher
