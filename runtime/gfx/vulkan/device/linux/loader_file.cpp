/*
 * Names the Vulkan loader's shared library on Linux.
 */
#include "gfx/vulkan/device/loader_file.h"

namespace ks::gfx::vk {

const char* const loader_library = "libvulkan.so.1";

}  // namespace ks::gfx::vk
