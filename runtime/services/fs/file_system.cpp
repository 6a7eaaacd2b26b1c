/*
 * Carries out the game's file calls on paths of the form "mount:/inside". The part before the
 * colon finds a volume under the lock, the rest is normalised, and the volume does the work after
 * the lock is released. Opened files and directories go into handle tables, where a file's row
 * also keeps its mount name so that unmounting can drop it. Names mounted on the same writable
 * folder share one volume, which is unmounted when the last of them goes.
 */
#include "services/fs/file_system.h"

#include <algorithm>

#include "core/trace.h"
#include "services/fs/journal.h"
#include "services/fs/save_volume.h"

namespace ks::fs {
namespace {

using core::trace_printf;

constexpr std::size_t most_mounts = 8;
constexpr std::size_t longest_mount_name = 15;
// After this many opens, only failures and files that come from a mod are still traced.
constexpr std::uint64_t traced_opens = 200;

// Without a colon this gives back the whole path, so resolve tests for the colon first.
std::string_view mount_name_in(std::string_view path) { return path.substr(0, path.find(':')); }

}  // namespace

FileSystem::FileSystem(const Settings& settings, const Hooks& hooks)
    : settings_(settings),
      hooks_(hooks),
      rom_(std::make_shared<RomVolume>(settings.romfs, find_romfs_mods(settings, hooks))) {
    // A failure here does not stop the construction.
    std::ignore = make_folders(settings.user_data);
}

Outcome<> FileSystem::check_new_name(std::string_view name) const {
    // Tested before the limits, so a name in use answers mount_name_exists even when the table is
    // full.
    if (mounts_.contains(name))
        return mount_name_exists;
    if (name.empty() || name.size() > longest_mount_name || mounts_.size() == most_mounts)
        return host_failure;
    return {};
}

Outcome<> FileSystem::mount_rom(std::string_view name) {
    const std::scoped_lock lock(mutex_);
    const Outcome<> outcome = check_new_name(name);
    // Every rom mount shares rom_ and leaves the writable folder empty.
    if (outcome)
        mounts_.emplace(name, Mount{rom_});
    trace_printf("     fs mount rom \"%s\" -> %s (%x)\n", name, rom_->folder(), code_of(outcome));
    return outcome;
}

Outcome<> FileSystem::mount_host_folder(std::string_view name, const Path& folder) {
    // Held until the volume is in the map; otherwise two threads could both miss the folder in the
    // search and each mount a volume on it.
    const std::scoped_lock lock(mutex_);
    FS_TRY(check_new_name(name));
    // Two names for one folder share its working folder, and so its volume.
    for (const auto& [other_name, mount] : mounts_) {
        if (mount.writable_folder == folder) {
            // Copies the shared pointer, not the volume. This is why unmount has to look for other
            // names before it unmounts the volume.
            mounts_.emplace(name, mount);
            return {};
        }
    }
    const auto volume = SaveVolume::mount(folder);
    if (!volume) {
        core::buffered_printf("nn::fs: %s cannot be mounted: %s\n", folder, volume.error());
        return host_failure;
    }
    mounts_.emplace(name, Mount{*volume, folder});
    return {};
}

Outcome<> FileSystem::mount_save_data(std::string_view name) {
    if (!has_save_data()) {
        trace_printf(
            "     fs mount save data \"%s\": no save data (EnsureSaveData was not called)\n", name);
        return no_save_data;
    }
    const Outcome<> outcome = mount_host_folder(name, save_folder());
    trace_printf("     fs mount save data \"%s\" -> %s, journal working folder %s (%x)\n", name,
                 save_folder(), working_folder_of(save_folder()), code_of(outcome));
    return outcome;
}

void FileSystem::unmount(std::string_view name) {
    const std::scoped_lock lock(mutex_);
    const auto mount = mounts_.find(name);
    if (mount == mounts_.end())
        return trace_printf("     fs unmount \"%s\": not mounted\n", name);
    // The file handles go before the volume is unmounted. Directory handles stay valid, since they
    // hold a finished listing and no volume. The file table's own lock is taken inside mutex_
    // here, so code that holds a table's lock must not ask for mutex_.
    files_.remove_all_of(name);
    // Taking the row out of the map first keeps this mount from counting itself in the search
    // below, while the local pointer keeps the volume alive for its unmount.
    const std::shared_ptr<Volume> volume = mounts_.extract(mount).mapped().volume;
    if (std::ranges::none_of(mounts_, [&](auto& other) { return other.second.volume == volume; }))
        volume->unmount();
    trace_printf("     fs unmount \"%s\"\n", name);
}

Outcome<std::shared_ptr<Volume>> FileSystem::volume_named(std::string_view name) {
    const std::scoped_lock lock(mutex_);
    const auto mount = mounts_.find(name);
    if (mount == mounts_.end())
        return not_mounted;
    // Returns a shared pointer, so the volume outlives an unmount by another thread and can work
    // without the lock.
    return mount->second.volume;
}

Outcome<FileSystem::Target> FileSystem::resolve(std::string_view path) {
    if (!path.contains(':'))
        return not_mounted;
    const std::string_view name = mount_name_in(path);
    std::shared_ptr<Volume> volume = FS_TRY(volume_named(name));
    // Skips the name and its colon: for "save:/a/b" the name has 4 characters and "/a/b", from
    // position 5, is normalised.
    RelativePath inside = FS_TRY(normalise(path.substr(name.size() + 1)));
    return Target{std::move(volume), std::move(inside)};
}

Outcome<> FileSystem::commit(std::string_view name) {
    return FS_TRY(volume_named(name))->commit(name);
}

Outcome<EntryType> FileSystem::entry_type(std::string_view path) {
    const Target target = FS_TRY(resolve(path));
    return target.volume->entry_type(target.path);
}

Outcome<> FileSystem::create_file(std::string_view path, std::int64_t size) {
    const Target target = FS_TRY(resolve(path));
    return target.volume->create_file(target.path, size);
}

Outcome<> FileSystem::create_directory(std::string_view path) {
    const Target target = FS_TRY(resolve(path));
    return target.volume->create_directory(target.path);
}

Outcome<> FileSystem::delete_file(std::string_view path) {
    const Target target = FS_TRY(resolve(path));
    return target.volume->delete_file(target.path);
}

Outcome<> FileSystem::delete_directory(std::string_view path) {
    const Target target = FS_TRY(resolve(path));
    return target.volume->delete_directory(target.path);
}

Outcome<Opened> FileSystem::open_in_volume(std::string_view path, int mode) {
    const Target target = FS_TRY(resolve(path));
    return target.volume->open(target.path, mode);
}

void FileSystem::log_open(std::string_view path, int mode, const Outcome<Opened>& opened) {
    const char* const answer = opened ? "ok" : "NOT FOUND";
    const std::string mod_file = opened ? text_of(opened->mod_file) : "";
    // The counter stands first in the condition so that every open advances it, including those
    // traced for another reason.
    if (opens_++ < traced_opens || !opened || !mod_file.empty())
        trace_printf("     fs open \"%s\" mode %d -> %s%s%s\n", path, mode,
                     opened == not_mounted ? "NOT MOUNTED" : answer,
                     mod_file.empty() ? "" : ", from the romfs mod ", mod_file);
    if (settings_.log)
        core::buffered_printf("fslog: open \"%s\" mode %d -> %s\n", path, mode, answer);
}

Outcome<FileHandle> FileSystem::open_file(std::string_view path, int mode) {
    Outcome<Opened> outcome = open_in_volume(path, mode);
    // Logged before FS_TRY, which leaves the function on a failure, so that failed opens are
    // recorded too.
    log_open(path, mode, outcome);
    Opened opened = FS_TRY(std::move(outcome));
    if (opened.loads_saved_game)
        hooks_.achievements_save_loaded();
    // The mount name is stored with the file because unmount removes handles by it.
    return files_.add(std::move(opened.file), mount_name_in(path));
}

Outcome<DirectoryHandle> FileSystem::open_directory(std::string_view path, int mode) {
    const Target target = FS_TRY(resolve(path));
    Listing listing = FS_TRY(target.volume->list(target.path));
    // The mode is applied in the constructor, so the count traced below covers only the entries
    // that the game asked for.
    auto directory = std::make_shared<OpenDirectory>(std::move(listing), mode);
    trace_printf("     fs OpenDirectory \"%s\" mode %d -> %d entries\n", path, mode,
                 directory->entry_count());
    return directories_.add(std::move(directory));
}

}  // namespace ks::fs
