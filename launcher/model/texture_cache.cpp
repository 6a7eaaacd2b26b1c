#include "launcher/model/texture_cache.h"

#include <fmt/format.h>

#include <filesystem>

#include "launcher/jobs/settings_file.h"
#include "launcher/jobs/system.h"

namespace ks::launcher {
namespace {

namespace fs = std::filesystem;

// What a whole conversion needs beside what it has already written.
constexpr double needed_bytes = 19.5e9;
constexpr double bytes_per_gb = 1e9;

std::uint64_t bytes_below(const Path& folder) {
    std::uint64_t total = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator file(folder, error), end; !error && file != end;
         file.increment(error)) {
        std::error_code ignored;
        if (file->is_regular_file(ignored))
            total += file->file_size(ignored);
    }
    return total;
}

// The space on the drive of `folder`, asked of the nearest folder that exists: a build folder not
// made yet lies on the drive of its parent.
std::uint64_t available_at(Path folder) {
    for (;;) {
        if (const auto free = free_bytes(folder))
            return *free;
        if (!folder.has_relative_path())
            return 0;
        folder = folder.parent_path();
    }
}

}  // namespace

TextureCache read_texture_cache(const LauncherPaths& paths) {
    const Path cache = path_of_utf8(paths.build + "/cache/bc7");
    return {
        .bytes = bytes_below(cache),
        .available = available_at(path_of_utf8(paths.build)),
        .complete = is_file(path_of_utf8(paths.build + "/cache/bc7/complete")),
        .on =
            ini_get(path_of_utf8(paths.config) / "graphics.ini", "", "bc7_textures", "on") == "on",
    };
}

std::string texture_note(const TextureCache& cache) {
    const double size = static_cast<double>(cache.bytes) / bytes_per_gb;
    const double available = static_cast<double>(cache.available) / bytes_per_gb;
    if (cache.complete && cache.on)
        return fmt::format(
            "In use: {:.1f} GB in build/cache/bc7. On a hard disk they can freeze "
            "cutscenes: turn them off there. Remove them to get the space back.",
            size);
    if (cache.complete)
        return fmt::format(
            "Turned off: {:.1f} GB kept in build/cache/bc7, and the game decodes "
            "textures as it comes to them. Turn them on for a sharper picture and "
            "less CPU work.",
            size);
    if (static_cast<double>(cache.bytes) + static_cast<double>(cache.available) < needed_bytes)
        return fmt::format("Needs about {:.0f} GB free on this drive, and it has {:.1f} GB.",
                           needed_bytes / bytes_per_gb, available);
    if (cache.bytes > 0)
        return fmt::format(
            "Stopped part way, {:.1f} GB so far of about 16 GB. Continue, or remove them.", size);
    return fmt::format(
        "Normally made after a build. Takes about 16 GB of disk ({:.0f} GB "
        "free), 16 minutes on 4 cores, roughly 33 on a Steam Deck. Less CPU "
        "work while playing, a sharper picture.",
        available);
}

}  // namespace ks::launcher
