// The converted texture cache in the build folder, as the settings screen tells the player about
// it: how much it holds, whether a conversion finished, whether the game uses it, and the room
// left for it.
#pragma once

#include <cstdint>
#include <string>

#include "launcher/jobs/paths.h"

namespace ks::launcher {

struct TextureCache {
    std::uint64_t bytes = 0;      // of every file below the cache folder
    std::uint64_t available = 0;  // on the build folder's drive
    bool complete = false;        // a conversion left its marker
    bool on = true;               // graphics.ini lets the game use the cache
};

TextureCache read_texture_cache(const LauncherPaths& paths);

// The note under the section: what the cache is worth now and what the player may do with it.
std::string texture_note(const TextureCache& cache);

}  // namespace ks::launcher
