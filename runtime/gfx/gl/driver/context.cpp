/*
 * Creates an SDL OpenGL context for a window, makes it current on the calling thread or releases
 * it there, and destroys it through the deleter; a failed creation returns SDL's error text.
 */
#include "gfx/gl/driver/context.h"

#include <SDL3/SDL_video.h>

namespace ks::gfx::gl {

Result<Context> Context::create(SDL_Window* window) {
    const SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context)
        return fail("nvn_gl: cannot create an OpenGL context ({})", SDL_GetError());
    return Context(window, context);
}

bool Context::make_current() const { return SDL_GL_MakeCurrent(window_, context_.get()); }

void Context::release() const { SDL_GL_MakeCurrent(window_, nullptr); }

void Context::Destroy::operator()(SDL_GLContextState* context) const {
    SDL_GL_DestroyContext(context);
}

}  // namespace ks::gfx::gl
