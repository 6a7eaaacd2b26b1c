// What the OpenGL renderer asks of the window system beside the game window's own context: the
// shader workers' contexts, and whether a swap waits for the display.
#pragma once

#include <memory>

#include "base/result.h"
#include "display/window.h"

namespace ks::gfx::gl {

// The context of one shader worker. It shares no objects with any other context: what a worker
// makes reaches the others only through files and the driver's own cache.
class WorkerContext {
public:
    // On the render thread, before the worker's thread starts. It may leave that thread without a
    // current context.
    static Result<WorkerContext> prepare(display::Window& window);

    WorkerContext(WorkerContext&&) noexcept;
    ~WorkerContext();

    // The context current on the calling thread, the worker's, until the object goes; on that
    // thread it goes too.
    class Current {
    public:
        Current(Current&&) noexcept;
        ~Current();

        struct Made;

    private:
        friend class WorkerContext;
        explicit Current(std::unique_ptr<Made> made);
        std::unique_ptr<Made> made_;
    };

    // On the worker's thread. An error says which step the system refused.
    Result<Current> make_current();

    struct Prepared;

private:
    explicit WorkerContext(std::unique_ptr<Prepared> prepared);
    std::unique_ptr<Prepared> prepared_;
};

// The swap interval of the context current on the calling thread: 0 swaps at once, 1 waits for
// each refresh of the display. An error when the driver has no way to set it or refuses.
Result<> set_swap_interval(int interval);

}  // namespace ks::gfx::gl
