// Making room for a new file whose old copy a running program may still hold open.
#pragma once

#include "base/files.h"

namespace ks::link {

// Deletes the file or, where that is refused, moves it into the folder "old" beside it.
// Returns whether it was moved.
Result<bool> install_file(const Path& path);

// Deletes the copies in `folder`/old that nobody uses any longer.
void remove_old_copies(const Path& folder);

// Puts a copy of `from` in the place of `to`. Returns whether an old file had to be moved aside.
Result<bool> install_copy(const Path& from, const Path& to);

}  // namespace ks::link
