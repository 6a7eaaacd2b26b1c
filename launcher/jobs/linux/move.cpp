/*
 * Moves a file or folder by renaming it or, between file systems, by copying it.
 */
#include <filesystem>

#include "base/files.h"
#include "launcher/jobs/paths.h"

namespace ks::launcher {

namespace fs = std::filesystem;

Result<> move_path(const Path& from, const Path& to) {
    std::error_code error;
    fs::rename(from, to, error);
    if (error != std::errc::cross_device_link)
        return error ? system_failure(error.value()) : Result<>();
    // The copy is made beside `to`, so the final rename stays on one file system and `to` never
    // appears half filled.
    const Path copy = to.parent_path() / (".moving-" + to.filename().string());
    fs::remove_all(copy, error);
    fs::copy(from, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    if (!error)
        fs::rename(copy, to, error);
    if (error) {
        std::error_code ignored;
        fs::remove_all(copy, ignored);
        return system_failure(error.value());
    }
    // `to` is complete now, so leftovers of `from` do not fail the move.
    fs::remove_all(from, error);
    return {};
}

}  // namespace ks::launcher
