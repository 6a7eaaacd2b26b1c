#include "setup/dump.h"

#include <algorithm>

#include "base/hash.h"
#include "base/text.h"
#include "setup/place_folder.h"

namespace ks::setup {

Result<DumpFiles> list_dump(const Path& dump, const std::optional<Path>& targets) {
    DumpFiles files;
    for (const Path part : dump_parts) {
        bool found = false;
        for (const Path& root : {targets.value_or(Path()), dump}) {
            if (root.empty() || !is_folder(root / part))
                continue;
            found = true;
            for (const Path& name : KS_TRY(list_files(root / part))) {
                if (!is_converted_executable(part / name) && name.extension() != unfinished_suffix)
                    files[generic_text_of(part / name)] = root / part / name;
            }
        }
        if (!found && !is_folder(dump))
            return fail("{} is not a folder", dump);
        if (!found)
            return fail("{} is not a dump of the game: it has no folder {}", dump, part);
    }
    for (const std::string name : {"exefs/main", "exefs/sdk", "exefs/subsdk0", "exefs/main.npdm"}) {
        if (!files.contains(name))
            return fail("{} is missing", dump / name);
    }
    return files;
}

std::string dump_fingerprint(const DumpFiles& files) {
    std::string listing;
    for (const auto& [name, path] : files) {
        std::error_code ignored;
        listing +=
            fmt::format("{} {} {}\n", name, std::filesystem::file_size(path, ignored),
                        std::filesystem::last_write_time(path, ignored).time_since_epoch().count());
    }
    return hex(sha256(bytes_of(listing)));
}

bool is_converted_executable(const Path& name) {
    return name.parent_path() == "exefs" && text_of(name.filename()).contains(".elf");
}

Path exefs_dir(const Path& dump, const Path& targets) {
    return !is_folder(dump / "exefs") && is_file(targets / "exefs/main") ? targets / "exefs"
                                                                         : dump / "exefs";
}

bool convert_lost(const Path& targets, const Path& romfs_probe) {
    const auto is_lost = [&](const char* name) { return !is_file(targets / "exefs" / name); };
    return std::ranges::any_of(std::array{"main", "main.elf", "sdk.elf", "subsdk0.elf"}, is_lost) ||
           !is_folder(targets / "romfs") ||
           (!romfs_probe.empty() && !is_file(targets / "romfs" / romfs_probe));
}

}  // namespace ks::setup
