/*
 * Answers questions about files and folders and changes them through Win32 calls, with names
 * handed out as UTF-8. Lookups take two routes: status_of opens the entry and so follows links,
 * while own_attributes looks at the entry itself, as the link test and deletion need. Both use
 * means_missing to tell an absent entry, which is an ordinary answer, from a real failure.
 * names_in supplies the sorted names for list_entries, find_name_ignoring_case and remove_tree.
 * FolderLock holds a named mutex from its construction to its destruction.
 */
#include "platform/file_system.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>

#include "base/fnv.h"
#include "base/text.h"
#include "platform/windows/win32.h"

namespace ks::platform {
namespace {

// A name that cannot exist, being malformed or too long, counts as missing just like one that is
// not there. Other errors, such as a denied access, stay failures for the caller to see.
bool means_missing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
           error == ERROR_INVALID_NAME || error == ERROR_BAD_NETPATH ||
           error == ERROR_BAD_PATHNAME || error == ERROR_FILENAME_EXCED_RANGE ||
           error == ERROR_DIRECTORY || error == ERROR_CANT_RESOLVE_FILENAME;
}

// The defaults are the answer for a missing entry. The size stays 0 for a folder.
struct Status {
    EntryKind kind = EntryKind::missing;
    std::uint64_t size = 0;
};

// Follows symbolic links, since the handle is of what a link points to.
Result<Status> status_of(const Path& path) {
    // Asking for the attributes alone, and sharing everything, lets this open files that others
    // are using. Without FILE_FLAG_BACKUP_SEMANTICS a folder could not be opened at all.
    const windows::Handle file(CreateFileW(
        path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION information{};
    if (!file || !GetFileInformationByHandle(file.get(), &information)) {
        const DWORD error = GetLastError();
        if (means_missing(error))
            return Status{};
        return windows::windows_failure(error);
    }
    if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return Status{EntryKind::folder};
    if (information.dwFileAttributes & FILE_ATTRIBUTE_DEVICE)
        return Status{};
    // The system gives the size in two halves: a high part of 1 and a low part of 5 make
    // 4294967301 bytes. Widening before the shift keeps the high part from being lost.
    return Status{EntryKind::file,
                  (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow};
}

// Nothing for what is missing; else whether the entry itself, not what it links to, is a folder.
Result<std::optional<DWORD>> own_attributes(const Path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return attributes;
    if (means_missing(GetLastError()))
        return std::nullopt;
    return windows::windows_failure();
}

// The names in a folder that pass `is_wanted`, in byte order of their UTF-8. A missing folder has
// none.
template <class Predicate>
Result<std::vector<std::string>> names_in(const Path& folder, Predicate is_wanted) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    // FindExInfoBasic leaves out the short alternative names, which nothing here reads.
    const HANDLE search = FindFirstFileExW((folder / L"*").c_str(), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (means_missing(error) || error == ERROR_NO_MORE_FILES)
            return names;
        return windows::windows_failure(error);
    }
    do {
        const std::wstring_view wide = found.cFileName;
        // The folder itself and its parent are listed too; remove_tree would climb out of its tree
        // if they got through.
        if (wide == L"." || wide == L"..")
            continue;
        std::string name = windows::utf8(wide);
        if (is_wanted(std::string_view(name)))
            names.push_back(std::move(name));
    } while (FindNextFileW(search, &found));
    // Read before FindClose, which may change the last error. Any end but ERROR_NO_MORE_FILES
    // means that the listing broke off, and is a failure rather than a shorter list.
    const DWORD error = GetLastError();
    FindClose(search);
    if (error != ERROR_NO_MORE_FILES)
        return windows::windows_failure(error);
    std::ranges::sort(names);
    return names;
}

Result<std::vector<std::string>> names_in(const Path& folder) {
    return names_in(folder, [](std::string_view) { return true; });
}

Path path_of(std::string_view utf8) { return Path(windows::wide(utf8)); }

// The handle is borrowed: it still belongs to the file's descriptor and must not be closed here.
HANDLE handle_of(const File& file) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(file.descriptor()));
}

}  // namespace

