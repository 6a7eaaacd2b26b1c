// The OpenGL renderer. It needs OpenGL 4.6 with the compatibility profile and bindless textures.
#pragma once

#include <memory>

#include "display/window.h"
#include "gfx/common/renderer.h"
#include "gfx/gl/settings.h"

namespace ks::gfx::gl {

// The window must outlive it. One at a time.
std::unique_ptr<Renderer> make_renderer(display::Window& window, Settings settings);

}  // namespace ks::gfx::gl
