// The SDK lift: turns the parts of the platform's SDK that the host runs, rather than replaces,
// into C.
#pragma once

#include "base/files.h"
#include "util/hooks.h"

namespace ks::sdklift {

// Reads imports_all.txt from `gen_dir`, and writes sdklift_gen.c, nvn_sdk_addrs.h and
// sdklift_report.txt there, in this order. An instruction without a translation is no failure: it
// is reported, and traps when it is reached.
Result<> run(const Path& sdk_elf_path, const Path& roots_path, const Path& gen_dir,
             const util::LineSink& say);

}  // namespace ks::sdklift
