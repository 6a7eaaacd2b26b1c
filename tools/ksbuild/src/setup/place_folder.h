// Bringing a folder of the dump into targets, in a way that can be interrupted at any moment
// without losing a file.
#pragma once

#include <string>

#include "base/files.h"

namespace ks::setup {

// A copy is a hard link where the file system allows one.
enum class Placing { copy, move };

// Files that are already there with the same contents stay. Returns a line that says what was done.
Result<std::string> place_folder(const Path& target, const Path& source, Placing placing);

// Whether both paths lead to one file or folder that exists.
bool same_place(const Path& a, const Path& b);

}  // namespace ks::setup
