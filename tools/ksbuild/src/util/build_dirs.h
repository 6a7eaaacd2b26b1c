// Where the files of one of the game's programs live inside the repository.
#pragma once

#include <cstdint>

#include "base/files.h"

namespace ks::util {

// The game's own folder of the repository.
inline Path game_folder(const Path& repo) { return repo / "games/orrin"; }

struct BuildDirs {
    // Program 0 is the game's main program. Nothing on disk is created or looked at.
    BuildDirs(const Path& repo, std::uint32_t program);

    Path targets;  // the game's files, taken from the dump
    Path build;    // objects, the game library, logs
    Path gen;      // generated tables and headers
};

}  // namespace ks::util
