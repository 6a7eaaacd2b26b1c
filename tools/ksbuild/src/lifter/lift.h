// The lift: from a game image to the folder of C that the game library is compiled from.
#pragma once

#include "base/files.h"
#include "lifter/fps/census.h"
#include "lifter/image.h"
#include "util/hooks.h"

namespace ks::lifter::eh {

struct LiftOptions {
    unsigned workers = 0;  // 0: one for each processor. The files do not depend on it.
    bool census = fps::census_requested();  // also writes fps_sites.txt
};

// Writes the chunk files, funcs.h, table.c and imports.c into `folder` and removes the chunk files
// of earlier lifts that this one does not write; other files stay. A chunk whose text has not
// changed is left alone, so that it is not compiled again.
Result<> lift(const Image& image, const Path& folder, const util::LineSink& say,
              const LiftOptions& options = {});

}  // namespace ks::lifter::eh
