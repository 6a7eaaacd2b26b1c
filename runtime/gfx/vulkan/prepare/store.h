// The container store: a folder of the game's shader containers (BNSH and DAT files) taken from its
// data elsewhere, which the host only reads. Its list, the fingerprint of the game data it was made
// from, the order the preparation takes its files in, and the list of containers that an earlier
// run first met inside a fight.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/files.h"

namespace ks::gfx::vk {

inline constexpr std::size_t most_store_files = 1024;
inline constexpr std::size_t longest_store_name = 39;

// KS_VK_CONTAINERS when set and not empty, else beside the shader cache.
Path store_folder(const std::optional<std::string>& chosen);

enum class StoreKind : std::uint8_t { bnsh, dat };

struct StoreFile {
    std::string name;
    std::uint64_t size = 0;
    StoreKind kind = StoreKind::bnsh;
    bool layout_archive = false;  // its container's name has the game's marker
    bool late = false;            // an earlier run met it first inside a fight
};

// The ".bnsh" files, then the ".dat" files, at most 1024 with names under 40 characters; sorted
// largest first, equal sizes by name. A file's index here is its container index.
std::vector<StoreFile> list_store(const Path& folder);

// "<archive> size <bytes> time <high><low>\n", or empty when the archive cannot be examined.
std::string store_fingerprint(const Path& game_data, std::string_view archive);

// True when the store names a fingerprint and it differs from `fingerprint` (both non-empty).
bool store_is_stale(const Path& folder, const std::string& fingerprint);
inline constexpr const char* store_source_name = "store_source.txt";
inline constexpr const char* store_building_name = "store_building.txt";

// The store has no container file, or another program is still making it (its building file).
bool store_missing_or_building(const Path& folder);

// The store checked against the game data it was made from, before anything reads it. A store that
// names another fingerprint is emptied: its listed files, `marker` (the preparation's) and its
// source file go. A store that has files but no source file, or was being made, gets the
// fingerprint as its source. Nothing without a fingerprint.
struct StoreCheck {
    bool stale = false;
    std::string line;  // the STALE line, when it was
};
StoreCheck check_store_source(const Path& folder, const std::string& fingerprint,
                              const Path& marker);

// Whether a container's name (at most 40 characters from its name offset) has the marker.
bool is_layout_archive(std::string_view container_name, std::string_view marker);

struct PreparationOrder {
    std::vector<std::size_t> order;  // indices into the list
    std::size_t late = 0;
    std::size_t layout_archives = 0;
    std::size_t others = 0;
};

// The first `keep` files in list order; then the late ones in list order, the layout archives
// that are not late smallest first, and the rest largest first.
PreparationOrder preparation_order(const std::vector<StoreFile>& files, std::size_t keep);

// The names of the late list, and one more appended to it.
std::set<std::string> read_late_list(const Path& path);
bool append_late(const Path& path, const std::string& name);

}  // namespace ks::gfx::vk
