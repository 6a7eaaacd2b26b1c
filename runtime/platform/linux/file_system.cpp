/*
 * Provides file operations over POSIX calls, with errors returned as results. Many queries go
 * through status_of and names_in, which both treat a missing path as an ordinary answer: zeros or
 * an empty list. Listing, lookup without regard to case and tree removal build on these two.
 * Writing and resizing work on open files, and move_file falls back to a copy when a rename cannot
 * cross file systems.
 */
#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <limits>
#include <memory>

#include "base/text.h"

namespace ks::platform {
namespace {

bool means_missing(int error) {
    return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG || error == ELOOP;
}

// All zeros for what is missing.
Result<struct stat> status_of(const Path& path, int flags = 0) {
    struct stat status{};
    if (::fstatat(AT_FDCWD, path.c_str(), &status, flags) != 0 && !means_missing(errno))
        return system_failure();
    return status;
}

// The zeros from status_of match neither test and so come out as missing, as do devices, pipes and
// sockets.
EntryKind kind_of(const struct stat& status) {
    return S_ISDIR(status.st_mode)   ? EntryKind::folder
           : S_ISREG(status.st_mode) ? EntryKind::file
                                     : EntryKind::missing;
}

// The names in a folder that pass `is_wanted`, in byte order. A missing folder has none.
template <class Predicate>
Result<std::vector<std::string>> names_in(const Path& folder, Predicate is_wanted) {
    std::vector<std::string> names;
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), ::closedir);
    if (!listing && means_missing(errno))
        return names;
    if (!listing)
        return system_failure();
    // readdir returns null both at the end and on an error, so errno is cleared before each call
    // to tell the two apart afterwards.
    while (const dirent* entry = (errno = 0, ::readdir(listing.get()))) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != ".." && is_wanted(name))
            names.emplace_back(name);
    }
    if (errno != 0)
        return system_failure();
    std::ranges::sort(names);
    return names;
}

Result<std::vector<std::string>> names_in(const Path& folder) {
    return names_in(folder, [](std::string_view) { return true; });
}

}  // namespace

Result<EntryKind> entry_kind(const Path& path) { return kind_of(KS_TRY(status_of(path))); }

Result<std::vector<FolderEntry>> list_entries(const Path& folder) {
    std::vector<FolderEntry> entries;
    for (std::string& name : KS_TRY(names_in(folder))) {
        // Links are followed, so a link to a file is listed as a file. A dangling link, or an
        // entry deleted since the names were read, comes back as zeros and is left out.
        const struct stat status = KS_TRY(status_of(folder / name));
        const EntryKind kind = kind_of(status);
        const std::uint64_t size = kind == EntryKind::file ? status.st_size : 0;
        if (kind != EntryKind::missing)
            entries.push_back({std::move(name), kind, size});
    }
    return entries;
}

Result<bool> is_symbolic_link(const Path& path) {
    const struct stat status = KS_TRY(status_of(path, AT_SYMLINK_NOFOLLOW));
    return S_ISLNK(status.st_mode);
}

Result<std::optional<std::string>> find_name_ignoring_case(const Path& folder,
                                                           std::string_view name) {
    const auto matches = [name](std::string_view other) {
        return equal_ignoring_case(name, other);
    };
    const std::vector<std::string> names = KS_TRY(names_in(folder, matches));
    // Several names may differ in case only; byte order decides, so "Save" wins over "save".
    return names.empty() ? std::nullopt : std::optional(names.front());
}

std::optional<std::chrono::nanoseconds> write_time(const Path& path) {
    struct stat status;
    if (::stat(path.c_str(), &status) != 0)
        return std::nullopt;
    return std::chrono::seconds(status.st_mtim.tv_sec) +
           std::chrono::nanoseconds(status.st_mtim.tv_nsec);
}

std::string failure_note(const std::string& failure) { return failure; }

const std::string_view text_line_break = "\n";

Result<File> open_for_update(const Path& path) {
    const int descriptor = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (descriptor < 0)
        return system_failure();
    return File(descriptor);
}

Result<> write_at(const File& file, std::uint64_t offset, ByteView bytes) {
    // pwrite may take only part of the bytes, so each pass goes on from where the last one
    // stopped: if 60 of 100 bytes are written, the other 40 go to offset + 60.
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t written =
            ::pwrite(file.descriptor(), bytes.data() + done, bytes.size() - done, offset + done);
        if (written > 0)
            done += written;
        else if (written == 0 || errno != EINTR)
            return system_failure(written == 0 ? ENOSPC : errno);
    }
    return {};
}

Result<> resize(const File& file, std::int64_t size) {
    if (::ftruncate(file.descriptor(), size) != 0)
        return system_failure();
    return {};
}

Result<> sync_entry(const Path& path) {
    const File entry = KS_TRY(File::open(path));
    // EINVAL: this file system cannot flush a folder, so there is nothing to wait for.
    if (::fsync(entry.descriptor()) != 0 && errno != EINVAL)
        return system_failure();
    return {};
}

Result<> move_file(const Path& from, const Path& to) {
    if (::rename(from.c_str(), to.c_str()) == 0)
        return {};
    if (errno != EXDEV)
        return system_failure();
    // Across file systems the file is copied. The source goes last, after the target's folder is
    // flushed, so a failure before then leaves the source in place.
    KS_TRY(replace_file(to, KS_TRY(read_file(from))));
    KS_TRY(sync_entry(to.parent_path()));
    return remove_file(from);
}

Result<> remove_tree(const Path& path) {
    // Links are not followed: a link to a folder goes to remove_file instead of being walked,
    // which spares the contents of the folder it points to.
    const struct stat status = KS_TRY(status_of(path, AT_SYMLINK_NOFOLLOW));
    // A mode of 0 means nothing is there, which counts as done.
    if (!S_ISDIR(status.st_mode))
        return status.st_mode == 0 ? Result<>() : remove_file(path);
    for (const std::string& name : KS_TRY(names_in(path)))
        KS_TRY(remove_tree(path / name));
    if (::rmdir(path.c_str()) != 0)
        return system_failure();
    return {};
}

FolderLock::FolderLock(const Path& folder)
    : held_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    // flock waits for the present holder; a signal can cut that wait short, and then it starts
    // over.
    while (held_ >= 0 && ::flock(static_cast<int>(held_), LOCK_EX) != 0 && errno == EINTR) {
    }
}

FolderLock::~FolderLock() {
    if (held_ >= 0)
        ::close(static_cast<int>(held_));
}

std::uint64_t current_process_id() { return ::getpid(); }

bool process_is_alive(std::uint64_t id) {
    // To kill, 0 and the negative numbers stand for groups of processes.
    if (id == 0 || id > std::numeric_limits<pid_t>::max())
        return false;
    // Signal 0 is not delivered, only checked; EPERM means the process exists but this one may not
    // signal it.
    return ::kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM;
}

}  // namespace ks::platform
