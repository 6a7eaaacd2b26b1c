// The surface of the game's SDL window. The window must have been made for Vulkan.
#pragma once

#include "display/window.h"
#include "gfx/vulkan/device/surface_source.h"

namespace ks::gfx::vk {

class WindowSurface final : public SurfaceSource {
public:
    explicit WindowSurface(display::Window& window) : window_(window) {}

    std::vector<std::string> instance_extensions() const override;
    VkSurfaceKHR create(VkInstance instance, const InstanceCalls& calls) override;
    Extent client_size() const override;
    std::optional<DisplayHdrState> hdr_state() const override;

private:
    display::Window& window_;
};

}  // namespace ks::gfx::vk
