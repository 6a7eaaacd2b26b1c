// Text patches (.pchtxt). A file is a list of lines:
//
//   @nsobid-<hex>               the build that the file is for; without it, any build
//   @flag offset_shift <n>      added to the offsets that follow; other flags are passed over
//   @little-endian              hexadecimal values are written in memory order (the default)
//   @big-endian                 hexadecimal values are numbers: their bytes are reversed
//   // <title>                  names the next patch
//   @enabled, @disabled         begins a patch
//   <hex offset> <value>        a record: hexadecimal bytes or a "string", then perhaps "// ..."
//   # ...                       a comment
//   @stop                       ends the file
#pragma once

#include <optional>
#include <string_view>

#include "base/result.h"
#include "mods/patch.h"

namespace ks::pchtxt {

struct PatchFile {
    std::optional<std::string> build_id;
    std::vector<Patch> patches;
};

// The build that a file is for, even if other lines of it cannot be read.
std::optional<std::string> stated_build_id(std::string_view text);

// An error names the file, the line and the reason.
Result<PatchFile> parse_pchtxt(std::string_view name, std::string_view text);

}  // namespace ks::pchtxt
