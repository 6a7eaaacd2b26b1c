// Bringing a folder of the dump into targets, in a way that can be interrupted at any moment
// without losing a file.
#pragma once

#include <set>
#include <string>

#include "base/files.h"

namespace ks::setup {

// A copy is a hard link where the file system allows one.
enum class Placing { copy, move };

// A file bears this behind its name until it is whole.
constexpr const char* unfinished_suffix = ".placing";

// Files that are already there with the same contents stay; those in `left_out` are not touched.
// Returns a line that says what was done.
Result<std::string> place_folder(const Path& target, const Path& source, Placing placing,
                                 const std::set<Path>& left_out = {});

// False for a target that does not exist.
Result<bool> same_contents(const Path& target, const Path& source);

// Whether both paths lead to one file or folder that exists.
bool same_place(const Path& a, const Path& b);

}  // namespace ks::setup
