// The switches of texture decoding and preparation.
#pragma once

#include <cstdint>
#include <optional>

#include "base/files.h"

namespace ks::gfx {

struct PreparationSettings {
    unsigned ahead_threads = 0;
    unsigned decode_threads = 0;
    bool use_pack = false;
    Path pack_folder = "../cache/bc7";
    std::uint64_t max_pending_bytes = 512 << 20;  // prepared ahead and not yet used
    std::uint64_t rgba8_budget = 256 << 20;       // with a pack, for the textures that it lacks

    // Diagnostics.
    bool astc_log = false;
    std::optional<Path> astc_dump_folder;
    std::optional<Path> raw_dump_folder;
    std::optional<std::uint32_t> dump_only_format;
    bool check_parallel = false;
    bool check_ahead = false;
    bool check_pack = false;
    bool redo_pack = false;  // treats half of the pack's textures as changed

    // `bc7_textures` is the graphics option, which KS_BC7_TEXTURES overrides.
    static PreparationSettings from_environment(bool bc7_textures);
};

}  // namespace ks::gfx
