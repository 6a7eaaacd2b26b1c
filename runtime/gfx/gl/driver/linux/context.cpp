/*
 * Makes, binds and swaps OpenGL contexts through SDL and looks up entry points and extensions.
 * Context hands its calls to the SdlContext inside Made.
 */
#include "gfx/gl/driver/context.h"

#include <SDL3/SDL_video.h>

#include "gfx/gl/driver/api.h"
#include "gfx/gl/driver/linux/sdl_context.h"

namespace ks::gfx::gl {

Result<SdlContext> SdlContext::create(SDL_Window* window) {
    const SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context)
        return fail("nvn_gl: cannot create an OpenGL context ({})", SDL_GetError());
    return SdlContext(window, context);
}

bool SdlContext::make_current() const { return SDL_GL_MakeCurrent(window_, context_.get()); }

// A null context detaches the one current on the calling thread; the context itself lives on, and
// another thread can take it.
void SdlContext::release() const { SDL_GL_MakeCurrent(window_, nullptr); }

bool SdlContext::swap_buffers() const { return SDL_GL_SwapWindow(window_); }

// A moved-from SdlContext holds null, so this runs once for each context.
void SdlContext::Destroy::operator()(SDL_GLContextState* context) const {
    SDL_GL_DestroyContext(context);
}

struct Context::Made {
    SdlContext context;
};

Result<Context> Context::create(display::Window& window) {
    return Context(std::make_unique<Made>(KS_TRY(SdlContext::create(window.sdl()))));
}

Context::Context(std::unique_ptr<Made> made) : made_(std::move(made)) {}
Context::Context(Context&&) noexcept = default;
// Defaulted here, where Made is complete, because unique_ptr needs the whole type to delete it.
Context::~Context() = default;

bool Context::make_current() const { return made_->context.make_current(); }

bool Context::swap_buffers() const { return made_->context.swap_buffers(); }

void* procedure_address(const char* name) {
    return reinterpret_cast<void*>(SDL_GL_GetProcAddress(name));
}

// SDL asks the context that is current on the calling thread, so there must be one.
bool has_extension(const char* name) { return SDL_GL_ExtensionSupported(name); }

}  // namespace ks::gfx::gl