Result<EntryKind> entry_kind(const Path& path) { return KS_TRY(status_of(path)).kind; }

Result<std::vector<FolderEntry>> list_entries(const Path& folder) {
    std::vector<FolderEntry> entries;
    for (std::string& name : KS_TRY(names_in(folder))) {
        const Status status = KS_TRY(status_of(folder / path_of(name)));
        // A link whose target is gone, or an entry deleted since the names were read, has no
        // status and is left out.
        if (status.kind != EntryKind::missing)
            entries.push_back({std::move(name), status.kind, status.size});
    }
    return entries;
}

Result<bool> is_symbolic_link(const Path& path) {
    const std::optional<DWORD> attributes = KS_TRY(own_attributes(path));
    // Any reparse point counts, so a junction does as well as a symbolic link. A missing path
    // gives false.
    return attributes && (*attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

Result<std::optional<std::string>> find_name_ignoring_case(const Path& folder,
                                                           std::string_view name) {
    const auto matches = [name](std::string_view other) {
        return equal_ignoring_case(name, other);
    };
    const std::vector<std::string> names = KS_TRY(names_in(folder, matches));
    // A folder that tells case apart can hold several matches; the first in byte order wins, so
    // "README" comes before "Readme".
    return names.empty() ? std::nullopt : std::optional(names.front());
}

std::optional<std::chrono::nanoseconds> write_time(const Path& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return std::nullopt;
    constexpr std::int64_t nanoseconds_per_tick = 100;
    const std::uint64_t ticks = (std::uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) |
                                data.ftLastWriteTime.dwLowDateTime;
    return std::chrono::nanoseconds(static_cast<std::int64_t>(ticks) * nanoseconds_per_tick);
}

std::string failure_note(const std::string& failure) {
    const std::optional<unsigned long> code = ks::windows::error_code_in(failure);
    // A failure text that carries code 5 becomes "Windows error 5"; one without a code is returned
    // unchanged.
    return code ? fmt::format("Windows error {}", *code) : failure;
}

const std::string_view text_line_break = "\r\n";

Result<File> open_for_update(const Path& path) {
    constexpr DWORD shared = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // OPEN_EXISTING never creates the file, and the contents are left as they are.
    windows::Handle handle(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, shared, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle)
        return windows::windows_failure();
    // Until this succeeds the handle is still ours, and the early return closes it.
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle.get()), 0);
    if (descriptor < 0)
        return system_failure();
    static_cast<void>(handle.release());  // the descriptor owns it now
    return File(descriptor);
}

Result<> write_at(const File& file, std::uint64_t offset, ByteView bytes) {
    // WriteFile takes a 32-bit count, so large data goes in pieces: 2.5 GiB is written as 1, 1 and
    // 0.5 GiB, each at its own offset.
    constexpr std::size_t most_at_once = 1 << 30;
    for (std::size_t done = 0; done < bytes.size();) {
        const std::uint64_t at = offset + done;
        OVERLAPPED place{};
        // The position travels with the call instead of coming from the file pointer. Offset
        // 0x100000010 splits into a low half of 0x10 and a high half of 1.
        place.Offset = static_cast<DWORD>(at);
        place.OffsetHigh = static_cast<DWORD>(at >> 32);
        DWORD written = 0;
        const auto size = static_cast<DWORD>(std::min(bytes.size() - done, most_at_once));
        if (!WriteFile(handle_of(file), bytes.data() + done, size, &written, &place))
            return windows::windows_failure();
        // A success that wrote nothing would repeat this loop forever, so it is reported as a full
        // disk.
        if (written == 0)
            return windows::windows_failure(ERROR_DISK_FULL);
        done += written;
    }
    return {};
}

Result<> resize(const File& file, std::int64_t size) {
    // _chsize_s returns its error code directly. A file that grows is filled with zeros.
    if (const errno_t error = _chsize_s(file.descriptor(), size); error != 0)
        return system_failure(error);
    return {};
}

