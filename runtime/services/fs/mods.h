// The mods that replace files of the romfs or add to it.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "services/fs/fs.h"
#include "services/fs/settings.h"

namespace ks::fs {

struct RomfsMod {
    // False only if there is no need to look on the disk.
    bool may_hold(const std::string& lower_case_path) const;

    Path folder;  // the mod's "romfs"

    // Its files and folders at the start, in lower case. Most paths are in no mod, and on the disk
    // a miss without regard to case would cost a listing in every one.
    std::unordered_set<std::string> paths{};

    bool holds_prompts = false;
    bool swaps_face_buttons = false;
};

// The mods that are on, the one that wins first. Tells the player what it has found.
std::vector<RomfsMod> find_romfs_mods(const Settings& settings, const Hooks& hooks);

}  // namespace ks::fs
