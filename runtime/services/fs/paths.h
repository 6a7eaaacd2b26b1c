// Guest paths ("rom:/data/a.bin"), and finding what they name below a host folder.
#pragma once

#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "services/fs/results.h"

namespace ks::fs {

using platform::EntryKind;

// Names joined by "/", none of them empty, "." or "..". The root is the empty path.
using RelativePath = std::string;

// Takes "/" and "\" as separators. A path that leaves its root, or has a control character, is
// not found.
Outcome<RelativePath> normalise(std::string_view path);

RelativePath join(std::string_view folder, std::string_view name);
std::string_view parent_of(std::string_view path);
std::string_view name_of(std::string_view path);

// The host path of `path` below `root`: `root` with a final separator for the root. Joined as
// paths, since a path from plain text is in the system's code page on Windows, which spells few
// of the names that UTF-8 can.
Path below(const Path& root, std::string_view path);

// Whether `path` is `folder` or lies below it, without regard to case.
bool lies_under(std::string_view path, std::string_view folder);

struct Found {
    EntryKind kind = EntryKind::missing;
    RelativePath spelling;  // as it is on the disk
    Path host_path;

    explicit operator bool() const { return kind != EntryKind::missing; }
};

// Looks for each name exactly, and then without regard to case.
Outcome<Found> find_below(const Path& root, std::string_view path);

}  // namespace ks::fs
