/*
 * Checks an unpacked release, moves its files into the repository one by one, and undoes such
 * moves from a journal. The journal is plain text with one line per file: a mark, a tab and the
 * file's relative path. The install writes a file's line before it touches that file, and the
 * rollback reads the lines from last to first. Both must be given the same destination, old folder
 * and journal, since the journal holds relative paths alone.
 */
#include "launcher/update/install.h"

#include <algorithm>

#include "base/text.h"
#include "launcher/jobs/paths.h"

namespace ks::launcher {
namespace {

namespace fs = std::filesystem;

// The mark decides how a line is undone: "replaced" moves the kept file back, "added" deletes the
// new one.
constexpr std::string_view replaced_mark = "replaced", added_mark = "added";

// Looks at the link itself, so a link whose target is gone still counts as present. So does a path
// whose state cannot be read, as its type is then not `not_found`.
bool is_present(const Path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found;
}

// In UTF-8 with "/" between the parts, as the journal and the messages keep them.
std::string slashed(const Path& relative) {
    const std::u8string text = relative.generic_u8string();
    return {text.begin(), text.end()};
}

// Whether `link`'s target, read against the folder that holds the link, stays below `top`.
bool stays_inside(const Path& top, const Path& link) {
    std::error_code error;
    const Path target = fs::read_symlink(link, error);
    if (error || target.is_absolute())
        return false;
    // With top "new/r", a link "new/r/a/l" to "../b" resolves to "new/r/b", which is "b" from top
    // and passes. One to "../../x" resolves to "new/x", which is "../x" and fails. The paths are
    // compared as text, so the target need not exist.
    const Path resolved = (link.parent_path() / target).lexically_normal();
    const Path relative = resolved.lexically_relative(top.lexically_normal());
    return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

Result<Path> checked_release_folder(const Path& unpacked) {
    const std::vector<std::string> names =
        KS_TRY(about(utf8_path(unpacked), list_folder(unpacked)));
    // `names.front()` below needs at least one name.
    if (names.empty())
        return fail("The download is empty");
    const Path top = unpacked / path_of_utf8(names.front());
    // The status is that of the entry itself, so a link to a folder is refused as the release
    // folder.
    std::error_code error;
    // Files at the top have no folder to be installed from; of several folders, taking one would
    // put its files at the repository's top.
    if (names.size() != 1 || fs::symlink_status(top, error).type() != fs::file_type::directory)
        return fail("Cannot read the new files: the download holds no single folder");
    for (auto entry = fs::recursive_directory_iterator(top, error);
         !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
        const fs::file_type type = entry->symlink_status(error).type();
        const std::string name = slashed(entry->path().lexically_relative(unpacked));
        if (type == fs::file_type::symlink && !stays_inside(top, entry->path()))
            return fail("Cannot unpack the download: {} links to a place outside it", name);
        if (type != fs::file_type::symlink && type != fs::file_type::regular &&
            type != fs::file_type::directory)
            return fail("Cannot unpack the download: {} is no file", name);
    }
    // A read error ends the loop just as reaching the end does; this test tells the two apart.
    if (error)
        return fail("Cannot read the new files: {}", error.message());
    return top;
}

Result<> roll_back_install(const Path& destination, const Path& old, const Path& journal) {
    if (!is_present(journal))
        return {};
    const std::string text = KS_TRY(about(utf8_path(journal), read_text(journal)));
    std::vector<std::string_view> lines = split_lines(text);
    // The moves are undone newest first.
    std::ranges::reverse(lines);
    std::string errors;
    for (const std::string_view line : lines) {
        const std::vector<std::string_view> fields = split(line, '\t');
        // A line without exactly two fields, such as an empty one, is passed over.
        if (fields.size() != 2)
            continue;
        const Path rel = path_of_utf8(fields[1]), dest = destination / rel, kept = old / rel;
        std::error_code error;
        // A line may stand for a move that never happened, because it is written first. Then
        // nothing is kept under `old`, and the file at `dest` is still the old one and is left
        // alone.
        if (fields[0] == replaced_mark && is_present(kept)) {
            fs::create_directories(dest.parent_path(), error);
            // A failure is noted and the loop goes on, so that the other files still return.
            if (const Result<> moved = move_path(kept, dest); !moved)
                errors += fmt::format("\nCannot put back {}: {}", fields[1], moved.error());
        } else if (fields[0] == added_mark && is_present(dest)) {
            fs::remove_all(dest, error);
        }
    }
    // Each message starts with a line break; the first one is cut off here.
    if (!errors.empty())
        return fail("{}", errors.substr(1));
    // The journal goes only when nothing failed, so a later call can try the rest again.
    return remove_file(journal);
}

Result<> install_update_files(const Path& source, const Path& destination, const Path& old,
                              const Path& journal) {
    // The list is complete before the first move, because moving files would change the tree while
    // the iterator walks it.
    std::vector<Path> files;
    std::error_code error;
    for (auto entry = fs::recursive_directory_iterator(source, error);
         !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
        const fs::file_status status = entry->symlink_status(error);
        // A link is listed as itself, even when it points to a folder. Folders are not listed, so
        // an empty one is not installed.
        if (!error && (fs::is_symlink(status) || !fs::is_directory(status)))
            files.push_back(entry->path().lexically_relative(source));
    }
    if (error)
        return fail("Cannot read the new files: {}", error.message());
    std::ranges::sort(files);

    std::string record;
    const auto step = [&](const Path& rel) -> Result<> {
        const Path dest = destination / rel;
        const bool present = is_present(dest);
        // The player's settings stay; the release only adds those that are missing.
        if (present && *rel.begin() == "config")
            return {};
        // `record` holds all lines so far, and the journal is rewritten whole for each file.
        record += fmt::format("{}\t{}\n", present ? replaced_mark : added_mark, slashed(rel));
        KS_TRY(about(utf8_path(journal), replace_text(journal, record)));
        std::error_code ignored;
        fs::create_directories(dest.parent_path(), ignored);
        if (present) {
            fs::create_directories((old / rel).parent_path(), ignored);
            if (const Result<> moved = move_path(dest, old / rel); !moved)
                return fail("Cannot replace {}: {}", slashed(rel), moved.error());
        }
        if (const Result<> moved = move_path(source / rel, dest); !moved)
            return fail("Cannot install {}: {}", slashed(rel), moved.error());
        return {};
    };
    for (const Path& rel : files) {
        if (const Result<> done = step(rel); !done) {
            // When the rollback works, the caller gets the install's own error; otherwise it gets
            // both.
            const Result<> back = roll_back_install(destination, old, journal);
            return back ? done : fail("{}; {}", done.error(), back.error());
        }
    }
    fs::remove_all(old, error);
    // There is no journal when no file needed a line, as when each one was a setting that already
    // existed.
    return is_present(journal) ? remove_file(journal) : Result<>();
}

}  // namespace ks::launcher
