// The commands that list the mods and apply their patches.
#pragma once

#include "cli/command.h"

namespace ks::cli {

Outcome mods_tree_command(const Invocation& call);
Outcome mods_apply_command(const Invocation& call);

}  // namespace ks::cli
