/*
 * Runs one LibraryFinder for each vendor's file over the same folders and gives back where each
 * was found, as text.
 */
#include "gfx/vulkan/upscale/vendor_finders.h"

#include "gfx/vulkan/upscale/amd_runtime.h"
#include "gfx/vulkan/upscale/dlss.h"
#include "gfx/vulkan/upscale/vendor_library.h"

namespace ks::gfx::vk {

VendorLibraryFolders find_vendor_libraries(const std::vector<Path>& folders) {
    VendorLibraryFolders found;
    const auto folder_of = [&](const char* file) -> std::optional<std::string> {
        LibraryFinder finder(file, folders);
        // A file in none of the folders leaves only its own member empty; the other is still
        // looked for.
        if (!finder.find())
            return std::nullopt;
        return finder.folder()->string();
    };
    found.dlss = folder_of(NgxNames{}.dlss);
    found.fsr4 = folder_of(AmdNames{}.loader);
    return found;
}

VendorLibraryFolders find_vendor_libraries() { return find_vendor_libraries(vendor_folders()); }

}  // namespace ks::gfx::vk
