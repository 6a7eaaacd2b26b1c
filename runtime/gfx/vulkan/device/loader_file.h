// The file name of the system's Vulkan loader, which the renderer loads at run time.
#pragma once

namespace ks::gfx::vk {

extern const char* const loader_library;

}  // namespace ks::gfx::vk
