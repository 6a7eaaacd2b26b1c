// ReadDirectoryChangesW watches a whole tree through one handle on the folder at its top, so that
// nothing inside the tree is held open: a folder in it that someone removes or renames goes at
// once, as it would if nothing watched it. A folder asked for inside a tree watched already is
// known by its path from the top, which is how the notes name what changed; each note is told to
// the watched folder that it lies in, and a watched folder that moves within the tree moves in that
// map. The system notes changes only while a read is pending, so one always is; taking the events
// collects those that completed.
#include "platform/folder_watch.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <list>
#include <map>
#include <optional>

#include "platform/windows/win32.h"

namespace ks::platform {
namespace {

using Event = FolderWatch::Event;

constexpr DWORD arrivals = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME;

windows::Handle open_folder(const wchar_t* path, DWORD flags = 0) {
    return windows::Handle(CreateFileW(
        path, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr));
}

// Where an open folder is now, whatever it was called when it was opened.
Result<std::wstring> final_path(HANDLE folder) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFinalPathNameByHandleW(
            folder, path.data(), static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED);
        if (length == 0)
            return windows::windows_failure();
        const bool fits = length < path.size();
        path.resize(length);  // counting the terminator when it did not fit
        if (fits)
            return path;
    }
}

// A path from the top of a tree as the file system compares it: in upper case, with "\" between its
// parts. The top's own key is empty.
std::wstring key_of(std::wstring path) {
    std::ranges::replace(path, L'/', L'\\');
    if (!path.empty())
        CharUpperBuffW(path.data(), static_cast<DWORD>(path.size()));
    return path;
}

// The key of `path` in the tree whose top is at `top`, both as the system spells them.
std::optional<std::wstring> key_below(std::wstring top, const std::wstring& path) {
    if (top.ends_with(L'\\'))
        top.pop_back();  // a volume's root
    if (key_of(path.substr(0, top.size())) != key_of(top))
        return std::nullopt;
    if (path.size() == top.size())
        return L"";
    if (path[top.size()] != L'\\')
        return std::nullopt;
    return key_of(path.substr(top.size() + 1));
}

// Wine hears of what changes in a folder of a watched tree only once it has opened that folder, and
// finds the folder only through the one above it: each folder from the top down to this one is
// opened in turn. Then it watches them, and the folders that arrive in them, as Windows does.
void make_known(const std::wstring& path, std::size_t below_top) {
    for (std::size_t end = below_top;; ++end) {
        end = path.find(L'\\', end);
        static_cast<void>(open_folder(path.substr(0, end).c_str()));
        if (end == path.npos)
            return;
    }
}

// A folder stays the same file, with the same number on its volume, whatever it is called.
struct Identity {
    DWORD volume;
    std::uint64_t index;

    bool operator==(const Identity&) const = default;
};

struct Folder {
    FolderWatch::Id id;
    Identity identity;
    std::wstring path;  // from the top, as spelled
};

// The watched folders of one handle: the top and those below it.
struct Tree {
    Path top;  // as it was asked for
    windows::Handle handle;
    std::map<std::wstring, Folder> folders{};  // by key
    bool renewing = false;
    OVERLAPPED pending{};
    alignas(DWORD) std::array<std::uint8_t, 64 << 10> notes{};

    ~Tree() { stop(); }

    bool ask() {
        pending = {};
        return ReadDirectoryChangesW(handle.get(), notes.data(), notes.size(), TRUE, arrivals,
                                     nullptr, &pending, nullptr);
    }

    // A read still pending writes into the notes: it is cancelled and waited for.
    void stop() {
        DWORD length = 0;
        if (handle && (CancelIoEx(handle.get(), &pending) || GetLastError() != ERROR_NOT_FOUND))
            GetOverlappedResult(handle.get(), &pending, &length, TRUE);
    }

