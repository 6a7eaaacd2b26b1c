// The game's read-only data, seen through its mods. It has no state that changes, and no lock.
#pragma once

#include <vector>

#include "services/fs/mods.h"
#include "services/fs/volume.h"

namespace ks::fs {

class RomVolume final : public Volume {
public:
    RomVolume(Path folder, std::vector<RomfsMod> mods)
        : folder_(std::move(folder)), mods_(std::move(mods)) {}

    Outcome<EntryType> entry_type(const RelativePath& path) override;
    Outcome<Listing> list(const RelativePath& path) override;
    Outcome<Opened> open(const RelativePath& path, int mode) override;

    // The memory in which the console would cache the tables of such a romfs.
    std::uint64_t cache_size() const;

    const Path& folder() const { return folder_; }

private:
    struct Source {
        Found found;
        const RomfsMod* mod;  // null for the game's own
    };
    Outcome<Source> find(const RelativePath& path) const;

    Path folder_;
    std::vector<RomfsMod> mods_;
};

}  // namespace ks::fs
