/*
 * Opens a driver library through the common Library::open and passes its error text on in a
 * LoadFailure; the search mode makes no difference here.
 */
#include "platform/driver_library.h"

namespace ks::platform {

std::expected<Library, LoadFailure> open_driver_library(const std::filesystem::path& path,
                                                        LibrarySearch) {
    Result<Library> library = Library::open(path.string());
    if (!library)
        return std::unexpected(LoadFailure{.text = library.error()});
    return *std::move(library);
}

// Linux has no registry, so both names go unread.
std::optional<std::filesystem::path> machine_registry_folder(const std::string&,
                                                             const std::string&) {
    return std::nullopt;
}

}  // namespace ks::platform
