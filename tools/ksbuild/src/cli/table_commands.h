// The commands that read the game's and the SDK's images for what the host must know about them.
#pragma once

#include "cli/command.h"

namespace ks::cli {

Outcome tables_command(const Invocation& call);
Outcome nvn_procs_command(const Invocation& call);

}  // namespace ks::cli
