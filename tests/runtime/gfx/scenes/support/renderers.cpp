#include "tests/runtime/gfx/scenes/support/renderers.h"

#include "gfx/gl/gl_renderer.h"

namespace ks::test {
namespace {

constexpr TestedRenderer renderers[] = {
    {"OpenGL",
     [](display::Window& window) {
         return gfx::gl::make_renderer(window, gfx::gl::Settings::from_environment({}));
     },
     "GL debug|GL error 0x|FAILED|framebuffer incomplete|not translated:|refuses|not uploaded"},
};

}  // namespace

std::span<const TestedRenderer> tested_renderers() { return renderers; }
const TestedRenderer& opengl_renderer() { return renderers[0]; }

}  // namespace ks::test

// The drivers keep memory to the end, and are unloaded before the leak check could name them.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
