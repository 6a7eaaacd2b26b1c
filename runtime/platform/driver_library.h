// Libraries that come with a driver or a vendor, not with the program: loaded from the system's
// own folder only, or from a folder named in full with the libraries they need looked for beside
// them; and the folder a driver's entry in the machine's registry names.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/library.h"

namespace ks::platform {

enum class LibrarySearch {
    system_folder,  // a file name, looked for in the system's folder and nowhere else
    beside_it,      // a full path: what it loads in turn is looked for in its folder first
};

struct LoadFailure {
    std::uint32_t code = 0;  // the system's error number, 0 where it has none
    std::string text;
};

// On Linux both searches are the dynamic loader's own (a bare name goes by its search order).
std::expected<Library, LoadFailure> open_driver_library(const std::filesystem::path& path,
                                                        LibrarySearch search);

// The text value `value` of the key `key` under the local machine's root of the registry, as a
// folder; none where it is absent or longer than 260 characters, and always none on Linux, which
// has no registry.
std::optional<std::filesystem::path> machine_registry_folder(const std::string& key,
                                                             const std::string& value);

}  // namespace ks::platform
