// The game's own rewrites of its lifted C, which make it call the hooks of runtime/hooks.h. The
// places are listed in sites/.
#pragma once

#include "base/files.h"
#include "util/hooks.h"

namespace ks::game {

// `folder` holds a fresh lift of the whole game. If a site is not what its list says, the error
// names it and no file has changed.
Result<> post_lift(const Path& folder, const util::LineSink& say);

}  // namespace ks::game
