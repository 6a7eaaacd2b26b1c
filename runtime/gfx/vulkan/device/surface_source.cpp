/*
 * Makes a surface without a window through VK_EXT_headless_surface.
 */
#include "gfx/vulkan/device/surface_source.h"

#include "core/trace.h"
#include "gfx/vulkan/device/failures.h"

namespace ks::gfx::vk {

std::vector<std::string> HeadlessSurface::instance_extensions() const {
    return {VK_KHR_SURFACE_EXTENSION_NAME, VK_EXT_HEADLESS_SURFACE_EXTENSION_NAME};
}

VkSurfaceKHR HeadlessSurface::create(VkInstance instance, const InstanceCalls& calls) {
    // A missing entry point gives a null surface that the caller has to handle, while a call that
    // fails ends the host in check.
    if (!calls.vkCreateHeadlessSurfaceEXT) {
        core::console_write("nvn_vk: the Vulkan loader has no VK_EXT_headless_surface\n");
        return VK_NULL_HANDLE;
    }
    // The structure has no field for a size; the size is known only through client_size.
    const VkHeadlessSurfaceCreateInfoEXT info{
        .sType = VK_STRUCTURE_TYPE_HEADLESS_SURFACE_CREATE_INFO_EXT};
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    check(calls.vkCreateHeadlessSurfaceEXT(instance, &info, nullptr, &surface),
          "vkCreateHeadlessSurfaceEXT");
    return surface;
}

}  // namespace ks::gfx::vk
