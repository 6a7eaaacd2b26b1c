// Whole trees of files as values, and short ways to read and write through a FileSystem.
#pragma once

#include <map>
#include <string>

#include "services/fs/file_system.h"
#include "tests/support/support.h"

namespace ks::fs {

// The contents of each file by its path, and `a_folder` for each folder.
using Tree = std::map<std::string, std::string>;
constexpr const char* a_folder = "(folder)";

Tree tree_on_disk(const Path& folder);

// As the game finds it by listing and reading everything below "mount:".
Tree tree_in_mount(FileSystem& files, const std::string& mount);

Outcome<std::string> read_whole(FileSystem& files, const std::string& path);
Outcome<> write_into(FileSystem& files, const std::string& path, std::string_view text,
                     std::int64_t offset = 0);

}  // namespace ks::fs
