// What a mount name stands for. Every operation is safe from any thread.
#pragma once

#include <memory>

#include "services/fs/directory.h"
#include "services/fs/open_file.h"
#include "services/fs/paths.h"

namespace ks::fs {

struct Opened {
    std::shared_ptr<OpenFile> file;
    Path mod_file{};  // where it lies, if a mod has supplied it
    bool loads_saved_game = false;
};

class Volume {
public:
    virtual ~Volume() = default;

    virtual Outcome<EntryType> entry_type(const RelativePath& path) = 0;
    virtual Outcome<Listing> list(const RelativePath& path) = 0;
    virtual Outcome<Opened> open(const RelativePath& path, int mode) = 0;

    virtual Outcome<> create_file(const RelativePath&, std::int64_t) { return read_only_mount; }
    virtual Outcome<> create_directory(const RelativePath&) { return read_only_mount; }
    virtual Outcome<> delete_file(const RelativePath&) { return read_only_mount; }
    virtual Outcome<> delete_directory(const RelativePath&) { return read_only_mount; }

    // The mount's name serves only the messages.
    virtual Outcome<> commit(std::string_view /*mount_name*/) { return {}; }

    // After its last name has gone. Calls on other threads may keep the object a little longer.
    virtual void unmount() {}
};

}  // namespace ks::fs
