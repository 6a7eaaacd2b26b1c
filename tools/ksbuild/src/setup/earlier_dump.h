// Keeping what an earlier dump left in targets from mixing with the next one, and from being lost:
// after a move, or once the player has deleted the original, targets holds the only copy.
#pragma once

#include "setup/dump.h"
#include "util/hooks.h"

namespace ks::setup {

// The dump that was moved into targets; empty if none was. The record lies beside the files, so
// that it outlives the build folder.
Path moved_dump(const Path& targets);
Result<> record_moved_dump(const Path& targets, const Path& dump);

// Takes all of a moved dump out of the way, into a new folder targets/earlier_dump_N.
Result<> set_moved_dump_aside(const Path& targets, const util::LineSink& say);

// Takes out of targets every file that `files` lacks or has with other contents. A file is deleted
// only if it has another hard link; the rest go into a new folder targets/earlier_dump_N.
Result<> clear_for(const DumpFiles& files, const Path& targets, const util::LineSink& say);

}  // namespace ks::setup
