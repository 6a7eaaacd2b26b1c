// The private repository that the fixture game is built in.
#pragma once

#include "base/files.h"

namespace ks::smoke {

// Copies a folder, following links, without the entries named `skipped` at any depth.
Result<> copy_tree(const Path& from, const Path& to, std::string_view skipped = "");

// The folders of `repo`, outside the `trees` and relative to it, that hold a header which a
// source of the trees includes with quotes, directly or through such a header.
Result<std::vector<Path>> included_folders(const Path& repo, const std::vector<Path>& trees);

// Makes `work` a repository with the host's sources and the dependencies of `repo`, whose game is
// the fixture. Returns the fixture's main.elf.
Result<Bytes> lay_out_workspace(const Path& repo, const Path& work);

// Gives a made-up address to each place of the graphics driver that the tables did not find.
Result<> complete_sdk_addresses(const Path& header);

}  // namespace ks::smoke
