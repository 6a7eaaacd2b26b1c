/*
 * Removes from targets what does not belong to the dump that is about to be placed, and keeps the
 * record of a dump that was moved there. clear_for goes through both parts of the dump and leaves,
 * deletes or sets aside what it finds, while set_moved_dump_aside takes whole parts away. Both set
 * files aside by renaming them within targets. The record holds the folder that the moved files
 * came from.
 */
#include "setup/earlier_dump.h"

#include <algorithm>

#include "setup/place_folder.h"

namespace ks::setup {
namespace {

namespace fs = std::filesystem;

constexpr const char* record_name = "moved_from.txt";

// Picks a name but makes no folder. The folder appears with the first move_to, so the callers can
// test is_folder to learn whether anything was set aside.
Path new_aside_folder(const Path& targets) {
    for (int number = 1;; ++number) {
        if (Path folder = targets / fmt::format("earlier_dump_{}", number); !is_folder(folder))
            return folder;
    }
}

Result<> move_to(const Path& from, const Path& to) {
    KS_TRY(about(to.parent_path(), make_folders(to.parent_path())));
    return about(from, rename_file(from, to));
}

// One aside folder is chosen at construction and serves both parts. The file map is held by
// reference and must outlive the object.
class Clearing {
public:
    Clearing(const DumpFiles& files, const Path& targets)
        : files_(files), targets_(targets), aside_(new_aside_folder(targets)) {}

    Result<> clear(const Path& name) const {
        const Path path = targets_ / name;
        std::error_code ignored;
        // Links are tested before folders, or a linked folder would be walked into and the files
        // behind it moved.
        if (fs::is_symlink(path, ignored))
            return clear_link(name);
        if (is_folder(path)) {
            for (const std::string& entry : KS_TRY(about(path, list_folder(path))))
                KS_TRY(clear(name / path_of(entry)));
            return {};
        }
        if (!is_file(path) || is_converted_executable(name))
            return {};

        // The map's keys use forward slashes, as in "exefs/main", so the name is looked up in that
        // form.
        const auto successor = files_.find(generic_text_of(name));
        if (successor != files_.end() &&
            KS_TRY(about(path, same_contents(path, successor->second))))
            return {};
        if (name.extension() == unfinished_suffix || fs::hard_link_count(path, ignored) > 1)
            return about(path, remove_file(path));
        return move_to(path, aside_ / name);
    }

    const Path& aside() const { return aside_; }

private:
    // What lies behind a link is not ours to delete or to write into, so the link itself goes,
    // unless it leads to the dump's own files.
    Result<> clear_link(const Path& name) const {
        // The added slashes make whole names match: "romfs/a" covers "romfs/a/b" and "romfs/a"
        // itself, but not "romfs/ab".
        const auto is_reached_through_it = [&](const DumpFiles::value_type& file) {
            return (file.first + '/').starts_with(generic_text_of(name) + '/') &&
                   same_place(targets_ / file.first, file.second);
        };
        if (std::ranges::any_of(files_, is_reached_through_it))
            return {};
        return about(targets_ / name, remove_file(targets_ / name));
    }

    const DumpFiles& files_;
    Path targets_, aside_;
};

}  // namespace

Path moved_dump(const Path& targets) {
    return path_of(read_text(targets / record_name).value_or(""));
}

Result<> record_moved_dump(const Path& targets, const Path& dump) {
    KS_TRY(about(targets, make_folders(targets)));
    return about(targets / record_name, replace_text(targets / record_name, text_of(dump)));
}

Result<> set_moved_dump_aside(const Path& targets, const util::LineSink& say) {
    const Path aside = new_aside_folder(targets);
    for (const char* part : dump_parts) {
        if (is_folder(targets / part))
            KS_TRY(move_to(targets / part, aside / part));
    }
    if (is_folder(aside))
        say(fmt::format("  the files moved here from {} are now in {}", moved_dump(targets),
                        aside));
    // Removed last, because the message above still reads the old folder from it.
    return about(targets / record_name, remove_file(targets / record_name));
}

Result<> clear_for(const DumpFiles& files, const Path& targets, const util::LineSink& say) {
    const Clearing clearing(files, targets);
    for (const char* part : dump_parts)
        KS_TRY(clearing.clear(part));
    if (is_folder(clearing.aside())) {
        say(fmt::format(
            "  files of an earlier dump are now in {}: delete it if you have them still",
            clearing.aside()));
    }
    return {};
}

}  // namespace ks::setup
