// The device start's look for the vendors' libraries: where the player copied the DLSS library and
// AMD's FidelityFX loader, so that the device is made with the extensions they need. The upscalers
// look again when they start.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/files.h"

namespace ks::gfx::vk {

struct VendorLibraryFolders {
    std::optional<std::string> dlss;  // the folder of nvngx_dlss.dll
    std::optional<std::string> fsr4;  // the folder of amd_fidelityfx_loader_vk.dll
};

VendorLibraryFolders find_vendor_libraries(const std::vector<Path>& folders);
VendorLibraryFolders find_vendor_libraries();  // beside the launcher, then the host

}  // namespace ks::gfx::vk
