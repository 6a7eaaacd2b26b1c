// Building the host from the repository's sources: its library and program, the shader compiler
// library, and the shim that the game library is later linked with.
#pragma once

#include "link/clang_runs.h"

namespace ks::link {

struct HostFolders {
    Path out;      // receives the products
    Path objects;  // receives everything else
    Path include;  // generated headers; last on the include path
};

// Builds everything anew. The first failure ends the build and leaves what was made so far.
Result<> build_runtime(const Path& repo, const ClangTool& tool, const HostFolders& folders,
                       const util::LineSink& say);

}  // namespace ks::link
