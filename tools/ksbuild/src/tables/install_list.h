// The game's list of imports that lifted SDK code serves in place of a host handler.
#pragma once

#include <string>

#include "base/files.h"

namespace ks::tables {

// The text of sdklift_install.h, made from the game folder's lifter/sdklift_install.txt.
Result<std::string> sdklift_install(const Path& repo);

}  // namespace ks::tables
