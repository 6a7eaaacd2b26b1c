// An OpenGL context of a window. No two of them share objects.
#pragma once

#include <memory>

#include "base/result.h"

struct SDL_GLContextState;
struct SDL_Window;

namespace ks::gfx::gl {

class Context {
public:
    // The newest compatibility context that the driver has. It is then the thread's current one.
    static Result<Context> create(SDL_Window* window);

    bool make_current() const;
    void release() const;

private:
    struct Destroy {
        void operator()(SDL_GLContextState* context) const;
    };

    Context(SDL_Window* window, SDL_GLContextState* context) : window_(window), context_(context) {}

    SDL_Window* window_;
    std::unique_ptr<SDL_GLContextState, Destroy> context_;
};

}  // namespace ks::gfx::gl
