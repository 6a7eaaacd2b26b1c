// The mods folder as it lies on disk: one folder a mod, holding patch files, a romfs, or both.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/mod_settings.h"
#include "mods/patch.h"

namespace ks::pchtxt {

struct ListedPatch : Patch {
    std::string key;  // its name in mods.ini
    bool on;          // its own switch, whatever those of its file and its mod say
};

struct ListedFile {
    std::string name;  // relative to the mods folder
    bool on;
    bool is_ips;
    std::string skipped;  // why it is not for this game; empty when it is
    Result<std::vector<ListedPatch>> patches;
};

struct ListedMod {
    std::string name;
    bool on;
    bool has_romfs;
    std::vector<ListedFile> files;
};

// Every mod, in the order in which their patches apply. With the game's main executable, files for
// other builds are marked as skipped. A missing mods folder holds no mods.
Result<std::vector<ListedMod>> list_mods(const Path& mods_folder, const std::optional<Path>& main,
                                         const ModSettings& settings);

// A folder's files, ordered by their lower-cased relative paths.
Result<std::vector<Path>> walk(const Path& folder);

// The names of a text patch's patches in mods.ini: by title where that is unique, else by position.
std::vector<std::string> patch_keys(std::string_view file, const std::vector<std::string>& titles);

// Build IDs are compared without regard to case or to trailing zeros.
bool same_build(std::string_view a, std::string_view b);

}  // namespace ks::pchtxt
