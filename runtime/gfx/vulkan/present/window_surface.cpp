#include "gfx/vulkan/present/window_surface.h"

#include <SDL3/SDL_properties.h>
#include <SDL3/SDL_video.h>
#include <SDL3/SDL_vulkan.h>

#include "core/trace.h"

namespace ks::gfx::vk {

std::vector<std::string> WindowSurface::instance_extensions() const {
    Uint32 count = 0;
    const char* const* names = SDL_Vulkan_GetInstanceExtensions(&count);
    if (!names)
        return {VK_KHR_SURFACE_EXTENSION_NAME, "(SDL has no Vulkan surface for this window)"};
    return {names, names + count};
}

VkSurfaceKHR WindowSurface::create(VkInstance instance, const InstanceCalls&) {
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    if (!SDL_Vulkan_CreateSurface(window_.sdl(), instance, nullptr, &surface)) {
        core::buffered_printf("nvn_vk: SDL_Vulkan_CreateSurface failed: %s\n", SDL_GetError());
        return VK_NULL_HANDLE;
    }
    return surface;
}

Extent WindowSurface::client_size() const {
    const display::Size size = window_.size();
    if (size.width < 1 || size.height < 1)
        return {};
    return {static_cast<std::uint32_t>(size.width), static_cast<std::uint32_t>(size.height)};
}

// SDL's white level is SDR white in linear sRGB, where 1.0 is 80 nits.
DisplayHdrState WindowSurface::hdr_state() const {
    const SDL_PropertiesID properties = SDL_GetWindowProperties(window_.sdl());
    if (properties == 0)
        return {};
    const float white = SDL_GetFloatProperty(properties, SDL_PROP_WINDOW_SDR_WHITE_LEVEL_FLOAT, 1);
    const char* name = SDL_GetDisplayName(SDL_GetDisplayForWindow(window_.sdl()));
    return {.on = SDL_GetBooleanProperty(properties, SDL_PROP_WINDOW_HDR_ENABLED_BOOLEAN, false),
            .sdr_white_nits = white > 0 ? white * 80 : 80,
            .monitor = name ? std::string(name) : std::string()};
}

}  // namespace ks::gfx::vk
