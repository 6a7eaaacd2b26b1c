// Gathering the patches that are switched on, and writing them into the game's ELF file.
#pragma once

#include "mods/mod_folder.h"
#include "util/hooks.h"

namespace ks::pchtxt {

struct LocatedPatchRecord {
    Bytes bytes;
    std::int64_t image_offset;
    std::string location;  // "file:number"
};

struct CollectedPatch {
    std::string file, title;
    std::vector<LocatedPatchRecord> records;
};
using CollectedPatches = std::vector<CollectedPatch>;

std::vector<LocatedPatchRecord> locate_records(std::vector<PatchRecord> records,
                                               std::string_view file);

// The patches that are on, are for this build and hold a record. A damaged file is an error only
// where it would have been used.
Result<CollectedPatches> collect_mods(const std::vector<ListedMod>& mods);
Result<CollectedPatches> collect_mods(const Path& mods_folder, const Path& main,
                                      const ModSettings& settings);

// A text that changes whenever the patches would write something else; "none" if they write
// nothing.
std::string fingerprint(const CollectedPatches& patches);

// Reports every record, and returns how many bytes of the image were written at least once.
Result<std::size_t> apply_mods(Bytes& elf_file, const CollectedPatches& patches,
                               const util::LineSink& say);

}  // namespace ks::pchtxt
