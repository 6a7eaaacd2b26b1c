#include "display/sdl.h"

#include <SDL3/SDL.h>

#include <mutex>

namespace ks::display {

Result<> start_sdl(std::uint32_t flags) {
    static std::mutex mutex;
    const std::scoped_lock lock(mutex);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS,
                "1");  // Ctrl+C ends the host, with or without a window
    // The pads update themselves. Left to it, the window's event loop would do so too, even while
    // another thread is halfway through starting them.
    SDL_SetHint(SDL_HINT_AUTO_UPDATE_JOYSTICKS, "0");
    if (!SDL_InitSubSystem(flags))
        return sdl_failure();
    return {};
}

void sdl_thread_ends() { SDL_CleanupTLS(); }

Failure sdl_failure() { return Failure(SDL_GetError()); }

}  // namespace ks::display
