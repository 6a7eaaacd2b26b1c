// Putting an unpacked release in place of the repository's files, all or nothing. Each file that
// it replaces is kept aside, and a journal written before each move says how to go back: after a
// failure, and at the next start after a crash, the old files return. The kept files go only once
// every new one is in place.
#pragma once

#include "base/files.h"

namespace ks::launcher {

// Moves every file and link below `source` to the same place below `destination`, keeping what
// it replaces below `old`. An existing file below the destination's config folder stays. On an
// error, what was moved is moved back before it returns.
Result<> install_update_files(const Path& source, const Path& destination, const Path& old,
                              const Path& journal);

// Undoes an install that the journal says was begun and not finished. Without a journal there is
// nothing to do.
Result<> roll_back_install(const Path& destination, const Path& old, const Path& journal);

// An unpacked release must be one folder whose links all stay inside it, holding nothing but
// folders, files and links. Returns that folder.
Result<Path> checked_release_folder(const Path& unpacked);

}  // namespace ks::launcher