    // The events of the reads that completed, each read asked again at once: the notes taken
    // since may be there already. False once the tree is watched no more.
    bool take(std::vector<Event>& events) {
        for (DWORD length = 0;; length = 0) {
            if (GetOverlappedResult(handle.get(), &pending, &length, FALSE)) {
                if (length == 0)  // more happened than the notes could hold
                    events.push_back({.kind = Event::Kind::some_lost});
                else
                    read_notes(length, events);
            } else if (GetLastError() == ERROR_IO_INCOMPLETE) {
                return true;
            } else if (GetLastError() == ERROR_NOTIFY_ENUM_DIR) {
                events.push_back({.kind = Event::Kind::some_lost});
            } else {
                return false;
            }
            if (!ask())
                return false;
        }
    }

    // Wine goes on naming what changes below a folder that moved by the folder's old name for as
    // long as the tree's handle is open. A handle opened after it has closed, through which each
    // watched folder is found again, names them as they are now; what changed in between is lost.
    bool renew(std::vector<Event>& events) {
        renewing = false;
        Result<std::wstring> now = final_path(handle.get());
        stop();
        handle = {};
        if (!now)
            return false;
        handle = open_folder(now->c_str(), FILE_FLAG_OVERLAPPED);
        if (!handle || !ask())
            return false;
        if (now->ends_with(L'\\'))
            now->pop_back();  // a volume's root
        for (const auto& [key, folder] : folders)
            if (!key.empty())
                make_known(*now + L'\\' + folder.path, now->size() + 1);
        events.push_back({.kind = Event::Kind::some_lost});
        return true;
    }

    // The keys of the watched folders at `key` and below it.
    std::vector<std::wstring> keys_from(const std::wstring& key) const {
        std::vector<std::wstring> keys;
        if (folders.contains(key))
            keys.push_back(key);
        const std::wstring below = key + L'\\';
        for (auto folder = folders.lower_bound(below);
             folder != folders.end() && folder->first.starts_with(below); ++folder)
            keys.push_back(folder->first);
        return keys;
    }

    // Returns whether any were there.
    bool forget(const std::wstring& key, std::vector<Event>& events) {
        const std::vector<std::wstring> keys = keys_from(key);
        for (const std::wstring& gone : keys) {
            events.push_back({.kind = Event::Kind::folder_gone, .folder = folders.at(gone).id});
            folders.erase(gone);
        }
        return !keys.empty();
    }

    // Takes along what is watched below. A folder still known where one moves to had gone where no
    // note told of it.
    void move(const std::wstring& from, const std::wstring& to, const std::wstring& to_path,
              std::vector<Event>& events) {
        std::vector<std::pair<std::wstring, Folder>> moved;
        for (const std::wstring& key : keys_from(from)) {
            Folder folder = folders.at(key);
            folder.path = to_path + folder.path.substr(from.size());
            moved.emplace_back(to + key.substr(from.size()), std::move(folder));
            folders.erase(key);
        }
        for (auto& [key, folder] : moved) {
            forget(key, events);
            folders.emplace(key, std::move(folder));
        }
        renewing |= !moved.empty();
    }

