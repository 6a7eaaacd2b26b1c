/*
 * Brings guest paths into one form and finds what they name on the disk. The other functions
 * expect the form that normalise returns, with "/" between names and none at either end.
 * find_below tries the whole path as it is spelled before it goes name by name.
 */
#include "services/fs/paths.h"

#include <algorithm>

#include "base/text.h"

namespace ks::fs {
namespace {

// Unsigned, so that the bytes of UTF-8 names from 0x80 up do not compare as less than a space.
bool is_control_character(unsigned char c) { return c < ' ' || c == '\x7F'; }

Outcome<Found> find_exactly(const Path& root, std::string_view path) {
    Path host_path = path.empty() ? root : below(root, path);
    const EntryKind kind = FS_TRY(on_host(platform::entry_kind(host_path)));
    return Found{kind, RelativePath(path), std::move(host_path)};
}

}  // namespace

Outcome<RelativePath> normalise(std::string_view path) {
    if (std::ranges::any_of(path, is_control_character))
        return path_not_found;
    const std::string with_slashes = replace_all(path, "\\", "/");
    RelativePath normal;
    for (const std::string_view name : split(with_slashes, '/')) {
        // "a/../b" becomes "b", but "a/../../b" is refused at the second "..", where nothing is
        // left to go up from.
        if (name == ".." && normal.empty())
            return path_not_found;
        if (name == "..")
            normal.resize(parent_of(normal).size());
        else if (!name.empty() && name != ".")
            normal.append(normal.empty() ? "" : "/").append(name);
    }
    return normal;
}

RelativePath join(std::string_view folder, std::string_view name) {
    return folder.empty() ? RelativePath(name) : fmt::format("{}/{}", folder, name);
}

std::string_view parent_of(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return path.substr(0, slash == path.npos ? 0 : slash);
}

// Without a slash rfind gives npos, and adding 1 wraps to 0: the whole path is the name.
std::string_view name_of(std::string_view path) { return path.substr(path.rfind('/') + 1); }

Path below(const Path& root, std::string_view path) { return root / path_of(path); }

bool lies_under(std::string_view path, std::string_view folder) {
    // The separator is checked so that "data2/x" does not count as lying under "data".
    return equal_ignoring_case(path.substr(0, folder.size()), folder) &&
           (path.size() == folder.size() || path[folder.size()] == '/');
}

Outcome<Found> find_below(const Path& root, std::string_view path) {
    Found exact = FS_TRY(find_exactly(root, path));
    if (exact || path.empty())
        return exact;

    Found found = FS_TRY(find_exactly(root, ""));
    for (const std::string_view name : split(path, '/')) {
        if (found.kind != EntryKind::folder)
            return Found();
        // Goes on from the spelling found so far. For "data/a.bin" with "Data/A.bin" on the disk,
        // "Data" is found first, then "Data/a.bin" misses and "Data/A.bin" is taken.
        Found next = FS_TRY(find_exactly(root, join(found.spelling, name)));
        if (!next) {
            if (const auto other =
                    FS_TRY(on_host(platform::find_name_ignoring_case(found.host_path, name))))
                next = FS_TRY(find_exactly(root, join(found.spelling, *other)));
        }
        // A name that is missing in both ways ends the search at the next round, or is returned as
        // missing if it was the last.
        found = std::move(next);
    }
    return found;
}

}  // namespace ks::fs
