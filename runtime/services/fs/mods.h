// The mods that replace files of the romfs or add to it.
#pragma once

#include <memory>
#include <vector>

#include "services/fs/fs.h"
#include "services/fs/mod_index.h"
#include "services/fs/settings.h"

namespace ks::fs {

struct RomfsMod {
    Path folder;  // the mod's "romfs"
    bool holds_prompts = false;
    bool swaps_face_buttons = false;
};

struct RomfsMods {
    std::vector<RomfsMod> list;         // the one that wins first
    std::unique_ptr<ModIndex> index{};  // of the same mods, in the same order
};

// The mods that are on. Tells the player what it has found.
RomfsMods find_romfs_mods(const Settings& settings, const Hooks& hooks);

}  // namespace ks::fs
