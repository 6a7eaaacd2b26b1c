/*
 * Gives the Windows build the file name of the Vulkan loader library.
 */
#include "gfx/vulkan/device/loader_file.h"

namespace ks::gfx::vk {

const char* const loader_library = "vulkan-1.dll";

}  // namespace ks::gfx::vk
