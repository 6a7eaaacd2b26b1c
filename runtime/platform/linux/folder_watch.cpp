/*
 * Tells which files and folders appear in watched folders, through one non-blocking inotify
 * descriptor. watch adds a folder and returns the kernel's id for it. take_events drains what has
 * queued up without waiting for more, and marks each arrival with that id.
 */
#include "platform/folder_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cstring>

namespace ks::platform {

struct FolderWatch::Native {
    File notes;
};

FolderWatch::FolderWatch(std::unique_ptr<Native> native) : native_(std::move(native)) {}
FolderWatch::FolderWatch(FolderWatch&&) noexcept = default;
FolderWatch& FolderWatch::operator=(FolderWatch&&) noexcept = default;
FolderWatch::~FolderWatch() = default;

Result<FolderWatch> FolderWatch::create() {
    const int notes = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (notes < 0)
        return system_failure();
    return FolderWatch(std::make_unique<Native>(File(notes)));
}

Result<FolderWatch::Id> FolderWatch::watch(const Path& folder) {
    // Files count when created or moved in, not when written to; IN_ONLYDIR makes a path that is
    // no folder fail.
    constexpr std::uint32_t arrivals = IN_CREATE | IN_MOVED_TO | IN_ONLYDIR;
    const int id = ::inotify_add_watch(native_->notes.descriptor(), folder.c_str(), arrivals);
    if (id < 0)
        return system_failure();
    return id;
}

Result<std::vector<FolderWatch::Event>> FolderWatch::take_events() {
    std::vector<Event> events;
    alignas(inotify_event) std::array<char, 16 << 10> buffer;
    for (;;) {
        const ssize_t length = ::read(native_->notes.descriptor(), buffer.data(), buffer.size());
        if (length < 0 && errno == EINTR)
            continue;
        // The queue is empty: this is the way out on success.
        if (length < 0 && errno == EAGAIN)
            return events;
        if (length <= 0)
            return system_failure();
        for (ssize_t at = 0; at < length;) {
            inotify_event note;
            std::memcpy(&note, buffer.data() + at, sizeof note);
            const char* name = buffer.data() + at + sizeof note;
            // note.len counts the zero bytes that pad the name, so adding it lands on the next
            // note; strnlen below stops at the first of them.
            at += sizeof note + note.len;
            // The kernel dropped notes because its queue was full. No folder is given, since the
            // loss may concern any of them.
            if (note.mask & IN_Q_OVERFLOW)
                events.push_back({.kind = Event::Kind::some_lost});
            else if (note.mask & IN_IGNORED)
                events.push_back({.kind = Event::Kind::folder_gone, .folder = note.wd});
            else if (note.mask & (IN_CREATE | IN_MOVED_TO))
                events.push_back({.kind = Event::Kind::appeared,
                                  .folder = note.wd,
                                  .name = std::string(name, ::strnlen(name, note.len)),
                                  .is_folder = (note.mask & IN_ISDIR) != 0});
        }
    }
}

}  // namespace ks::platform