// Windows cannot flush a folder: the names in it reach the disk with the files' own metadata.
Result<> sync_entry(const Path& path) {
    if (KS_TRY(status_of(path)).kind == EntryKind::folder)
        return {};
    // FlushFileBuffers needs a handle with write access, though nothing is written. A missing path
    // is no folder, so it gets here and fails.
    const windows::Handle file(CreateFileW(path.c_str(), GENERIC_WRITE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file || !FlushFileBuffers(file.get()))
        return windows::windows_failure();
    return {};
}

// The system copies across volumes itself, and writes through before it returns.
Result<> move_file(const Path& from, const Path& to) {
    if (!MoveFileExW(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH))
        return windows::windows_failure();
    return {};
}

// A link to a folder is a folder entry of its own, removed without what it links to.
Result<> remove_tree(const Path& path) {
    const std::optional<DWORD> attributes = KS_TRY(own_attributes(path));
    if (!attributes)
        return {};
    // Windows refuses to delete an entry marked read-only. The result is not checked, since a
    // failure shows when the deletion itself is tried.
    if (*attributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesW(path.c_str(), *attributes & ~FILE_ATTRIBUTE_READONLY);
    if (!(*attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        // An entry that someone else deleted in the meantime is as good as removed.
        if (!DeleteFileW(path.c_str()) && !means_missing(GetLastError()))
            return windows::windows_failure();
        return {};
    }
    // Going into a link would delete the contents of the folder it points to. A real folder must
    // be emptied first, because RemoveDirectoryW takes only empty ones.
    if (!(*attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        for (const std::string& name : KS_TRY(names_in(path)))
            KS_TRY(remove_tree(path / path_of(name)));
    }
    if (!RemoveDirectoryW(path.c_str()) && !means_missing(GetLastError()))
        return windows::windows_failure();
    return {};
}

// A named mutex of the session, "ks_save_commit-" and a hash of the folder's full path without
// regard to case, as Windows compares names: one per folder, so that hosts that keep their saves
// apart never wait for one another. The system hands an owned mutex to the next waiter when its
// process ends.
FolderLock::FolderLock(const Path& folder) : held_(-1) {
    std::error_code error;
    // Different spellings of one folder, such as a relative path and a full one, must lead to the
    // same mutex. If the path cannot be resolved, it is used as given.
    const Path full = std::filesystem::weakly_canonical(std::filesystem::absolute(folder), error);
    const std::string name = to_lower(windows::utf8((error ? folder : full).native()));
    // The hash also keeps the path's backslashes out, which a mutex name may not have after its
    // "Local\" prefix.
    const std::wstring mutex_name =
        windows::wide(fmt::format("Local\\ks_save_commit-{:016x}", fnv1a(bytes_of(name))));
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, mutex_name.c_str());
    if (!mutex)
        return;
    const DWORD waited = WaitForSingleObject(mutex, INFINITE);
    // An abandoned mutex is held as well: its last owner ended without releasing it, and the wait
    // has passed it to this thread. After any other result it is not ours, so held_ stays -1 and
    // the destructor does nothing.
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        CloseHandle(mutex);
        return;
    }
    held_ = reinterpret_cast<std::intptr_t>(mutex);
}

// On the thread that took it, as a mutex must be released.
FolderLock::~FolderLock() {
    if (held_ == -1)
        return;
    const auto mutex = reinterpret_cast<HANDLE>(held_);
    // Closing the handle alone would not give up ownership, so the release comes first.
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}

std::uint64_t current_process_id() { return GetCurrentProcessId(); }

bool process_is_alive(std::uint64_t id) {
    // The cast below would cut a larger number down to another process's id: 4294967300 would
    // become 4.
    if (id == 0 || id > MAXDWORD)
        return false;
    const windows::Handle process(
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id)));
    if (!process)
        return GetLastError() == ERROR_ACCESS_DENIED;  // one that belongs to someone else
    // An ended process can still be opened while someone holds a handle to it, so opening it
    // proves nothing and the exit status decides.
    DWORD status = 0;
    return GetExitCodeProcess(process.get(), &status) && status == STILL_ACTIVE;
}

}  // namespace ks::platform
