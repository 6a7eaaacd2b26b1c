// From a bound game library to the end of the game.
#pragma once

#include "base/files.h"

namespace ks::boot {

// Loads the image, starts the services and the guest main thread, and ends the process when that
// does or after `time_limit` seconds, if that is above 0.
[[noreturn]] void run_game(const Path& main_elf, int time_limit);

}  // namespace ks::boot
