/*
 * Brings one folder of the dump into targets file by file, as hard links or copies, or by renaming
 * when the dump is moved. place_folder lists the files and hands each to place_file, which skips
 * equal contents, has put bring in the rest and, for a move, removes a source that is still there.
 * New contents are built under a temporary name and then renamed over the target, so an
 * interruption leaves the old file or the new one under the real name.
 */
#include "setup/place_folder.h"

#include <algorithm>

#include "base/hash.h"

namespace ks::setup {
namespace {

namespace fs = std::filesystem;

// Only renamed means that the source has already gone; after the others a move still has to remove
// it.
enum class Placed { already, linked, copied, renamed };

// Unlike two hard links, two such paths lose their file when one of them is deleted.
bool same_entry(const Path& a, const Path& b) {
    // The errors are tested too, because two failed lookups would both give an empty path and
    // compare equal.
    std::error_code first_error, second_error;
    return fs::canonical(a, first_error) == fs::canonical(b, second_error) && !first_error &&
           !second_error;
}

Result<Placed> link_or_copy(const Path& copy, const Path& source) {
    std::error_code error;
    // The source is resolved first, so that the new name is linked to the file itself and not to a
    // symbolic link. Any failure, such as a target on another file system, leads to a copy.
    fs::create_hard_link(fs::canonical(source, error), copy, error);
    if (!error)
        return Placed::linked;
    KS_TRY(copy_file_over(source, copy));
    // A dump's fingerprint takes in the files' times, so a copy must bear its source's time. A
    // hard link shares it already.
    fs::last_write_time(copy, fs::last_write_time(source, error), error);
    return Placed::copied;
}

// The target may be a hard link into some dump, so it is replaced and never written to.
Result<Placed> put(const Path& target, const Path& source, Placing placing) {
    KS_TRY(make_folders(target.parent_path()));
    std::error_code ignored;
    // A rename fails between file systems, for instance. The file is then linked or copied below,
    // and place_file removes the source afterwards.
    if (placing == Placing::move && rename_file(source, target))
        return Placed::renamed;

    const Path temporary = Path(target) += unfinished_suffix;
    // A killed run may have left this name behind, and a hard link cannot be made over an existing
    // file.
    fs::remove(temporary, ignored);
    const Result<Placed> placed = link_or_copy(temporary, source);
    if (!placed)
        fs::remove(temporary, ignored);
    KS_TRY(placed);
    KS_TRY(rename_file(temporary, target));
    return placed;
}

// A copy must be on the disk, and under its name, before its source goes.
Result<> remove_source(const Path& target, const Path& source) {
    // If both names lead to one file, removing the source takes away just a name and there is no
    // copy to sync.
    if (!same_place(target, source)) {
        KS_TRY(KS_TRY(File::open(target)).sync());
        std::ignore = KS_TRY(File::open(target.parent_path())).sync();  // not every system can
    }
    return remove_file(source);
}

Result<Placed> place_file(const Path& target, const Path& source, Placing placing) {
    const Placed placed = KS_TRY(same_contents(target, source))
                              ? Placed::already
                              : KS_TRY(put(target, source, placing));
    // This also covers a target that already had the same contents. If both paths are one entry,
    // removing the source would remove the target.
    if (placing == Placing::move && placed != Placed::renamed && !same_entry(target, source))
        KS_TRY(remove_source(target, source));
    return placed;
}

// Whatever still holds a file stays.
void remove_empty_folders(const Path& folder) {
    std::error_code ignored;
    if (!fs::is_symlink(folder, ignored)) {
        for (const std::string& name : list_folder(folder).value_or(std::vector<std::string>())) {
            if (is_folder(folder / path_of(name)))
                remove_empty_folders(folder / path_of(name));
        }
        // This removes a folder only if it is empty, so the subfolders are dealt with first.
        fs::remove(folder, ignored);
    }
}

}  // namespace

bool same_place(const Path& a, const Path& b) {
    std::error_code ignored;
    return fs::equivalent(a, b, ignored);
}

Result<bool> same_contents(const Path& target, const Path& source) {
    if (same_place(target, source))
        return true;
    std::error_code ignored;
    // The sizes are compared first, so that files of different length are not read and hashed.
    if (!is_file(target) || fs::file_size(target, ignored) != fs::file_size(source, ignored))
        return false;
    return KS_TRY(sha256_file(target)) == KS_TRY(sha256_file(source));
}

Result<std::string> place_folder(const Path& target, const Path& source, Placing placing,
                                 const std::set<Path>& left_out) {
    if (!is_folder(source)) {
        if (!is_folder(target))
            return fail("{} is missing", source);
        return "in place (moved here before)";
    }
    std::error_code ignored;
    const Path real_source = fs::canonical(source, ignored);  // its path may lead through the link
    // A link here could lead into the dump or elsewhere, and files placed through it would land
    // there. It gives way to a real folder.
    if (fs::is_symlink(target, ignored))
        KS_TRY(about(target, remove_file(target)));
    if (same_place(target, real_source))
        return "in place (the dump's own folder)";

    KS_TRY(about(target, make_folders(target)));
    std::vector<Path> files = KS_TRY(list_files(real_source));
    std::erase_if(files, [&](const Path& name) { return left_out.contains(name); });

    // What a link leads to is never moved, and is copied while it is still there.
    const auto is_behind_link = [&](const Path& name) {
        // real_source has no links left in it, so the paths differ only where the name itself
        // passes through one.
        return fs::canonical(real_source / name, ignored) != real_source / name;
    };
    std::ranges::partition(files, is_behind_link);

    std::size_t placed = 0, linked = 0;
    for (const Path& name : files) {
        const Placed how = KS_TRY(
            about(target / name, place_file(target / name, real_source / name,
                                            is_behind_link(name) ? Placing::copy : placing)));
        // Files that were already there count in the total alone: of 10 files with 7 in place, the
        // report says "10 files, 3 copied".
        placed += how != Placed::already;
        linked += how == Placed::linked;
    }

    const bool moving = placing == Placing::move;
    if (moving)
        remove_empty_folders(source);
    std::string report =
        fmt::format("{} files, {} {}", files.size(), placed, moving ? "moved" : "copied");
    if (linked != 0 && !moving)
        report += fmt::format(" ({} as hard links: no extra space)", linked);
    return report;
}

}  // namespace ks::setup
