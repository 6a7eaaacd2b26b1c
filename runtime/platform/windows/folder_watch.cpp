// ReadDirectoryChangesW notes the changes of a folder from the moment it is first asked until the
// next read, so a read is always pending; taking the events collects those that completed.
#include "platform/folder_watch.h"

#include <array>
#include <cstring>
#include <list>

#include "platform/windows/win32.h"

namespace ks::platform {
namespace {

constexpr DWORD arrivals = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME;

// A folder stays the same file, with the same number on its volume, whatever it is called.
struct Identity {
    DWORD volume;
    std::uint64_t index;

    bool operator==(const Identity&) const = default;
};

struct Watched {
    FolderWatch::Id id;
    Identity identity;
    Path path;
    windows::Handle folder;
    OVERLAPPED pending{};
    alignas(DWORD) std::array<std::uint8_t, 64 << 10> notes;

    bool ask() {
        pending = {};
        return ReadDirectoryChangesW(folder.get(), notes.data(), notes.size(), FALSE, arrivals,
                                     nullptr, &pending, nullptr);
    }
};

void read_notes(const Watched& watched, DWORD length, std::vector<FolderWatch::Event>& events) {
    using Event = FolderWatch::Event;
    // A note is as long as its name: one of a short name is shorter than the structure.
    constexpr std::size_t name_offset = offsetof(FILE_NOTIFY_INFORMATION, FileName);
    for (DWORD at = 0; at + name_offset <= length;) {
        FILE_NOTIFY_INFORMATION note{};
        std::memcpy(&note, watched.notes.data() + at, name_offset);
        const std::size_t name_at = at + name_offset;
        std::wstring name(note.FileNameLength / sizeof(wchar_t), L'\0');
        if (name_at + note.FileNameLength <= length)
            std::memcpy(name.data(), watched.notes.data() + name_at, note.FileNameLength);
        if (note.Action == FILE_ACTION_ADDED || note.Action == FILE_ACTION_RENAMED_NEW_NAME) {
            const DWORD attributes = GetFileAttributesW((watched.path / name).c_str());
            events.push_back({.kind = Event::Kind::appeared,
                              .folder = watched.id,
                              .name = windows::utf8(name),
                              .is_folder = attributes != INVALID_FILE_ATTRIBUTES &&
                                           (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
        }
        if (note.NextEntryOffset == 0)
            break;
        at += note.NextEntryOffset;
    }
}

}  // namespace

struct FolderWatch::Native {
    std::list<Watched> folders;  // in place: the system writes into their notes
    Id next_id = 1;
};

FolderWatch::FolderWatch(std::unique_ptr<Native> native) : native_(std::move(native)) {}
FolderWatch::FolderWatch(FolderWatch&&) noexcept = default;
FolderWatch& FolderWatch::operator=(FolderWatch&&) noexcept = default;

// A read still pending writes into its notes: it is cancelled and waited for first.
FolderWatch::~FolderWatch() {
    if (!native_)
        return;
    for (Watched& watched : native_->folders) {
        DWORD length = 0;
        if (CancelIoEx(watched.folder.get(), &watched.pending) || GetLastError() != ERROR_NOT_FOUND)
            GetOverlappedResult(watched.folder.get(), &watched.pending, &length, TRUE);
    }
}

Result<FolderWatch> FolderWatch::create() { return FolderWatch(std::make_unique<Native>()); }

Result<FolderWatch::Id> FolderWatch::watch(const Path& folder) {
    windows::Handle handle(CreateFileW(
        folder.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr));
    BY_HANDLE_FILE_INFORMATION information{};
    if (!handle || !GetFileInformationByHandle(handle.get(), &information))
        return windows::windows_failure();
    if (!(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return windows::windows_failure(ERROR_DIRECTORY);
    const Identity identity{
        information.dwVolumeSerialNumber,
        (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
    for (const Watched& watched : native_->folders)
        if (watched.identity == identity)
            return watched.id;
    Watched& watched =
        native_->folders.emplace_back(native_->next_id, identity, folder, std::move(handle));
    if (!watched.ask()) {
        const DWORD error = GetLastError();
        native_->folders.pop_back();
        return windows::windows_failure(error);
    }
    return native_->next_id++;
}

// A read that completes is asked again at once: the notes taken since may be there already.
Result<std::vector<FolderWatch::Event>> FolderWatch::take_events() {
    std::vector<Event> events;
    for (auto watched = native_->folders.begin(); watched != native_->folders.end();) {
        bool watching = true;
        for (DWORD length = 0; watching; length = 0) {
            if (GetOverlappedResult(watched->folder.get(), &watched->pending, &length, FALSE)) {
                if (length == 0)  // more happened than the notes could hold
                    events.push_back({.kind = Event::Kind::some_lost});
                else
                    read_notes(*watched, length, events);
            } else if (GetLastError() == ERROR_IO_INCOMPLETE) {
                break;
            } else if (GetLastError() == ERROR_NOTIFY_ENUM_DIR) {
                events.push_back({.kind = Event::Kind::some_lost});
            } else {
                watching = false;
                break;
            }
            watching = watched->ask();
        }
        if (watching) {
            ++watched;
            continue;
        }
        events.push_back({.kind = Event::Kind::folder_gone, .folder = watched->id});
        watched = native_->folders.erase(watched);
    }
    return events;
}

}  // namespace ks::platform
