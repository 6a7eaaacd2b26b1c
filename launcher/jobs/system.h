// What the setup screen tells the player about this computer.
#pragma once

#include <cstdint>
#include <optional>

#include "base/files.h"

namespace ks::launcher {

// The processors that a build may use, at least 1: on Linux those this process may run on, on
// Windows the active processors of every group.
unsigned processor_count();

// The bytes that an ordinary user may still write on the file system that holds `path`.
std::optional<std::uint64_t> free_bytes(const Path& path);

}  // namespace ks::launcher
