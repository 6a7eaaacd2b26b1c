// An OpenGL context that SDL made on one of its windows: the game window's, or a shader worker's
// on a hidden window.
#pragma once

#include <memory>

#include "base/result.h"

struct SDL_GLContextState;
struct SDL_Window;

namespace ks::gfx::gl {

class SdlContext {
public:
    // Current on the calling thread.
    static Result<SdlContext> create(SDL_Window* window);

    bool make_current() const;
    void release() const;
    bool swap_buffers() const;

private:
    struct Destroy {
        void operator()(SDL_GLContextState* context) const;
    };

    SdlContext(SDL_Window* window, SDL_GLContextState* context)
        : window_(window), context_(context) {}

    SDL_Window* window_;
    std::unique_ptr<SDL_GLContextState, Destroy> context_;
};

}  // namespace ks::gfx::gl
