// Finding and loading a vendor's library by name. The player copies the vendors' libraries beside
// the launcher, whose folder is the parent of the host's: the parent is searched first, then the
// host's own folder. A library in neither is looked for again at the next call.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/files.h"
#include "platform/library.h"

namespace ks::gfx::vk {

// The parent of the program's folder, then the program's folder.
std::vector<Path> vendor_folders();

class LibraryFinder {
public:
    LibraryFinder(std::string file, std::vector<Path> folders)
        : file_(std::move(file)), folders_(std::move(folders)) {}

    // True once the file is found; the folder is kept.
    bool find();
    const std::optional<Path>& folder() const { return folder_; }
    const std::string& file() const { return file_; }

private:
    std::string file_;
    std::vector<Path> folders_;
    std::optional<Path> folder_;
};

// Every entry point of a table, or the name of the first that is missing.
struct EntryPoint {
    const char* name;
    void** slot;
};
Result<> take_entry_points(const platform::Library& library, std::span<const EntryPoint> entries);

}  // namespace ks::gfx::vk
