/*
 * Merges the entries of several host folders into one listing, then hands them to the game in
 * portions. Layers must be added in order of precedence, because a name already in the listing
 * keeps its entry. OpenDirectory filters and sorts its own copy once, after which reading only
 * moves a position forward.
 */
#include "services/fs/directory.h"

#include <algorithm>
#include <unordered_set>

#include "base/text.h"
#include "base/utf8.h"

namespace ks::fs {

void sort_by_name(Listing& listing) {
    std::ranges::sort(listing, {}, [](const platform::FolderEntry& entry) {
        // The exact name breaks ties between names that differ only in case, which keeps the order
        // fixed.
        return std::pair(to_lower(entry.name), std::string_view(entry.name));
    });
}

Outcome<> add_layer(Listing& listing, const Found& folder) {
    if (folder.kind != EntryKind::folder)
        return {};
    std::unordered_set<std::string> taken;
    for (const platform::FolderEntry& entry : listing)
        taken.insert(to_lower(entry.name));
    for (platform::FolderEntry& entry : FS_TRY(on_host(platform::list_entries(folder.host_path)))) {
        if (!taken.contains(to_lower(entry.name)))
            listing.push_back(std::move(entry));
    }
    return {};
}

OpenDirectory::OpenDirectory(Listing listing, int mode) : entries_(std::move(listing)) {
    std::erase_if(entries_, [mode](const platform::FolderEntry& entry) {
        // With mode 2 a folder gives 2 & 1 = 0 and is dropped, while a file gives 2 & 2 and stays.
        const int wanted_by = entry.kind == EntryKind::folder ? with_directories : with_files;
        return !(mode & wanted_by) || !is_valid_utf8(entry.name);
    });
    sort_by_name(entries_);
}

std::size_t OpenDirectory::read(std::span<DirectoryEntry> out) {
    // After the last entry the count is 0, which tells the caller that the listing is at its end.
    const std::size_t count = std::min(out.size(), entries_.size() - position_);
    for (DirectoryEntry& filled : out.first(count)) {
        const platform::FolderEntry& entry = entries_[position_++];
        // The assignment also zeroes the name, so copying at most 768 bytes into the 769 leaves a
        // terminator; longer names are cut.
        filled = {.type = type_of(entry.kind), .size = static_cast<std::int64_t>(entry.size)};
        entry.name.copy(filled.name, sizeof filled.name - 1);
    }
    return count;
}

}  // namespace ks::fs
