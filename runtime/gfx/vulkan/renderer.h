// The Vulkan renderer: the device, the command stream, the swapchain and the parts that replay,
// present and prepare shaders, wired behind the front end's Renderer.
#pragma once

#include <memory>

#include "display/window.h"
#include "gfx/common/renderer.h"
#include "gfx/vulkan/device/surface_source.h"
#include "gfx/vulkan/renderer_settings.h"

namespace ks::gfx::vk {

// The surface source must outlive the renderer. One at a time.
std::unique_ptr<Renderer> make_renderer(std::unique_ptr<SurfaceSource> surface,
                                        RendererSettings settings);

// The surface of the game's window, which must have been made for Vulkan.
std::unique_ptr<SurfaceSource> window_surface(display::Window& window);

}  // namespace ks::gfx::vk
