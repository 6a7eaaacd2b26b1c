// Float timers that count down and start again from a constant. They need no list: the shape of
// their instructions gives them away.
#pragma once

#include "games/orrin/ksbuild/lifted_text.h"

namespace ks::game {

// Puts a call of vantors_fps_reload before the store of each such constant in a chunk file, and
// returns how many there were.
std::size_t scan_reloads(Lines& lines);

}  // namespace ks::game
