// The game's read-only data, seen through its mods.
#pragma once

#include <vector>

#include "services/fs/mods.h"
#include "services/fs/volume.h"

namespace ks::fs {

class RomVolume final : public Volume {
public:
    RomVolume(Path folder, RomfsMods mods)
        : folder_(std::move(folder)), mods_(std::move(mods.list)), index_(std::move(mods.index)) {}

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

    // Bit n for mods_[n].
    std::uint64_t mods_that_may_hold(const RelativePath& path) const;

    Path folder_;
    std::vector<RomfsMod> mods_;
    std::unique_ptr<ModIndex> index_;
};

}  // namespace ks::fs
