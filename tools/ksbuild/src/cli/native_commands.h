// The commands that run clang: for the lifted C, for the game library, and for the host.
#pragma once

#include "cli/command.h"

namespace ks::cli {

Outcome compile_command(const Invocation& call);
Outcome link_command(const Invocation& call);
Outcome runtime_command(const Invocation& call);

}  // namespace ks::cli
