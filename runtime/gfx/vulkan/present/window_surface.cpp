/*
 * Answers the renderer's questions about its output from an SDL window: the instance extensions,
 * the surface, the size and the HDR state. What cannot be had comes back as a value, not as an
 * exception: a null surface, an empty extent or no state.
 */
#include "gfx/vulkan/present/window_surface.h"

#include <SDL3/SDL_video.h>
#include <SDL3/SDL_vulkan.h>

#include "core/trace.h"
#include "display/window_system.h"

namespace ks::gfx::vk {

std::vector<std::string> WindowSurface::instance_extensions() const {
    Uint32 count = 0;
    const char* const* names = SDL_Vulkan_GetInstanceExtensions(&count);
    // The second entry is no extension name: it carries the reason to whoever prints the list.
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
    // Tested while still signed: a side of -1 would turn into 4294967295 in the cast.
    if (size.width < 1 || size.height < 1)
        return {};
    return {static_cast<std::uint32_t>(size.width), static_cast<std::uint32_t>(size.height)};
}

std::optional<DisplayHdrState> WindowSurface::hdr_state() const {
    std::optional<display::DisplayHdr> hdr = window_.hdr();
    if (!hdr)
        return std::nullopt;
    return DisplayHdrState{
        .on = hdr->on, .sdr_white_nits = hdr->sdr_white_nits, .monitor = std::move(hdr->monitor)};
}

}  // namespace ks::gfx::vk
