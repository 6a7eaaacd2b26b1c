// The `tables` step: everything that the native build and the host must know about the game image
// and the SDK image, written into the program's generated-sources folder.
#pragma once

#include <cstdint>

#include "base/files.h"
#include "util/hooks.h"

namespace ks::tables {

// Converts exefs/sdk, reads exefs/main.elf, and ends with the SDK lift. Files written before a
// failure stay.
Result<> run(const Path& repo, std::uint32_t program, const util::LineSink& say);

}  // namespace ks::tables
