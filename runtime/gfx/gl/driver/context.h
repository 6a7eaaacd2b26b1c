// The OpenGL context of the game's window, which the render thread makes, uses and ends. The
// platform's half says how: SDL's context on Linux; on Windows WGL's, on the window's own device
// context with a pixel format that the renderer chooses.
#pragma once

#include <memory>

#include "base/result.h"
#include "display/window.h"

namespace ks::gfx::gl {

class Context {
public:
    // The newest compatibility context that the driver has, current on the calling thread. The
    // error is the line that the host prints as it ends.
    static Result<Context> create(display::Window& window);

    Context(Context&&) noexcept;
    // On the thread where it is current: released there, then deleted.
    ~Context();

    bool make_current() const;

    // Shows what was drawn to the window's back buffer; false when the system refused.
    bool swap_buffers() const;

    struct Made;

private:
    explicit Context(std::unique_ptr<Made> made);
    std::unique_ptr<Made> made_;
};

// The address of an entry point of the current context's driver; null when it has none.
void* procedure_address(const char* name);

}  // namespace ks::gfx::gl
