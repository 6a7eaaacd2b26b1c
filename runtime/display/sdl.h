// SDL's start-up is not safe from several threads, and the window, the pads and the sound each
// start their own part of it. They all do so through here.
#pragma once

#include <cstdint>

#include "base/result.h"

namespace ks::display {

// Starts the subsystems that the SDL_INIT_ flags name.
Result<> start_sdl(std::uint32_t flags);

// A thread that SDL did not start, and that called it, gives back SDL's memory for it as it ends.
void sdl_thread_ends();

// SDL's text for the last call that failed on this thread.
Failure sdl_failure();

}  // namespace ks::display