    void appeared(const std::wstring& path, const std::wstring& key, std::vector<Event>& events) {
        const std::size_t last = key.rfind(L'\\');
        const auto folder = folders.find(last == key.npos ? L"" : key.substr(0, last));
        if (folder == folders.end())
            return;
        const DWORD attributes = GetFileAttributesW((top / path).c_str());
        events.push_back({.kind = Event::Kind::appeared,
                          .folder = folder->second.id,
                          .name = windows::utf8(path.substr(last + 1)),
                          .is_folder = attributes != INVALID_FILE_ATTRIBUTES &&
                                       (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    }

    // A rename within the tree is told in two notes, the old name first; an old name that no new
    // one follows has left the tree.
    void read_notes(DWORD length, std::vector<Event>& events) {
        std::optional<std::wstring> renamed_from;
        const auto left = [&] { renewing |= forget(*std::exchange(renamed_from, {}), events); };
        // A note is as long as its name: one of a short name is shorter than the structure.
        constexpr std::size_t name_offset = offsetof(FILE_NOTIFY_INFORMATION, FileName);
        for (DWORD at = 0; at + name_offset <= length;) {
            FILE_NOTIFY_INFORMATION note{};
            std::memcpy(&note, notes.data() + at, name_offset);
            const std::size_t name_at = at + name_offset;
            std::wstring path(note.FileNameLength / sizeof(wchar_t), L'\0');
            if (name_at + note.FileNameLength <= length)
                std::memcpy(path.data(), notes.data() + name_at, note.FileNameLength);
            std::ranges::replace(path, L'/', L'\\');
            const std::wstring key = key_of(path);
            if (renamed_from && note.Action != FILE_ACTION_RENAMED_NEW_NAME)
                left();
            switch (note.Action) {
            case FILE_ACTION_RENAMED_OLD_NAME: renamed_from = key; break;
            case FILE_ACTION_REMOVED: forget(key, events); break;
            case FILE_ACTION_RENAMED_NEW_NAME:
                if (renamed_from)
                    move(*std::exchange(renamed_from, {}), key, path, events);
                appeared(path, key, events);
                break;
            case FILE_ACTION_ADDED: appeared(path, key, events); break;
            default: break;
            }
            if (note.NextEntryOffset == 0)
                break;
            at += note.NextEntryOffset;
        }
        if (renamed_from)
            left();
    }
};

}  // namespace

struct FolderWatch::Native {
    std::list<Tree> trees;       // in place: the system writes into their notes
    std::vector<Event> unheard;  // of folders that went where no note told of it
    Id next_id = 1;
};

FolderWatch::FolderWatch(std::unique_ptr<Native> native) : native_(std::move(native)) {}
FolderWatch::FolderWatch(FolderWatch&&) noexcept = default;
FolderWatch& FolderWatch::operator=(FolderWatch&&) noexcept = default;
FolderWatch::~FolderWatch() = default;

Result<FolderWatch> FolderWatch::create() { return FolderWatch(std::make_unique<Native>()); }

// A folder inside a watched tree is only named: its handle closes as soon as it is known.
Result<FolderWatch::Id> FolderWatch::watch(const Path& folder) {
    windows::Handle handle = open_folder(folder.c_str(), FILE_FLAG_OVERLAPPED);
    BY_HANDLE_FILE_INFORMATION information{};
    if (!handle || !GetFileInformationByHandle(handle.get(), &information))
        return windows::windows_failure();
    if (!(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return windows::windows_failure(ERROR_DIRECTORY);
    const Identity identity{
        information.dwVolumeSerialNumber,
        (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
    const std::wstring path = KS_TRY(final_path(handle.get()));

    Tree* holder = nullptr;
    std::wstring key;
    for (Tree& tree : native_->trees) {
        const Result<std::wstring> top = final_path(tree.handle.get());
        const std::optional<std::wstring> below = top ? key_below(*top, path) : std::nullopt;
        if (!below)
            continue;
        const auto known = tree.folders.find(*below);
        if (known != tree.folders.end() && known->second.identity == identity)
            return known->second.id;
        if (!holder) {
            holder = &tree;
            key = *below;
        }
    }
    if (holder) {
        const std::size_t below_top = path.size() - key.size();
        make_known(path, below_top);
        holder->forget(key, native_->unheard);
        holder->folders.emplace(key, Folder{native_->next_id, identity, path.substr(below_top)});
        return native_->next_id++;
    }

    Tree& tree = native_->trees.emplace_back(folder, std::move(handle));
    tree.folders.emplace(L"", Folder{native_->next_id, identity, L""});
    if (!tree.ask()) {
        const DWORD error = GetLastError();
        native_->trees.pop_back();
        return windows::windows_failure(error);
    }
    return native_->next_id++;
}

Result<std::vector<FolderWatch::Event>> FolderWatch::take_events() {
    std::vector<Event> events = std::exchange(native_->unheard, {});
    for (auto tree = native_->trees.begin(); tree != native_->trees.end();) {
        if (tree->take(events) && (!tree->renewing || tree->renew(events))) {
            ++tree;
            continue;
        }
        for (const auto& [key, folder] : tree->folders)
            events.push_back({.kind = Event::Kind::folder_gone, .folder = folder.id});
        tree = native_->trees.erase(tree);
    }
    return events;
}

}  // namespace ks::platform
