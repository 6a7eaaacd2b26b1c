// What the launcher takes from the build tool's setup_state.json: the dump and mods folders of the
// last setup and the steps that are done.
#pragma once

#include <string>
#include <vector>

#include "base/files.h"

namespace ks::launcher {

struct SetupState {
    std::string dump, mods_dir;
    std::vector<std::string> done;  // in the order of the file

    bool is_done(std::string_view step) const;
};

// A missing or damaged file, or a member of another type, gives empty fields.
SetupState read_setup_state(const Path& build_folder);

}  // namespace ks::launcher
