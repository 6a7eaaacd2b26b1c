/*
 * Serves read-only files from a stack of host folders: the mods in their list order, then the
 * game's own folder. A lookup asks the index which mods may hold the path, searches just those and
 * takes the first hit; typing and opening an entry both rest on it. Listing gathers a directory
 * from the layers in the same order. The cache size is worked out apart from this, by walking the
 * folders and adding up table sizes.
 */
#include "services/fs/rom_volume.h"

#include <algorithm>

#include "base/text.h"
#include "core/trace.h"
#include "games/orrin/runtime/file_facts.h"
#include "services/fs/button_prompts.h"

namespace ks::fs {
namespace {

// One of the two hash tables of a romfs image, for its directories or for its files.
class NameTable {
public:
    explicit NameTable(std::uint64_t record_size) : record_size_(record_size) {}

    // A record is its fixed part plus the name padded to four bytes. A file "a.bin" takes 32 + 8 =
    // 40 bytes; alone in its table it gets three buckets, so bytes() gives 40 + 12 = 52.
    void add(std::string_view name) {
        ++count_;
        record_bytes_ += record_size_ + align_up(name.size(), word_size);
    }

    std::uint32_t count() const { return count_; }
    std::uint64_t bytes() const { return record_bytes_ + word_size * bucket_count(); }

private:
    static constexpr std::size_t word_size = 4;

    // Small counts are made odd and at least 3: 0 gives 3 and 4 gives 5. Above 18 the count rises
    // until none of the small primes divides it: 20, 21 and 22 fail, so 20 names get 23 buckets.
    std::uint32_t bucket_count() const {
        constexpr std::uint32_t fewest = 3, largest_small_table = 18;
        constexpr std::uint32_t small_primes[] = {2, 3, 5, 7, 11, 13, 17};
        if (count_ <= largest_small_table)
            return std::max(count_ | 1, fewest);
        std::uint32_t buckets = count_;
        while (std::ranges::any_of(small_primes, [&](auto prime) { return buckets % prime == 0; }))
            ++buckets;
        return buckets;
    }

    std::uint64_t record_size_;
    std::uint32_t count_ = 0;
    std::uint64_t record_bytes_ = 0;
};

constexpr std::uint64_t directory_record_size = 24;
constexpr std::uint64_t file_record_size = 32;

// A folder that cannot be listed counts as empty. The starting folder itself is not counted, which
// is why cache_size adds the root.
void count_tree(const Path& folder, NameTable& directories, NameTable& files) {
    for (const platform::FolderEntry& entry : platform::list_entries(folder).value_or(Listing())) {
        (entry.kind == EntryKind::file ? files : directories).add(entry.name);
        if (entry.kind == EntryKind::folder)
            count_tree(below(folder, entry.name), directories, files);
    }
}

std::vector<ReadPatch> patches_for(const File& file, const RelativePath& path) {
    if (!to_lower(path).ends_with(orrin::archive_suffix))
        return {};
    std::vector<ReadPatch> patches = face_button_patches(file);
    if (!patches.empty())
        core::buffered_printf(
            "romfs mods: %s: the pictures of A and B, and of X and Y, change places\n", path);
    return patches;
}

}  // namespace

std::uint64_t RomVolume::mods_that_may_hold(const RelativePath& path) const {
    return mods_.empty() ? 0 : index_->mods_that_may_hold(to_lower(path));
}

Outcome<RomVolume::Source> RomVolume::find(const RelativePath& path) const {
    const std::uint64_t candidates = mods_that_may_hold(path);
    for (std::size_t number = 0; number < mods_.size(); ++number) {
        // A set bit says only that the mod may hold the path, so find_below still decides. With
        // candidates 0b101, mods 0 and 2 are searched and mod 1 is passed over.
        if (!(candidates >> number & 1))
            continue;
        if (Found found = FS_TRY(find_below(mods_[number].folder, path)))
            return Source{std::move(found), &mods_[number]};
    }
    if (Found found = FS_TRY(find_below(folder_, path)))
        return Source{std::move(found), nullptr};
    return path_not_found;
}

Outcome<EntryType> RomVolume::entry_type(const RelativePath& path) {
    return type_of(FS_TRY(find(path)).found.kind);
}

Outcome<Listing> RomVolume::list(const RelativePath& path) {
    // The topmost entry decides: a mod's file hides a directory of the same path in the layers
    // beneath it.
    if (FS_TRY(entry_type(path)) != EntryType::directory)
        return path_not_found;
    Listing listing;
    const std::uint64_t candidates = mods_that_may_hold(path);
    for (std::size_t number = 0; number < mods_.size(); ++number) {
        if (candidates >> number & 1)
            FS_TRY(add_layer(listing, FS_TRY(find_below(mods_[number].folder, path))));
    }
    FS_TRY(add_layer(listing, FS_TRY(find_below(folder_, path))));
    return listing;
}

Outcome<Opened> RomVolume::open(const RelativePath& path, int mode) {
    if (mode & mode_write)
        return read_only_mount;
    const auto [found, mod] = FS_TRY(find(path));
    if (found.kind != EntryKind::file)
        return path_not_found;
    Result<File> file = File::open(found.host_path);
    // A file that was found but cannot be opened is reported as missing, too.
    if (!file)
        return path_not_found;
    std::vector<ReadPatch> patches;
    if (mod && mod->swaps_face_buttons)
        patches = patches_for(*file, found.spelling);
    return Opened{.file = std::make_shared<OpenFile>(*std::move(file), mode, std::move(patches)),
                  .mod_file = mod ? found.host_path : Path()};
}

std::uint64_t RomVolume::cache_size() const {
    NameTable directories(directory_record_size), files(file_record_size);
    directories.add("");
    count_tree(folder_, directories, files);
    // An entry that several layers hold is counted once for each of them.
    for (const RomfsMod& mod : mods_)
        count_tree(mod.folder, directories, files);
    const std::uint64_t size = directories.bytes() + files.bytes();
    core::trace_printf("     fs QueryMountRomCacheSize: %u directories, %u files -> %llu bytes\n",
                       directories.count(), files.count(), size);
    return size;
}

}  // namespace ks::fs
