// The game's mounts and open handles, and its calls by guest path. Safe from any thread.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>

#include "services/fs/handle_table.h"
#include "services/fs/rom_volume.h"

namespace ks::fs {

// Separate types let close be overloaded and keep one kind of handle out of the other's table at
// compile time. Zero is none, which no table gives out.
enum class FileHandle : std::uint64_t { none };
enum class DirectoryHandle : std::uint64_t { none };

// Joins the mounts, the volumes and the handle tables. mutex_ covers only the mounts; each handle
// table has a lock of its own, and the settings, the hooks and the rom pointer do not change after
// construction.
class FileSystem {
public:
    // Creates the user-data folder and finds the mods.
    explicit FileSystem(const Settings& settings, const Hooks& hooks = {});

    const Settings& settings() const { return settings_; }
    std::uint64_t rom_cache_size() const { return rom_->cache_size(); }

    Path save_folder() const { return settings_.user_data / "save"; }
    Outcome<> ensure_save_data() const { return on_host(make_folders(save_folder())); }
    // Asks the host each time, so a folder made by ensure_save_data counts at once.
    bool has_save_data() const { return is_folder(save_folder()); }

    Outcome<> mount_rom(std::string_view name);
    Outcome<> mount_save_data(std::string_view name);
    Outcome<> mount_host_folder(std::string_view name, const Path& folder);  // as save data
    Outcome<> commit(std::string_view name);
    void unmount(std::string_view name);

    Outcome<EntryType> entry_type(std::string_view path);
    Outcome<> create_file(std::string_view path, std::int64_t size);
    Outcome<> create_directory(std::string_view path);
    Outcome<> delete_file(std::string_view path);
    Outcome<> delete_directory(std::string_view path);

    Outcome<FileHandle> open_file(std::string_view path, int mode);
    // Gives a shared pointer, so a file that is being read survives a close from another thread.
    auto file(FileHandle handle) const { return files_.find(handle); }
    // A handle that is not in the table is ignored.
    void close(FileHandle handle) { files_.remove(handle); }

    Outcome<DirectoryHandle> open_directory(std::string_view path, int mode);
    auto directory(DirectoryHandle handle) const { return directories_.find(handle); }
    void close(DirectoryHandle handle) { directories_.remove(handle); }

private:
    // writable_folder is empty for a rom mount; for a host folder it is the key by which a second
    // name finds the same volume.
    struct Mount {
        std::shared_ptr<Volume> volume;
        Path writable_folder{};
    };

    // Owns a share of the volume, so a call under way can finish with it after its mount name is
    // gone.
    struct Target {
        std::shared_ptr<Volume> volume;
        RelativePath path;
    };

    Outcome<> check_new_name(std::string_view name) const;  // needs the lock
    Outcome<std::shared_ptr<Volume>> volume_named(std::string_view name);
    Outcome<Target> resolve(std::string_view path);
    Outcome<Opened> open_in_volume(std::string_view path, int mode);
    void log_open(std::string_view path, int mode, const Outcome<Opened>& opened);

    // Far apart, so that no handle of one kind passes for the other.
    static constexpr std::uint64_t first_file_handle = 1 << 20;
    // File handles count up from 1048576 and would need about 281 trillion opens to reach this.
    static constexpr std::uint64_t first_directory_handle = 1ULL << 48;

    const Settings settings_;
    const Hooks hooks_;
    const std::shared_ptr<RomVolume> rom_;

    std::mutex mutex_;
    // The transparent comparison lets a string_view be looked up without building a string.
    std::map<std::string, Mount, std::less<>> mounts_;

    HandleTable<FileHandle, OpenFile> files_{first_file_handle};
    HandleTable<DirectoryHandle, OpenDirectory> directories_{first_directory_handle};
    // Atomic because log_open runs without the lock.
    std::atomic<std::uint64_t> opens_ = 0;
};

}  // namespace ks::fs
