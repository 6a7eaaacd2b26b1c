/*
 * Splits a worker's context between two threads: prepare makes it on the render thread and lets go
 * of it, then make_current binds it on the worker's thread until the returned Current ends.
 */
#include "gfx/gl/driver/window_system.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_video.h>

#include "gfx/gl/driver/linux/sdl_context.h"

namespace ks::gfx::gl {

// SDL makes the window on the game window's thread, which alone talks to the desktop; the
// context may then be made current on any thread.
struct WorkerContext::Prepared {
    SdlContext context;
};

struct WorkerContext::Current::Made {
    // Refers into the heap-allocated Prepared, so the WorkerContext may be moved but must outlive
    // its Current.
    const SdlContext& context;

    // Detaches only on the thread that runs it, so a Current has to end on the worker's thread.
    ~Made() { context.release(); }
};

Result<WorkerContext> WorkerContext::prepare(display::Window& window) {
    SdlContext context = KS_TRY(SdlContext::create(KS_TRY(window.open_hidden())));
    // A context can be current on one thread at a time; without this the worker could not take it.
    context.release();
    return WorkerContext(std::make_unique<Prepared>(std::move(context)));
}

WorkerContext::WorkerContext(std::unique_ptr<Prepared> prepared) : prepared_(std::move(prepared)) {}
WorkerContext::WorkerContext(WorkerContext&&) noexcept = default;
WorkerContext::~WorkerContext() = default;

Result<WorkerContext::Current> WorkerContext::make_current() {
    if (!prepared_->context.make_current())
        return fail("the context cannot be made current ({})", SDL_GetError());
    return Current(std::make_unique<Current::Made>(prepared_->context));
}

WorkerContext::Current::Current(std::unique_ptr<Made> made) : made_(std::move(made)) {}
WorkerContext::Current::Current(Current&&) noexcept = default;
WorkerContext::Current::~Current() = default;

Result<> set_swap_interval(int interval) {
    if (!SDL_GL_SetSwapInterval(interval))
        return Failure(SDL_GetError());
    return {};
}

}  // namespace ks::gfx::gl
