// Places the game image at its guest address, relocated against what the host has bound.
#pragma once

#include "base/files.h"
#include "base/result.h"

namespace ks::core {

// Also opens the trace and installs the crash report. Data redirects must have been made before.
Result<> image_load(const Path& main_elf, const Path& trace_file);

}  // namespace ks::core
