// The link step: puts a host into the build folder, prebuilt or built here, and links the lifted
// objects, the generated tables and the shim into the game library beside it.
#pragma once

#include <cstdint>

#include "link/clang_runs.h"

namespace ks::link {

Result<> run(const Path& repo, std::uint32_t program, const ClangTool& tool,
             const util::LineSink& say);

// The same as a step of the setup: writes link.log, checks that the products are there, and returns
// the summary line for the setup to say.
Result<std::string> link_step(const Path& repo, std::uint32_t program, const ClangTool& tool,
                              const Path& log_folder);

}  // namespace ks::link
