// The player's dump: a folder with exefs (the executables) and romfs (the game's data).
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>

#include "base/files.h"

namespace ks::setup {

constexpr std::array<const char*, 2> dump_parts = {"exefs", "romfs"};
constexpr std::array<const char*, 3> executables = {"main", "sdk", "subsdk0"};

// From a name such as "exefs/main" to where the file lies now.
using DumpFiles = std::map<std::string, Path>;

// The files of both parts. With `targets`, also those that were taken from the dump into there.
// Fails, in the player's terms, for a folder that is not a complete dump.
Result<DumpFiles> list_dump(const Path& dump, const std::optional<Path>& targets);

// Changes with any file's name, size or time, and not when the files are moved.
std::string dump_fingerprint(const DumpFiles& files);

// Whether a file in targets is one that the setup makes, not one of the dump's.
bool is_converted_executable(const Path& name);

// The dump's exefs, unless it has none and an earlier run placed one in targets.
Path exefs_dir(const Path& dump, const Path& targets);

// Whether something that the convert step leaves in targets has gone. `romfs_probe` may be empty.
bool convert_lost(const Path& targets, const Path& romfs_probe);

}  // namespace ks::setup
