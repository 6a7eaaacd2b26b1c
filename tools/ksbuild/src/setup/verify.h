// Checking a dump: that its executables are sound, and that it is the supported version, which a
// manifest describes (see tools/ksbuild/README.md).
#pragma once

#include <vector>

#include "setup/dump.h"

namespace ks::setup {

// The ELF file of one of the dump's executables. A digest mismatch is an error.
Result<Bytes> convert_executable(const Path& nso_file);

// One line for each way in which the dump differs from the manifest. Files are hashed in parallel.
Result<std::vector<std::string>> compare_with_manifest(const DumpFiles& files,
                                                       const Path& manifest);

}  // namespace ks::setup
