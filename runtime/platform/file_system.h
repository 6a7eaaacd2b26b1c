// What a file system that keeps its promises needs beyond base/files.h: telling "not there" from
// "cannot tell", writing in place, making changes durable, and keeping other processes out.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.h"

namespace ks::platform {

// Whatever is neither a folder nor a regular file counts as missing.
enum class EntryKind { missing, folder, file };

struct FolderEntry {
    std::string name;
    EntryKind kind;
    std::uint64_t size;  // 0 for a folder
};

// These two follow symbolic links. The files and folders of a listing are in byte order.
Result<EntryKind> entry_kind(const Path& path);
Result<std::vector<FolderEntry>> list_entries(const Path& folder);

Result<bool> is_symbolic_link(const Path& path);

// The first name in `folder`, in byte order, that equals `name` but for the case of ASCII letters.
Result<std::optional<std::string>> find_name_ignoring_case(const Path& folder,
                                                           std::string_view name);

// When the file was last written, in the finest unit that the system keeps (100 ns on Windows),
// from an arbitrary start; nothing when it cannot be examined.
std::optional<std::chrono::nanoseconds> write_time(const Path& path);

// How the console names the failure that `failure` describes: Windows by the error code of the
// system call that failed, which the failure carries, "Windows error 5"; other systems, and a
// failure that no system call has reported, by the text.
std::string failure_note(const std::string& failure);

// What ends each line of a text file that the system's own programs write: a carriage return and
// a line feed on Windows.
extern const std::string_view text_line_break;

// An existing file, for reading and writing. Others may still read, write, rename or delete it.
Result<File> open_for_update(const Path& path);

// Writes all of `bytes` or fails.
Result<> write_at(const File& file, std::uint64_t offset, ByteView bytes);
Result<> resize(const File& file, std::int64_t size);

// Returns once the contents of a file, or the names in a folder, have reached the disk.
Result<> sync_entry(const Path& path);

// Replaces `to` in one step, even if it lies on another file system.
Result<> move_file(const Path& from, const Path& to);

// Removes a file, or a folder with its contents, following no symbolic link. What is already
// missing counts as removed.
Result<> remove_tree(const Path& path);

// Excludes everyone else who locks the same folder, in any process, until the object or its
// process ends. On a file system that has no locks it excludes nobody.
class FolderLock {
public:
    explicit FolderLock(const Path& folder);
    FolderLock(const FolderLock&) = delete;
    ~FolderLock();

private:
    std::intptr_t held_;  // the system's number for what is locked; -1 for nothing
};

std::uint64_t current_process_id();

// False for every number that is no process's, however large.
bool process_is_alive(std::uint64_t id);

}  // namespace ks::platform
