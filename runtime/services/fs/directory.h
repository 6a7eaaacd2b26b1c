// Listings of directories, of which several host folders may each hold a part.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "services/fs/paths.h"

namespace ks::fs {

enum class EntryType : std::uint32_t { directory, file };

inline EntryType type_of(EntryKind kind) {
    return kind == EntryKind::folder ? EntryType::directory : EntryType::file;
}

// nn::fs::DirectoryEntry.
struct DirectoryEntry {
    char name[769];
    std::uint8_t padding[3];
    EntryType type;
    std::int64_t size;
};
static_assert(sizeof(DirectoryEntry) == 0x310);

enum ListMode : int { with_directories = 1, with_files = 2, with_all = 3 };

using Listing = std::vector<platform::FolderEntry>;

// Without regard to case.
void sort_by_name(Listing& listing);

// Adds the entries of `folder`, if it is one, whose names `listing` does not have in any case.
Outcome<> add_layer(Listing& listing, const Found& folder);

// A directory as it was when the game opened it, sorted by name.
class OpenDirectory {
public:
    OpenDirectory(Listing listing, int mode);

    std::size_t entry_count() const { return entries_.size(); }

    // Fills `out` with the next entries and returns how many there were.
    std::size_t read(std::span<DirectoryEntry> out);

private:
    Listing entries_;
    std::size_t position_ = 0;
};

}  // namespace ks::fs
