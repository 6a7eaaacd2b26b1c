/*
 * Puts the process id into a DLL name: "vendor" in process 1234 gives ks_vendor_1234.dll.
 */
#include "tests/runtime/gfx/vulkan/windows/support.h"

#include <fmt/format.h>

#include <windows.h>

namespace ks::gfx::vk::test {

std::string own_library_name(std::string_view what) {
    return fmt::format("ks_{}_{}.dll", what, GetCurrentProcessId());
}

}  // namespace ks::gfx::vk::test
