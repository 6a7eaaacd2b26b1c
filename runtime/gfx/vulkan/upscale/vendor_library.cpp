/*
 * Finds a library file in an ordered list of folders, and fills function pointer tables from a
 * loaded library.
 */
#include "gfx/vulkan/upscale/vendor_library.h"

#include <system_error>

#include "base/process.h"

namespace ks::gfx::vk {

std::vector<Path> vendor_folders() {
    const Path program = own_program_path().parent_path();
    return {program.parent_path(), program};
}

bool LibraryFinder::find() {
    if (folder_)
        return true;
    for (const Path& folder : folders_) {
        // With an error code, a folder that cannot be read counts as lacking the file instead of
        // throwing.
        std::error_code error;
        if (std::filesystem::is_regular_file(folder / file_, error)) {
            folder_ = folder;
            return true;
        }
    }
    return false;
}

Result<> take_entry_points(const platform::Library& library, std::span<const EntryPoint> entries) {
    for (const EntryPoint& entry : entries) {
        *entry.slot = library.symbol<void>(entry.name);
        // Slots before the missing entry stay filled and later ones untouched, so the table is
        // complete only on success.
        if (!*entry.slot)
            return fail("{}", entry.name);
    }
    return {};
}

}  // namespace ks::gfx::vk
