// The names that the mods may hold, in lower case, kept up to date as files and folders arrive in
// them while the game runs. Most paths are in no mod, and on the disk a miss without regard to case
// would cost a listing in every one; the index spares those looks, and the disk has the last word.
// Safe from any thread.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/folder_watch.h"
#include "services/fs/paths.h"

namespace ks::fs {

class ModIndex {
public:
    static constexpr std::size_t most_mods = 64;
    static constexpr int deepest_folder = 16;  // below the mod's own folder

    using FileSeen = std::function<void(const RelativePath&)>;

    // `all_mods` is the folder that holds the mods, watched first so that no handle is held inside
    // one where the system can watch a whole tree from its top: a player who removes or renames a
    // mod while the game runs is refused nothing.
    explicit ModIndex(const Path& all_mods);

    // Mods are numbered in the order they are added. `on_file` hears of each file there is now.
    void add_mod(const Path& folder, const FileSeen& on_file = {});

    // Bit n is clear only if mod n surely has nothing of that name, in any case. Learns first of
    // what has arrived since the last call.
    std::uint64_t mods_that_may_hold(const std::string& lower_case_path);

private:
    struct Mod {
        Path folder;
        std::unordered_set<std::string> paths{};
        bool watched = true;  // else every look goes to the disk
    };

    struct Place {
        std::size_t mod;
        RelativePath folder;
        int depth;
    };

    // These need the lock.
    void add_folder(std::size_t mod, const RelativePath& folder, int depth,
                    const FileSeen& on_file);
    void stop_watching(std::size_t mod, std::string_view why);
    void catch_up();

    std::mutex mutex_;
    std::optional<platform::FolderWatch> watch_;
    std::vector<Mod> mods_;
    std::unordered_map<platform::FolderWatch::Id, Place> places_;
};

}  // namespace ks::fs
